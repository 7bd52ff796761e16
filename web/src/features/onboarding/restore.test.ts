// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';

const sent: string[] = [];
let dbTenant = 'seed-tenant';
let pull: () => Promise<unknown> = () => Promise.resolve({ success: true, tables: {}, total_rows: 0, skipped_tables: [], error: null });

vi.mock('../../lib/invoke', () => ({
  invoke: (name: string) => {
    sent.push(name);
    if (name === 'pull_all_tables') return pull();
    if (name === 'get_db_tenant_id') return Promise.resolve({ tenant_id: dbTenant, branch_id: `${dbTenant}-branch` });
    return Promise.resolve(null);
  },
  invokeUnlisted: () => Promise.resolve(null),
}));

const { restorePharmacy } = await import('./restore');
const { currentBranchId, currentTenantId, resetDbScope, resolveDbTenant } = await import('../../lib/scope');

beforeEach(async () => {
  localStorage.clear();
  resetDbScope();
  dbTenant = 'seed-tenant';
  await resolveDbTenant();
  sent.length = 0;
});

describe('restore', () => {
  it('asks for the database tenant again after a successful pull, so sign-in names the restored pharmacy', async () => {
    pull = () => {
      dbTenant = 'restored-tenant';
      return Promise.resolve({ success: true, tables: { products: 2 }, total_rows: 2, skipped_tables: [], error: null });
    };
    expect(await restorePharmacy(' http://owner ', ' tok ')).toMatchObject({ total_rows: 2 });
    expect(sent).toEqual(['pull_all_tables', 'get_db_tenant_id']);
    expect(currentTenantId()).toBe('restored-tenant');
    expect(currentBranchId()).toBe('restored-tenant-branch');
  });

  it('keeps the install tenant when the pull fails', async () => {
    pull = () => Promise.reject('فشل جلب البيانات: x');
    await expect(restorePharmacy('http://owner', 'tok')).rejects.toBe('فشل جلب البيانات: x');
    expect(sent).toEqual(['pull_all_tables']);
    expect(currentTenantId()).toBe('seed-tenant');
  });
});
