// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';

const sent: { name: string; args: Record<string, unknown> }[] = [];
let dbTenantAnswer: () => Promise<unknown> = () => Promise.resolve({ tenant_id: 'db-tenant', branch_id: 'db-branch' });

vi.mock('./invoke', () => ({
  invoke: (name: string, args: Record<string, unknown> = {}) => {
    sent.push({ name, args });
    return name === 'get_db_tenant_id' ? dbTenantAnswer() : Promise.resolve(null);
  },
  invokeUnlisted: (name: string, args: Record<string, unknown> = {}) => {
    sent.push({ name, args });
    return Promise.resolve(null);
  },
}));

const api = await import('./api');
const onboarding = {
  vavarazi_name: 'QEV',
  currency_code: 'SDG',
  timezone: 'Africa/Khartoum',
  branch_name: 'Main',
  admin_username: 'admin',
  admin_full_name: 'Admin',
  admin_password: 'abc123',
};
const { resolveDbTenant, resetDbScope } = await import('./scope');

const signedIn = (user: Record<string, unknown>) =>
  JSON.stringify({
    user: { id: 'u1', tenant_id: 'user-tenant', ...user },
    role: null,
    permissions: [],
    token: 't',
    tenant_id: 'user-tenant',
    isAuthenticated: true,
  });

async function last(run: () => Promise<unknown>) {
  sent.length = 0;
  await run();
  return sent[sent.length - 1];
}

beforeEach(() => {
  localStorage.clear();
  resetDbScope();
  dbTenantAnswer = () => Promise.resolve({ tenant_id: 'db-tenant', branch_id: 'db-branch' });
});

describe('current tenant and branch', () => {
  it.each([
    { state: 'first start, no database answer yet', stored: null, resolve: false, tenant: 'default-tenant', branch: 'main-branch' },
    { state: 'first start', stored: null, resolve: true, tenant: 'db-tenant', branch: 'db-branch' },
    { state: 'corrupt record', stored: '{oops', resolve: true, tenant: 'db-tenant', branch: 'db-branch' },
    { state: 'signed in', stored: signedIn({ branch_id: 'user-branch' }), resolve: true, tenant: 'user-tenant', branch: 'user-branch' },
    { state: 'signed in, no branch', stored: signedIn({}), resolve: true, tenant: 'user-tenant', branch: 'db-branch' },
    {
      state: 'flag without token',
      stored: JSON.stringify({ user: { id: 'u' }, token: null, tenant_id: 'x', isAuthenticated: true }),
      resolve: true,
      tenant: 'db-tenant',
      branch: 'db-branch',
    },
    {
      state: 'signed out',
      stored: JSON.stringify({ user: null, role: null, permissions: [], token: null, tenant_id: '', isAuthenticated: false }),
      resolve: true,
      tenant: 'db-tenant',
      branch: 'db-branch',
    },
  ])('$state', async ({ stored, resolve, tenant, branch }) => {
    if (stored !== null) localStorage.setItem('qev-auth', stored);
    if (resolve) await resolveDbTenant();
    const call = await last(() => api.getExpenses());
    expect(call.args).toMatchObject({ tenantId: tenant, branchId: branch });
  });

  it('falls back when the database tenant cannot be read, and asks only once', async () => {
    dbTenantAnswer = () => Promise.reject('boom');
    sent.length = 0;
    await Promise.all([resolveDbTenant(), resolveDbTenant()]);
    await resolveDbTenant();
    expect(sent.filter((c) => c.name === 'get_db_tenant_id')).toHaveLength(1);
    expect((await last(() => api.getProducts())).args.tenantId).toBe('default-tenant');
  });

  it('follows a sign-in and a sign-out with the very next call', async () => {
    await resolveDbTenant();
    localStorage.setItem('qev-auth', signedIn({}));
    expect((await last(() => api.getUsers())).args.tenantId).toBe('user-tenant');
    localStorage.setItem('qev-auth', JSON.stringify({ user: null, token: null, tenant_id: '', isAuthenticated: false }));
    expect((await last(() => api.getUsers())).args.tenantId).toBe('db-tenant');
  });
});

describe('fill rules', () => {
  beforeEach(() => resolveDbTenant());

  it.each([
    {
      name: 'empty filters are null, a false flag is kept',
      run: () => api.getProducts('', '', false),
      args: { tenantId: 'db-tenant', search: null, category: null, isActive: false },
    },
    { name: 'missing flag is null', run: () => api.getCustomers(), args: { tenantId: 'db-tenant', search: null, isActive: null, hasBalance: null } },
    { name: 'backup history limit', run: () => api.getBackupHistory(), args: { tenantId: 'db-tenant', limit: 20 } },
    { name: 'audit log defaults', run: () => api.getAuditLog(), args: { tenantId: 'db-tenant', entityType: null, entityId: null, userId: null, limit: 100 } },
    { name: 'table sync without a branch', run: () => api.syncAllTablesNow(), args: { tenantId: 'db-tenant', branchId: null } },
    {
      name: 'import without a user',
      run: () => api.importProducts([{ trade_name: 'a', sale_price: 1 }], true, ''),
      args: { tenantId: 'db-tenant', data: { rows: [{ trade_name: 'a', sale_price: 1 }], update_existing: true, user_id: null } },
    },
    { name: 'restore defaults', run: () => api.restoreFromLocal('b1'), args: { tenantId: 'db-tenant', backupId: 'b1', confirm: false } },
    {
      name: 'dispose keeps an empty reason',
      run: () => api.disposeBatch('br', 'u', 'b', 2, ''),
      args: { tenantId: 'db-tenant', branchId: 'br', userId: 'u', batchId: 'b', quantity: 2, reason: '' },
    },
    {
      name: 'invoice sale from one object',
      run: () => api.createInvoiceSale('br', 'c1', { paymentMethod: 'cash', amountPaid: 5, accountId: 'a', discount: 0, items: [] }),
      args: {
        tenantId: 'db-tenant',
        branchId: 'br',
        cashierId: 'c1',
        customerId: null,
        paymentMethod: 'cash',
        amountPaid: 5,
        accountId: 'a',
        discount: 0,
        taxAmount: 0,
        notes: null,
        items: [],
      },
    },
    { name: 'switch sends the chosen tenant', run: () => api.switchVavarazi('other'), args: { tenantId: 'other' } },
  ])('$name', async ({ run, args }) => {
    const call = await last(run);
    expect(call.args).toEqual(args);
    expect(Object.keys(call.args)).toEqual(Object.keys(args));
  });

  it('sends a sale with its keys in order', async () => {
    const call = await last(() =>
      api.createSale({ branchId: 'br', sessionId: 's', cashierId: 'c', paymentMethod: 'cash', paymentMethodId: '', amountPaid: 100, items: [], discount: 0 }),
    );
    expect(Object.keys(call.args)).toEqual([
      'tenantId',
      'branchId',
      'sessionId',
      'cashierId',
      'paymentMethod',
      'paymentMethodId',
      'amountPaid',
      'items',
      'customerId',
      'discount',
      'taxPercent',
      'pharmacistOverrideBy',
      'notes',
      'splitPayments',
    ]);
    expect(call.args).toMatchObject({ paymentMethodId: null, customerId: null, discount: 0, taxPercent: null, splitPayments: null });
  });

  it.each([
    ['clearAuthSession', () => api.clearAuthSession()],
    ['getCurrentUser', () => api.getCurrentUser('tok')],
    ['getDbTenantId', () => api.getDbTenantId()],
    ['checkOnboarding', () => api.checkOnboarding()],
    ['completeOnboarding', () => api.completeOnboarding(onboarding)],
    ['getSyncConfig', () => api.getSyncConfig()],
    ['saveSyncConfig', () => api.saveSyncConfig({ endpoint: 'e', token: 't' })],
    ['fetchCloudConfig', () => api.fetchCloudConfig()],
    ['getCloudRemoteConfigCached', () => api.getCloudRemoteConfigCached()],
    ['pullAllTables', () => api.pullAllTables('e', 't')],
    ['checkForUpdate', () => api.checkForUpdate()],
    ['installUpdate', () => api.installUpdate()],
  ])('%s sends no tenant', async (_name, run) => {
    expect((await last(run)).args).not.toHaveProperty('tenantId');
  });
});
