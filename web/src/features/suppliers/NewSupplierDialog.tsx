// The quick supplier form of the suppliers tab: a pharmacist adds a supplier without leaving the
// purchases screen. The opening balance starts at zero; the supplier's figures come from invoices.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import { Input } from '../../components/Input';
import { Modal, SaveCancelFooter } from '../../components/Modal';
import type { FormDialogEvents } from '../../components/Toast';
import { createSupplier } from '../../lib/api';
import type { PurchaseSupplierData } from '../../lib/commands.gen';
import { useSaving } from '../../lib/useSaving';

type Form = Omit<PurchaseSupplierData, 'opening_balance'>;
const EMPTY: Form = { name: '', name_ar: '', phone: '', email: '', address: '', contact_person: '', notes: '' };

export function NewSupplierDialog({ onClose, onDone, onError, onRefused }: FormDialogEvents) {
  const { t } = useTranslation();
  const [form, setForm] = useState<Form>(EMPTY);
  const { saving, run } = useSaving(onError);
  const set = (key: keyof Form) => (e: { target: { value: string } }) => setForm((f) => ({ ...f, [key]: e.target.value }));

  const save = () => {
    if (!form.name.trim()) return onRefused();
    void run(async () => {
      await createSupplier({ ...form, opening_balance: 0 });
      onDone();
    });
  };

  return (
    <Modal
      title={t('suppliers.addSupplier')}
      onClose={onClose}
      testId="new-supplier-dialog"
      footer={<SaveCancelFooter onCancel={onClose} onSave={save} saving={saving} />}
    >
      <div className="sup-form">
        <Input id="sup-name" label={`${t('suppliers.name')} *`} value={form.name} onChange={set('name')} autoFocus />
        <Input id="sup-name-ar" label={t('suppliers.nameAr')} value={form.name_ar ?? ''} onChange={set('name_ar')} />
        <Input id="sup-phone" label={t('suppliers.phone')} dir="ltr" value={form.phone ?? ''} onChange={set('phone')} />
        <Input id="sup-email" label={t('suppliers.email')} dir="ltr" value={form.email ?? ''} onChange={set('email')} />
        <Input id="sup-contact" label={t('suppliers.contactPerson')} value={form.contact_person ?? ''} onChange={set('contact_person')} />
        <Input id="sup-address" label={t('suppliers.address')} value={form.address ?? ''} onChange={set('address')} />
        <div className="sup-wide">
          <Input id="sup-notes" label={t('suppliers.notes')} value={form.notes ?? ''} onChange={set('notes')} />
        </div>
      </div>
    </Modal>
  );
}
