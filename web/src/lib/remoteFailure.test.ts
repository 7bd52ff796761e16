import { beforeAll, describe, expect, it } from 'vitest';

import { i18n, initI18n } from './i18n';
import { remoteFailureText } from './remoteFailure';

describe('remoteFailureText', () => {
  beforeAll(() => void initI18n('ar'));
  it.each([
    [
      'فشل طلب HTTP: Could not resolve host: owner.vavarazi.invalid',
      'تعذر العثور على الخادم. تحقق من الرابط.',
      'The server could not be found. Check the address.',
    ],
    [
      "فشل طلب HTTP: Couldn't connect to server",
      'تعذر الاتصال بالخادم. تحقق من الرابط ومن أن الخادم يعمل.',
      'Could not connect to the server. Check the address and that the server is running.',
    ],
    ['فشل طلب HTTP: Timeout was reached', 'انتهت مهلة الاتصال بالخادم. حاول مرة أخرى.', 'The server took too long to answer. Try again.'],
    ['HTTP 401 Unauthorized', 'رفض الخادم رمز التزامن. تحقق من الرمز.', 'The server refused the sync token. Check the token.'],
    ['HTTP 404 Not Found', 'لا يوجد خادم مزامنة في هذا الرابط.', 'There is no sync server at this address.'],
    ['HTTP 503 Service Unavailable', 'تعذر على الخادم إتمام الطلب. حاول لاحقاً.', 'The server could not complete the request. Try again later.'],
    ['لا يوجد مستأجر مسجل', 'لا يوجد مستأجر مسجل', 'لا يوجد مستأجر مسجل'],
  ])('%s', async (text, ar, en) => {
    await i18n.changeLanguage('ar');
    expect(remoteFailureText(text, i18n.t)).toBe(ar);
    await i18n.changeLanguage('en');
    expect(remoteFailureText(text, i18n.t)).toBe(en);
    await i18n.changeLanguage('ar');
  });
});
