import { useEffect, useMemo, useRef, useState } from 'react';
import { CircleCheck, Download, Upload } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { Button } from '../../components/Button';
import { Select } from '../../components/Select';
import { getProducts, importProducts } from '../../lib/api';
import { readStoredAuth } from '../../lib/authStorage';
import { errorText } from '../../lib/errors';
import { useEscape } from '../../lib/useEscape';
import { Modal } from '../../components/Modal';
import { PlainTable } from '../../components/PlainTable';
import {
  assignColumn,
  autoMapping,
  checkRows,
  hasRequiredFields,
  IMPORT_FIELDS,
  notImportedReasons,
  REQUIRED_FIELDS,
  type ColumnMapping,
  type ImportField,
  type NotImported,
} from './importCheck';
import { readImportFile, type ImportTable } from './importFile';
import { downloadTemplate } from './importTemplate';
import type { ImportResult } from './types';
import { Section } from './Section';

const PREVIEW_RECORDS = 5;
const PREVIEW_CHECKS = 100;

// Three steps: read a file, map its columns, review the checked rows and send them in one call.
export function ProductImportDialog({
  onClose,
  onImported,
}: {
  onClose: () => void;
  onImported: (result: ImportResult, notImported: NotImported[]) => Promise<void> | void;
}) {
  const { t } = useTranslation();
  const [step, setStep] = useState<1 | 2 | 3>(1);
  const [fileName, setFileName] = useState('');
  const [table, setTable] = useState<ImportTable | null>(null);
  const [mapping, setMapping] = useState<ColumnMapping>({});
  const [barcodes, setBarcodes] = useState<Set<string>>(new Set());
  const [loadingBarcodes, setLoadingBarcodes] = useState(true);
  const [updateExisting, setUpdateExisting] = useState(true);
  const [parsing, setParsing] = useState(false);
  const [importing, setImporting] = useState(false);
  const [error, setError] = useState('');
  const fileInput = useRef<HTMLInputElement>(null);

  useEffect(() => {
    let live = true;
    getProducts().then(
      (list) => {
        if (!live) return;
        const set = new Set<string>();
        for (const p of list ?? []) if (p.barcode) set.add(p.barcode);
        setBarcodes(set);
        setLoadingBarcodes(false);
      },
      (e) => {
        if (!live) return;
        setError(errorText(e));
        setLoadingBarcodes(false);
      },
    );
    return () => {
      live = false;
    };
  }, []);

  const close = () => {
    if (!importing) onClose();
  };

  useEscape(close);

  const check = useMemo(() => (table ? checkRows(table.rows, mapping, barcodes) : null), [table, mapping, barcodes]);
  const mapped = hasRequiredFields(mapping);
  const sendCount = check?.toSend.length ?? 0;
  const leftOut = useMemo(() => (check ? notImportedReasons(check.rows) : []), [check]);

  const choose = async (file: File | undefined) => {
    if (fileInput.current) fileInput.current.value = '';
    if (!file) return;
    setError('');
    setParsing(true);
    try {
      const read = await readImportFile(file);
      setTable(read);
      setMapping(autoMapping(read.headers));
      setFileName(file.name);
    } catch (e) {
      setTable(null);
      setMapping({});
      setFileName('');
      setError(errorText(e));
    } finally {
      setParsing(false);
    }
  };

  const runImport = async () => {
    if (!check || check.toSend.length === 0) {
      setError(t('products.import.noValidRows'));
      return;
    }
    setImporting(true);
    setError('');
    try {
      const auth = readStoredAuth();
      const result = await importProducts(check.toSend, updateExisting, auth.user?.id ?? null);
      setImporting(false);
      await onImported(result, leftOut);
      onClose();
    } catch (e) {
      setError(errorText(e));
      setImporting(false);
    }
  };

  const fieldLabel = (f: ImportField) => t(`products.import.fields.${f}`) + (REQUIRED_FIELDS.includes(f) ? ' *' : '');
  const fieldOptions = [{ value: '', label: t('products.import.ignoreColumn') }, ...IMPORT_FIELDS.map((f) => ({ value: f, label: fieldLabel(f) }))];

  const steps: { n: 1 | 2 | 3; key: string; done: boolean }[] = [
    { n: 1, key: 'upload', done: !!table },
    { n: 2, key: 'mapping', done: !!table && mapped },
    { n: 3, key: 'preview', done: false },
  ];

  return (
    <Modal
      size="lg"
      title={t('products.import.title')}
      subtitle={t('products.import.subtitle')}
      onClose={close}
      canClose={!importing}
      testId="import-dialog"
      headerActions={
        <>
          <Button variant="secondary" size="sm" onClick={downloadTemplate}>
            <Download size={16} aria-hidden="true" />
            {t('products.import.downloadTemplate')}
          </Button>
          <Button variant="ghost" size="sm" onClick={close} disabled={importing}>
            {t('common.cancel')}
          </Button>
        </>
      }
    >
      <div className="prod-steps">
        {steps.map((s) => (
          <div key={s.key} className={`prod-step${step === s.n ? ' current' : ''}${s.done ? ' done' : ''}`} data-step={s.key}>
            {s.done && <CircleCheck size={16} aria-label="done" />}
            {t(`products.import.steps.${s.key}`)}
          </div>
        ))}
      </div>

      {error && (
        <div className="prod-error-box" role="alert" data-testid="import-error">
          {error}
        </div>
      )}

      {step === 1 && (
        <Section title={t('products.import.selectFile')}>
          <p className="prod-muted">{t('products.import.fileHint')}</p>
          <div className="prod-toolbar">
            <input
              ref={fileInput}
              type="file"
              accept=".csv,.xlsx,.xls"
              hidden
              data-testid="import-file-input"
              onChange={(e) => void choose(e.target.files?.[0])}
            />
            <Button variant="secondary" disabled={parsing} onClick={() => fileInput.current?.click()}>
              <Upload size={16} aria-hidden="true" />
              {parsing ? t('products.import.parsing') : t('products.import.chooseFile')}
            </Button>
            {fileName && <span className="prod-muted">{fileName}</span>}
          </div>
          {table && (
            <>
              <p>
                {t('products.import.previewRows')} — <strong>{table.rows.length}</strong> {t('products.import.rowsDetected')}
              </p>
              <div className="data-table-wrap prod-card">
                <PlainTable className="data-table data-table-catalogue" headers={table.headers}>
                  {table.rows.slice(0, PREVIEW_RECORDS).map((r, i) => (
                    <tr key={i}>
                      {r.map((c, j) => (
                        <td key={j}>{c || '—'}</td>
                      ))}
                    </tr>
                  ))}
                </PlainTable>
              </div>
              <div className="prod-step-footer">
                <span />
                <Button disabled={loadingBarcodes} onClick={() => setStep(2)}>
                  {t('products.import.nextMapping')}
                </Button>
              </div>
            </>
          )}
        </Section>
      )}

      {step === 2 && table && (
        <Section title={t('products.import.mappingTitle')}>
          <p className="prod-muted">{t('products.import.mappingHint')}</p>
          <div className="prod-mapping">
            {table.headers.map((h, i) => (
              <div key={i} className="prod-card" data-testid="mapping-card">
                <strong>{h}</strong>
                <Select
                  aria-label={h}
                  options={fieldOptions}
                  value={mapping[i] ?? ''}
                  onChange={(e) => setMapping((m) => assignColumn(m, i, e.target.value as ImportField | ''))}
                />
              </div>
            ))}
          </div>
          <div className="prod-step-footer">
            <Button variant="ghost" onClick={() => setStep(1)}>
              {t('products.import.backUpload')}
            </Button>
            <Button disabled={!mapped || loadingBarcodes} onClick={() => setStep(3)}>
              {t('products.import.nextPreview')}
            </Button>
          </div>
        </Section>
      )}

      {step === 3 && check && (
        <section className="prod-section">
          <div className="prod-summary">
            {(['ready', 'warnings', 'errors', 'duplicates'] as const).map((k) => (
              <div key={k} className={`prod-card ${k}`} data-testid={`summary-${k}`}>
                <span className="prod-muted">{t(`products.import.summary.${k}`)}</span>
                <strong>{check.summary[k]}</strong>
              </div>
            ))}
          </div>
          {leftOut.length > 0 && (
            <div className="prod-error-box" data-testid="import-not-imported">
              <strong>{t('products.import.notImportedTitle', { count: check.summary.errors })}</strong>
              <ul>
                {leftOut.map((r) => (
                  <li key={r.message}>
                    {r.message} ({r.count})
                  </li>
                ))}
              </ul>
            </div>
          )}
          <label className="prod-check">
            <input type="checkbox" checked={updateExisting} disabled={importing} onChange={(e) => setUpdateExisting(e.target.checked)} />
            {t('products.import.updateExisting')}
          </label>
          {importing && (
            <div>
              <div className="prod-progress" />
              <p className="prod-muted">{t('products.import.importing')}</p>
            </div>
          )}
          <h3 className="prod-section-title">{t('products.import.validationTitle')}</h3>
          <p className="prod-muted">{t('products.import.validationHint')}</p>
          <div className="data-table-wrap prod-card">
            <PlainTable
              className="data-table data-table-catalogue"
              testId="import-checks"
              headers={['#', t('products.tradeName'), t('products.barcode'), t('products.import.status'), t('products.import.messages')]}
            >
              {check.rows.slice(0, PREVIEW_CHECKS).map((r) => (
                <tr key={r.rowNumber}>
                  <td className="tabular-nums">{r.rowNumber}</td>
                  <td>{r.displayName}</td>
                  <td>{r.barcode || '—'}</td>
                  <td>
                    <span className={`prod-pill ${r.status}`}>{t(`products.import.rowStatus.${r.status}`)}</span>
                  </td>
                  <td>{r.messages.length ? r.messages.join(t('common.listSeparator')) : t('products.import.readyLabel')}</td>
                </tr>
              ))}
            </PlainTable>
          </div>
          <div className="prod-step-footer">
            <Button variant="ghost" disabled={importing} onClick={() => setStep(2)}>
              {t('products.import.backMapping')}
            </Button>
            <Button disabled={importing || sendCount === 0} onClick={() => void runImport()}>
              {t('products.import.importButton', { count: sendCount })}
            </Button>
          </div>
        </section>
      )}
    </Modal>
  );
}
