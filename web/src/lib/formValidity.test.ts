// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';

import { installFormTexts } from './formValidity';
import { initI18n, switchLanguage } from './i18n';

describe('form check texts', () => {
  let uninstall = () => {};
  afterEach(() => {
    uninstall();
    document.body.innerHTML = '';
  });

  it('speaks the interface language, follows a switch, and clears once the field is edited', async () => {
    initI18n('ar');
    uninstall = installFormTexts();
    document.body.innerHTML = '<form><input id="name" required><input id="mail" type="email" value="x"><input id="n" type="number" min="5" value="1"></form>';
    const [name, mail, n] = ['name', 'mail', 'n'].map((id) => document.getElementById(id) as HTMLInputElement);
    const form = document.querySelector('form')!;
    expect(form.checkValidity()).toBe(false);
    expect([name.validationMessage, mail.validationMessage]).toEqual(['هذا الحقل مطلوب', 'البريد الإلكتروني غير صحيح']);
    // A range check keeps the browser's text, which names the limit.
    expect(n.validity.customError).toBe(false);

    await switchLanguage('en');
    form.checkValidity();
    expect(name.validationMessage).toBe('This field is required');

    name.value = 'Ali';
    name.dispatchEvent(new Event('input', { bubbles: true }));
    expect(name.validity.valid).toBe(true);
    await switchLanguage('ar');
  });
});
