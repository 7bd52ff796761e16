// The settings screen's rules that need no React: its tabs, the profile form, the logo limit, the
// permission switches of the user form and the notification thresholds.
import type { BranchSummary, Role, TenantSettings, UserData, UserListEntry } from '../../lib/commands.gen';

export const TABS = ['general', 'users', 'branches', 'notifications', 'backup', 'cloud_sync', 'units'] as const;
export type TabKey = (typeof TABS)[number];

export const TAB_LABELS: Record<TabKey, string> = {
  general: 'settings.generalTab',
  users: 'settings.usersTab',
  branches: 'settings.branchesTab',
  notifications: 'settings.notificationsTab',
  backup: 'settings.backupTab',
  cloud_sync: 'settings.cloudSyncTab',
  units: 'settings.unitsTab',
};

// The tab another screen asked for through the navigation state {tab}, or null.
export function requestedTab(state: unknown): TabKey | null {
  if (typeof state !== 'object' || state === null || !('tab' in state)) return null;
  const tab = (state as { tab: unknown }).tab;
  return typeof tab === 'string' && (TABS as readonly string[]).includes(tab) ? (tab as TabKey) : null;
}

// The lists the users tab shows and its form offers, loaded once by the screen.
export interface UserLists {
  users: UserListEntry[];
  roles: Role[];
  branches: BranchSummary[];
}

// ---- pharmacy profile -----------------------------------------------------------------------------

export type ProfileForm = Omit<TenantSettings, 'id' | 'name_ar' | 'license_number' | 'phone' | 'address' | 'receipt_header' | 'receipt_footer'> & {
  name_ar: string;
  license_number: string;
  phone: string;
  address: string;
  receipt_header: string;
  receipt_footer: string;
};

export const INITIAL_PROFILE: ProfileForm = {
  name: '',
  name_ar: '',
  license_number: '',
  phone: '',
  address: '',
  currency_code: 'SDG',
  timezone: 'Africa/Khartoum',
  receipt_header: '',
  receipt_footer: '',
  print_logo: true,
};

export function profileForm(s: TenantSettings): ProfileForm {
  return {
    name: s.name,
    name_ar: s.name_ar ?? '',
    license_number: s.license_number ?? '',
    phone: s.phone ?? '',
    address: s.address ?? '',
    currency_code: s.currency_code,
    timezone: s.timezone,
    receipt_header: s.receipt_header ?? '',
    receipt_footer: s.receipt_footer ?? '',
    print_logo: s.print_logo,
  };
}

// The stored switch may be missing on an old profile: missing prints the logo.
export const printsLogo = (f: ProfileForm) => f.print_logo !== false;

// Files above this are refused on the screen (the back end refuses them too).
export const LOGO_MAX_BYTES = 500_000;

// save_vavarazi_logo takes bare base64: the part of the data address after its first comma.
export function logoBase64(dataUrl: string): string {
  const comma = dataUrl.indexOf(',');
  return comma < 0 ? dataUrl : dataUrl.slice(comma + 1);
}

// ---- users ----------------------------------------------------------------------------------------

export const PERMISSION_GROUPS: readonly { group: string; keys: readonly string[] }[] = [
  { group: 'pos', keys: ['pos'] },
  { group: 'products', keys: ['products', 'products.create', 'products.edit', 'products.delete'] },
  { group: 'purchases', keys: ['purchases'] },
  { group: 'reports', keys: ['reports'] },
  { group: 'settings', keys: ['settings', 'settings.users'] },
];

// A switch not in the map shows ticked: the user follows the role's defaults for that feature.
export const isTicked = (switches: Record<string, boolean>, key: string) => switches[key] !== false;

export type UserForm = Omit<UserData, 'full_name_ar' | 'password' | 'permissions'> & { full_name_ar: string; password: string };

// The back end replaces every per-user grant with the map it is sent, so an untouched editor sends
// null (keep the grants as they are) rather than {} (drop them all).
export function userRecord(form: UserForm, switches: Record<string, boolean>): UserData {
  return { ...form, permissions: Object.keys(switches).length > 0 ? { ...switches } : null };
}

export type UserErrors = Partial<Record<'full_name' | 'username' | 'password', string>>;

export function userErrors(form: UserForm, isNew: boolean, required: string): UserErrors {
  const errors: UserErrors = {};
  if (!form.full_name.trim()) errors.full_name = required;
  if (!form.username.trim()) errors.username = required;
  if (isNew && form.password === '') errors.password = required;
  return errors;
}

// ---- notification settings ------------------------------------------------------------------------

// The typed threshold as the whole number the row keeps (0 when it reads as none) and what is sent:
// 0 travels as absent.
export function thresholdEntry(text: string): { kept: number; sent: number | null } {
  const n = Number.parseInt(text, 10);
  const kept = Number.isFinite(n) ? n : 0;
  return { kept, sent: kept === 0 ? null : kept };
}
