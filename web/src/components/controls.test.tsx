// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { initI18n } from '../lib/i18n';
import { Button } from './Button';
import { ConfirmDialog } from './ConfirmDialog';
import { DayInput } from './DayInput';
import { DecimalInput } from './DecimalInput';
import { controlClassName } from './Field';
import { Input } from './Input';
import { SaveCancelFooter } from './Modal';
import { Select } from './Select';
import { TextArea } from './TextArea';
import { Toast, useToast } from './Toast';
import { revealFirstInvalid } from './revealInvalid';

initI18n('ar');
afterEach(cleanup);

describe('DayInput', () => {
  // A parent that keeps the value, as a form does.
  function Holder({ start, onChange }: { start: string; onChange: (d: string) => void }) {
    const [v, setV] = useState(start);
    return <DayInput aria-label="day" value={v} onChange={(d) => (setV(d), onChange(d))} />;
  }

  it('shows day/month/year, hands over ISO once a real day is typed, and marks a wrong one', () => {
    const onChange = vi.fn();
    render(<Holder start="2026-12-16" onChange={onChange} />);
    const input = screen.getByRole('textbox', { name: 'day' }) as HTMLInputElement;
    expect(input.value).toBe('16/12/2026');
    for (const text of ['0', '05/0', '05/01/202']) fireEvent.change(input, { target: { value: text } });
    expect(input.value).toBe('05/01/202');
    expect(onChange).not.toHaveBeenCalled();
    expect(input.getAttribute('aria-invalid')).toBe('true');
    fireEvent.change(input, { target: { value: '05/01/2027' } });
    expect(onChange).toHaveBeenLastCalledWith('2027-01-05');
    fireEvent.blur(input);
    expect([input.value, input.getAttribute('aria-invalid')]).toEqual(['05/01/2027', null]);
    fireEvent.change(input, { target: { value: '' } });
    expect(onChange).toHaveBeenLastCalledWith('');
  });
});

describe('DecimalInput', () => {
  function field(props: Partial<Parameters<typeof DecimalInput>[0]> = {}) {
    const onChange = vi.fn();
    render(<DecimalInput value={0} onChange={onChange} {...props} />);
    return { input: screen.getByRole('textbox') as HTMLInputElement, onChange };
  }

  it.each([
    { name: 'second point refused', typed: ['1', '1.', '1.2', '1.2.'], shows: '1.2', hands: 1.2 },
    { name: 'letter refused', typed: ['1', '1a'], shows: '1', hands: 1 },
    { name: 'minus alone gives the minimum', typed: ['-'], shows: '-', hands: 0 },
    { name: 'below the minimum is raised', typed: ['-3'], shows: '-3', hands: 0 },
    { name: 'comma is the decimal separator', typed: ['12', '12,', '12,5'], shows: '12,5', hands: 12.5 },
    { name: 'Arabic-Indic digits', typed: ['٣', '٣٫', '٣٫٢٥'], shows: '٣٫٢٥', hands: 3.25 },
    { name: 'a third decimal refused', typed: ['1.0', '1.05', '1.055'], shows: '1.05', hands: 1.05 },
  ])('$name', ({ typed, shows, hands }) => {
    const { input, onChange } = field();
    fireEvent.focus(input);
    for (const text of typed) fireEvent.change(input, { target: { value: text } });
    expect(input.value).toBe(shows);
    expect(onChange).not.toHaveBeenCalled();
    fireEvent.blur(input);
    expect(onChange).toHaveBeenCalledExactlyOnceWith(hands);
  });

  it.each([
    { value: 0, step: 0.01, shows: '' },
    { value: 15, step: 0.01, shows: '15.00' },
    { value: 15, step: 0.1, shows: '15.0' },
    { value: 15, step: 1, shows: '15' },
  ])('shows $value with step $step as "$shows"', ({ value, step, shows }) => {
    const { input } = field({ value, step });
    expect(input.value).toBe(shows);
    expect(input.placeholder).toBe('0');
  });

  it('hands over min for an empty quantity and clamps to max', () => {
    const { input, onChange } = field({ min: 1, max: 10, step: 1 });
    fireEvent.focus(input);
    fireEvent.blur(input);
    fireEvent.focus(input);
    fireEvent.change(input, { target: { value: '25' } });
    fireEvent.blur(input);
    expect(onChange.mock.calls).toEqual([[1], [10]]);
  });
});

describe('Toast', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    { type: 'danger' as const, shown: 5000 },
    { type: 'success' as const, shown: 3000 },
    { type: 'warning' as const, shown: 3000 },
    { type: 'success' as const, duration: 800, shown: 800 },
  ])('$type stays $shown ms, then fades for 200 ms', ({ type, duration, shown }) => {
    const onClose = vi.fn();
    render(<Toast message="m" type={type} duration={duration} onClose={onClose} />);
    act(() => vi.advanceTimersByTime(shown - 1));
    expect(screen.getByRole('alert').className).not.toContain('fading');
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByRole('alert').className).toContain('fading');
    act(() => vi.advanceTimersByTime(199));
    expect(onClose).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('gives each new message its full time, and shows the generic text for an empty rejection', () => {
    const { result } = renderHook(() => useToast());
    const view = render(<>{result.current.toast}</>);
    const show = (fn: () => void) => {
      act(fn);
      view.rerender(<>{result.current.toast}</>);
    };
    show(() => result.current.showToast('one'));
    act(() => vi.advanceTimersByTime(2000));
    show(() => result.current.showToast('two'));
    act(() => vi.advanceTimersByTime(2999));
    expect(screen.getByRole('alert').className).not.toContain('fading');
    expect(screen.getByRole('alert').textContent).toBe('two');
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByRole('alert').className).toContain('fading');
    show(() => result.current.showError(''));
    expect(screen.getByRole('alert').textContent).toBe('حدث خطأ');
    act(() => vi.advanceTimersByTime(4999));
    expect(screen.getByRole('alert').className).not.toContain('fading');
    show(() => result.current.showError(new Error('')));
    expect(screen.getByRole('alert').textContent).toBe('حدث خطأ');
    show(() => result.current.showError('الرصيد غير كاف'));
    expect(screen.getByRole('alert').textContent).toBe('الرصيد غير كاف');
  });
});

describe('ConfirmDialog', () => {
  function dialog(open = true) {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    render(
      <>
        <input aria-label="elsewhere" />
        <ConfirmDialog open={open} title="t" message="m" onConfirm={onConfirm} onCancel={onCancel} />
      </>,
    );
    return { onConfirm, onCancel };
  }

  it('focuses confirm; Enter anywhere confirms once with its default suppressed', () => {
    const { onConfirm } = dialog();
    expect(document.activeElement?.textContent).toBe('تأكيد');
    screen.getByLabelText('elsewhere').focus();
    const event = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true });
    act(() => void screen.getByLabelText('elsewhere').dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
    expect(onConfirm).toHaveBeenCalledOnce();
  });

  it.each([
    { name: 'Escape', act: () => fireEvent.keyDown(window, { key: 'Escape' }), cancels: 1 },
    { name: 'overlay click', act: () => fireEvent.click(screen.getByTestId('confirm-overlay')), cancels: 1 },
    { name: 'click inside the box', act: () => fireEvent.click(screen.getByRole('dialog')), cancels: 0 },
  ])('$name', ({ act: run, cancels }) => {
    const { onCancel, onConfirm } = dialog();
    run();
    expect(onCancel).toHaveBeenCalledTimes(cancels);
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it('renders nothing and listens to nothing when closed', () => {
    const { onConfirm } = dialog(false);
    fireEvent.keyDown(window, { key: 'Enter' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(onConfirm).not.toHaveBeenCalled();
  });
});

describe('Button and Input', () => {
  it('a loading button is disabled and shows the spinner; icon ignores size', () => {
    const onClick = vi.fn();
    render(
      <>
        <Button loading onClick={onClick}>
          go
        </Button>
        <Button variant="icon" size="lg">
          i
        </Button>
      </>,
    );
    const [loading, icon] = screen.getAllByRole('button') as HTMLButtonElement[];
    fireEvent.click(loading);
    expect(onClick).not.toHaveBeenCalled();
    expect(loading.disabled).toBe(true);
    expect(screen.getByTestId('button-spinner')).toBeTruthy();
    expect(icon.className).toContain('btn-icon');
    expect(icon.className).not.toContain('btn-lg');
  });

  it('an error hides the helper text; the id falls back to the name', () => {
    render(<Input name="username" label="اسم المستخدم" error="خطأ" helperText="مساعدة" />);
    expect((screen.getByLabelText('اسم المستخدم') as HTMLInputElement).id).toBe('username');
    expect(screen.queryByText('مساعدة')).toBeNull();
    expect(screen.getByText('خطأ')).toBeTruthy();
  });

  it.each([
    { kind: 'Select', control: <Select name="currency" label="العملة" error="خطأ" options={[{ value: 'SDG', label: 'SDG' }]} /> },
    { kind: 'DecimalInput', control: <DecimalInput name="price" label="العملة" error="خطأ" value={0} onChange={() => {}} /> },
    { kind: 'TextArea', control: <TextArea name="notes" label="العملة" error="خطأ" /> },
  ])('$kind: the label names the control by its name and the error shows under it', ({ control }) => {
    const { container } = render(control);
    const field = container.firstElementChild as HTMLElement;
    expect(field.className).toBe('field');
    expect(screen.getByLabelText('العملة').getAttribute('name')).toBe(field.querySelector('[name]')?.id);
    expect(field.lastElementChild?.outerHTML).toBe('<span class="field-error">خطأ</span>');
  });
});

describe('controlClassName', () => {
  it.each([
    { error: undefined, className: undefined, own: [], want: 'app-input field-input' },
    { error: 'خطأ', className: 'wide', own: [], want: 'app-input field-input app-input-error wide' },
    { error: undefined, className: 'wide', own: ['tabular-nums'], want: 'app-input field-input tabular-nums wide' },
    { error: '', className: '', own: [undefined, 'has-icon-start'], want: 'app-input field-input has-icon-start' },
  ])('error $error, class $className, own $own', ({ error, className, own, want }) => {
    expect(controlClassName(error, className, ...own)).toBe(want);
  });
});

describe('SaveCancelFooter', () => {
  // Cancel stays open while saving unless the dialog locks it; save is busy only while saving.
  it.each([
    { saving: false, lockCancel: false, cancelOff: false },
    { saving: true, lockCancel: false, cancelOff: false },
    { saving: false, lockCancel: true, cancelOff: false },
    { saving: true, lockCancel: true, cancelOff: true },
  ])('saving $saving, lockCancel $lockCancel', ({ saving, lockCancel, cancelOff }) => {
    render(<SaveCancelFooter onCancel={() => {}} onSave={() => {}} saving={saving} lockCancel={lockCancel} saveVariant="danger" saveLabel="احذف" />);
    const [cancel, save] = screen.getAllByRole('button') as HTMLButtonElement[];
    expect(cancel.disabled).toBe(cancelOff);
    expect(save.disabled).toBe(saving);
    expect(save.className).toContain('btn-danger');
    expect(save.textContent).toBe(saving ? 'جاري التحميل...' : 'احذف');
  });
});

describe('revealing the first refused field', () => {
  // Each control kind marks itself; the first marked one in document order takes the focus.
  it.each<{ name: string; errors: Partial<Record<'b' | 'c' | 'd', string>>; focused: string | null }>([
    { name: 'an input after a valid one', errors: { b: 'x' }, focused: 'b' },
    { name: 'a select before an input', errors: { c: 'x', b: 'x' }, focused: 'b' },
    { name: 'a decimal field', errors: { d: 'x' }, focused: 'd' },
    { name: 'nothing refused', errors: {}, focused: null },
  ])('$name', ({ errors, focused }) => {
    const scrolled: string[] = [];
    const view = render(
      <div>
        <Input id="a" label="a" />
        <Input id="b" label="b" error={errors.b} />
        <Select id="c" label="c" error={errors.c} options={[{ value: '', label: '' }]} />
        <DecimalInput id="d" label="d" value={0} onChange={() => undefined} error={errors.d} />
      </div>,
    );
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this.id);
    };
    const found = revealFirstInvalid(view.container);
    expect(found?.id ?? null).toBe(focused);
    expect(document.activeElement?.id || null).toBe(focused);
    expect(scrolled).toEqual(focused ? [focused] : []);
  });
});
