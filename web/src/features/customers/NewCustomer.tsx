// A new customer; on success the customer's detail opens half a second later.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';

import { Button } from '../../components/Button';
import { DecimalInput } from '../../components/DecimalInput';
import { Input } from '../../components/Input';
import { SaveCancelFooter } from '../../components/Modal';
import { useToast } from '../../components/Toast';
import { createCustomer } from '../../lib/api';
import { toMinor } from '../../lib/money';
import { useSaving } from '../../lib/useSaving';
import './customers.css';

export function NewCustomer() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { toast, showToast, showError } = useToast();
  const [f, setF] = useState({ name: '', name_ar: '', phone: '', email: '', address: '', notes: '' });
  const [limit, setLimit] = useState(0);
  const { saving, run } = useSaving(showError);
  const set = (k: keyof typeof f) => (e: React.ChangeEvent<HTMLInputElement>) => setF({ ...f, [k]: e.target.value });

  const save = () => {
    if (f.name.trim() === '') {
      showToast(t('common.required'), 'danger');
      return;
    }
    void run(async () => {
      const c = await createCustomer({ ...f, credit_limit: toMinor(limit) || 0 });
      showToast(t('customers.customerSaved'));
      window.setTimeout(() => void navigate(`/customers/${c.id}`), 500);
    });
  };

  return (
    <div className="cust-screen" data-testid="new-customer">
      <div>
        <Button variant="ghost" onClick={() => void navigate(-1)}>{`← ${t('common.cancel')}`}</Button>
      </div>
      <h1 className="cust-title">{t('customers.addCustomer')}</h1>
      <div className="app-card cust-form">
        <Input label={`${t('customers.name')} *`} value={f.name} onChange={set('name')} id="cust-name" />
        <Input label={t('customers.nameAr')} value={f.name_ar} onChange={set('name_ar')} id="cust-name-ar" />
        <Input label={t('customers.phone')} value={f.phone} onChange={set('phone')} dir="ltr" id="cust-phone" />
        <Input label={t('customers.email')} value={f.email} onChange={set('email')} dir="ltr" id="cust-email" />
        <Input label={t('customers.address')} value={f.address} onChange={set('address')} id="cust-address" />
        <DecimalInput label={`${t('customers.creditLimit')} (${t('common.currency')})`} value={limit} min={0} onChange={setLimit} id="cust-limit" />
        <Input label={t('customers.notes')} value={f.notes} onChange={set('notes')} id="cust-notes" />
        <div className="cust-actions">
          <SaveCancelFooter onCancel={() => void navigate(-1)} onSave={save} saving={saving} saveTestId="cust-save" />
        </div>
      </div>
      {toast}
    </div>
  );
}
