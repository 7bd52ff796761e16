// Answers of the settings commands whose shapes the generated command types do not carry yet. Once
// the back end declares them, these become aliases of the generated records (or go away).

export interface TenantSettings {
  id: string;
  name: string;
  name_ar: string | null;
  license_number: string | null;
  phone: string | null;
  address: string | null;
  currency_code: string;
  timezone: string;
  receipt_header: string | null;
  receipt_footer: string | null;
  print_logo: boolean | null;
}

export interface Branch {
  id: string;
  name: string;
  name_ar: string | null;
  address: string | null;
  phone: string | null;
  is_main: boolean;
  is_active: boolean;
  created_at: string;
}

export interface NotificationSetting {
  id: string;
  notification_type: string;
  is_enabled: boolean;
  threshold_value: number | null;
}

export interface UpdateCheckResult {
  configured: boolean;
  available: boolean;
  version: string;
  current_version: string;
  notes: string | null;
  pub_date: string | null;
}

export interface UpdateInstallResult {
  success: boolean;
  message: string;
}
