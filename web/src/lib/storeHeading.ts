// What a printed receipt or invoice is headed with: the pharmacy's own details from its settings,
// a missing one as an empty text, so the sheet simply leaves it out.
import type { TenantSettings } from './commands.gen';

export interface StoreHeading {
  name: string;
  nameAr: string;
  license: string;
  phone: string;
  address: string;
  header: string;
  footer: string;
  printLogo: boolean;
}

export const EMPTY_HEADING: StoreHeading = { name: '', nameAr: '', license: '', phone: '', address: '', header: '', footer: '', printLogo: true };

export function storeHeading(s: TenantSettings): StoreHeading {
  return {
    name: s.name ?? '',
    nameAr: s.name_ar ?? '',
    license: s.license_number ?? '',
    phone: s.phone ?? '',
    address: s.address ?? '',
    header: s.receipt_header ?? '',
    footer: s.receipt_footer ?? '',
    printLogo: s.print_logo !== false,
  };
}
