// @vitest-environment jsdom
import { cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { initI18n } from '../../lib/i18n';
import { NotificationsTab } from './NotificationsTab';

const api = vi.hoisted(() => ({ getNotificationSettings: vi.fn(), updateNotificationSetting: vi.fn() }));
vi.mock('../../lib/api', () => api);

const rows = [
  { id: 'n1', notification_type: 'expiring_soon', is_enabled: true, threshold_value: null },
  { id: 'n2', notification_type: 'low_stock', is_enabled: true, threshold_value: null },
  { id: 'n3', notification_type: 'backup_overdue', is_enabled: true, threshold_value: 7 },
];

const sent = () => api.updateNotificationSetting.mock.calls.map(([data]) => data);

describe('notification settings tab', () => {
  beforeAll(() => void initI18n('ar'));
  beforeEach(() => {
    api.getNotificationSettings.mockReset().mockResolvedValue(rows);
    api.updateNotificationSetting.mockReset().mockResolvedValue(null);
  });
  afterEach(cleanup);

  it('sends the threshold at every keystroke, and an erased field as absent while showing 0', async () => {
    render(<NotificationsTab />);
    const field = (await screen.findByLabelText(/قريب الانتهاء — الحد/)) as HTMLInputElement;
    await userEvent.type(field, '45');
    expect(sent()).toEqual([
      { notification_type: 'expiring_soon', is_enabled: true, threshold_value: 4 },
      { notification_type: 'expiring_soon', is_enabled: true, threshold_value: 45 },
    ]);
    await userEvent.clear(field);
    expect(sent()[2]).toEqual({ notification_type: 'expiring_soon', is_enabled: true, threshold_value: null });
    expect(field.value).toBe('0');
    // A type without a unit has no field.
    expect(screen.queryByLabelText(/تنبيه مخزون منخفض — الحد/)).toBeNull();
  }, 15_000);

  it('switches with the row threshold and flips only after the answer; a refused threshold comes back', async () => {
    render(<NotificationsTab />);
    const box = (await screen.findByLabelText('تأخر النسخ الاحتياطي')) as HTMLInputElement;
    await userEvent.click(box);
    expect(sent()).toEqual([{ notification_type: 'backup_overdue', is_enabled: false, threshold_value: 7 }]);
    await waitFor(() => expect(box.checked).toBe(false));
    await screen.findByText('تم تحديث الإعداد');

    api.updateNotificationSetting.mockRejectedValueOnce('يجب تسجيل الدخول أولاً');
    const field = screen.getByLabelText(/تأخر النسخ الاحتياطي — الحد/) as HTMLInputElement;
    await userEvent.type(field, '1');
    await screen.findByText('يجب تسجيل الدخول أولاً');
    expect(field.value).toBe('7');
  });
});
