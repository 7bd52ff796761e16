// The wizard's restore: the pull, then the database's tenant asked anew, because the restored
// pharmacy replaces the install's own and sign-in must name it.
import { pullAllTables } from '../../lib/api';
import { refreshDbTenant } from '../../lib/scope';

export async function restorePharmacy(server: string, syncToken: string) {
  const result = await pullAllTables(server.trim(), syncToken.trim());
  await refreshDbTenant();
  return result;
}
