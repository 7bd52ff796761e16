// One function per back-end command. Each fills the argument object of its command, keys in the
// order the command lists them, and returns the command's promise unchanged: no time-out, retry or
// logging here, and nothing is caught. `tenantId` is always the current tenant; where the layer owns
// the branch, `branchId` is the current branch.
import type * as T from './commands.gen';
import type { Commands } from './commands.gen';
import { invoke, invokeUnlisted } from './invoke';
import { currentBranchId, currentTenantId } from './scope';

// For a `key?` whose empty value means "not given": empty text, 0, false or missing all travel as null.
function nullWhenEmpty<T>(v: T | null | undefined): T | null {
  return v === undefined || v === null || (v as unknown) === '' || (v as unknown) === 0 || (v as unknown) === false ? null : v;
}
// For a `key?` whose empty value is a real choice: only a missing value travels as null; '' / 0 /
// false are sent as given.
function nullWhenMissing<T>(v: T | null | undefined): T | null {
  return v === undefined ? null : v;
}

type ArgsOf<K extends keyof Commands> = Commands[K]['args'];
// A command's arguments as a screen hands them over: without the keys this layer fills in itself
// (`Filled`), and with the keys it defaults (`Defaulted`) left optional.
type Given<K extends keyof Commands, Filled extends keyof ArgsOf<K>, Defaulted extends keyof ArgsOf<K> = never> = Omit<ArgsOf<K>, Filled | Defaulted> &
  Partial<Pick<ArgsOf<K>, Defaulted>>;

const call = <K extends keyof Commands>(name: K, args: ArgsOf<K>) => invoke(name, args);
const tenant = () => currentTenantId();
const branch = () => currentBranchId();

// ---- users and sign-in ----------------------------------------------------------------------------
export const login = (username: string, password: string) => call('login', { username, password, tenantId: tenant() });
export const clearAuthSession = () => call('clear_auth_session', {});
export const getCurrentUser = (token: string) => call('get_current_user', { token });
export const getUsers = () => call('get_users', { tenantId: tenant() });
export const createUser = (actorId: string, data: T.UserData) => call('create_user', { tenantId: tenant(), actorId, data });
export const updateUser = (actorId: string, userId: string, data: T.UserData) => call('update_user', { tenantId: tenant(), actorId, userId, data });
export const getRoles = () => call('get_roles', { tenantId: tenant() });
export const getBranches = () => call('get_branches', { tenantId: tenant() });

// ---- products and catalogue -----------------------------------------------------------------------
export const getProducts = (search?: string, category?: string, isActive?: boolean | null) =>
  call('get_products', { tenantId: tenant(), search: nullWhenEmpty(search), category: nullWhenEmpty(category), isActive: nullWhenMissing(isActive) });
export const createProduct = (data: T.ProductData) => call('create_product', { tenantId: tenant(), data });
export const updateProduct = (productId: string, data: T.ProductData) => call('update_product', { tenantId: tenant(), productId, data });
export const importProducts = (rows: T.ProductImportRowData[], updateExisting: boolean, userId?: string | null) =>
  call('import_products', { tenantId: tenant(), data: { rows, update_existing: updateExisting, user_id: nullWhenEmpty(userId) } });
export const toggleProductActive = (productId: string) => call('toggle_product_active', { tenantId: tenant(), productId });
export const getProductCategories = () => call('get_product_categories', { tenantId: tenant() });
export const getProductSubstitutes = (productId: string) => call('get_product_substitutes', { tenantId: tenant(), productId });
export const addProductSubstitute = (productId: string, substituteId: string, notes?: string) =>
  call('add_product_substitute', { tenantId: tenant(), productId, substituteId, notes: nullWhenEmpty(notes) });
export const removeProductSubstitute = (productId: string, substituteId: string) =>
  call('remove_product_substitute', { tenantId: tenant(), productId, substituteId });
export const saveProductImage = (productId: string, base64Data: string) => call('save_product_image', { tenantId: tenant(), productId, base64Data });
export const getProductImage = (productId: string) => call('get_product_image', { tenantId: tenant(), productId });
export const deleteProductImage = (productId: string) => call('delete_product_image', { tenantId: tenant(), productId });
export const getUnitMeasures = (activeOnly?: boolean | null) => call('get_unit_measures', { tenantId: tenant(), activeOnly: nullWhenMissing(activeOnly) });
export const createUnitMeasure = (data: T.UnitMeasureData) => call('create_unit_measure', { tenantId: tenant(), data });
export const updateUnitMeasure = (unitId: string, data: T.UnitMeasureData) => call('update_unit_measure', { tenantId: tenant(), unitId, data });
export const deleteUnitMeasure = (unitId: string) => call('delete_unit_measure', { tenantId: tenant(), unitId });
export const getPaymentMethods = (activeOnly?: boolean | null) => call('get_payment_methods', { tenantId: tenant(), activeOnly: nullWhenMissing(activeOnly) });

// ---- money accounts and expenses ------------------------------------------------------------------
export const getExpenseCategories = () => call('get_expense_categories', { tenantId: tenant() });
export const createExpenseCategory = (data: T.ExpenseCategoryData) => call('create_expense_category', { tenantId: tenant(), data });
export const getExpenses = (categoryId?: string, dateFrom?: string, dateTo?: string, paymentMethod?: string) =>
  call('get_expenses', {
    tenantId: tenant(),
    branchId: branch(),
    categoryId: nullWhenEmpty(categoryId),
    dateFrom: nullWhenEmpty(dateFrom),
    dateTo: nullWhenEmpty(dateTo),
    paymentMethod: nullWhenEmpty(paymentMethod),
  });
export const createExpense = (userId: string, data: T.ExpenseData) => call('create_expense', { tenantId: tenant(), branchId: branch(), userId, data });
export const updateExpense = (expenseId: string, userId: string, data: T.ExpenseData) =>
  call('update_expense', { tenantId: tenant(), expenseId, userId, data });
export const deleteExpense = (expenseId: string, userId: string) => call('delete_expense', { tenantId: tenant(), expenseId, userId });
export const getExpenseSummary = (dateFrom?: string, dateTo?: string) =>
  call('get_expense_summary', { tenantId: tenant(), branchId: branch(), dateFrom: nullWhenEmpty(dateFrom), dateTo: nullWhenEmpty(dateTo) });
export const getExpenseTemplates = () => call('get_expense_templates', { tenantId: tenant() });
export const createExpenseTemplate = (data: T.ExpenseTemplateData) => call('create_expense_template', { tenantId: tenant(), data });
export const deleteExpenseTemplate = (templateId: string) => call('delete_expense_template', { tenantId: tenant(), templateId });
export const getAllAccounts = (branchId: string) => call('get_all_accounts', { tenantId: tenant(), branchId });
export const createAccount = (branchId: string, userId: string, data: T.AccountData) => call('create_account', { tenantId: tenant(), branchId, userId, data });
export const updateAccount = (userId: string, accountId: string, data: T.UpdateAccountData) =>
  call('update_account', { tenantId: tenant(), userId, accountId, data });
export const getAccountLedger = (accountId: string, dateFrom?: string, dateTo?: string) =>
  call('get_account_ledger', { tenantId: tenant(), accountId, dateFrom: nullWhenEmpty(dateFrom), dateTo: nullWhenEmpty(dateTo) });
export const getAccountsSummary = (branchId: string) => call('get_accounts_summary', { tenantId: tenant(), branchId });
export const getTransferFeePreview = (fromAccountId: string, toAccountId: string, amount: number) =>
  call('get_transfer_fee_preview', { tenantId: tenant(), fromAccountId, toAccountId, amount });
export const manualTransfer = (userId: string, data: T.TransferData) => call('manual_transfer', { tenantId: tenant(), userId, data });

// ---- customers and suppliers ----------------------------------------------------------------------
export const getCustomers = (search?: string, isActive?: boolean | null, hasBalance?: boolean | null) =>
  call('get_customers', { tenantId: tenant(), search: nullWhenEmpty(search), isActive: nullWhenMissing(isActive), hasBalance: nullWhenMissing(hasBalance) });
export const getCustomer = (customerId: string) => call('get_customer', { tenantId: tenant(), customerId });
export const createCustomer = (data: T.CustomerData) => call('create_customer', { tenantId: tenant(), data });
export const toggleCustomerActive = (customerId: string) => call('toggle_customer_active', { tenantId: tenant(), customerId });
export const recordCustomerPayment = (customerId: string, userId: string, data: T.CustomerPaymentData) =>
  call('record_customer_payment', { tenantId: tenant(), customerId, userId, data });
export const getCustomerStatement = (customerId: string, dateFrom?: string, dateTo?: string) =>
  call('get_customer_statement', { tenantId: tenant(), customerId, dateFrom: nullWhenEmpty(dateFrom), dateTo: nullWhenEmpty(dateTo) });
export const getSuppliersFull = (search?: string, isActive?: boolean | null) =>
  call('get_suppliers_full', { tenantId: tenant(), search: nullWhenEmpty(search), isActive: nullWhenMissing(isActive) });
export const getSupplier = (supplierId: string) => call('get_supplier', { tenantId: tenant(), supplierId });
export const toggleSupplierActive = (supplierId: string) => call('toggle_supplier_active', { tenantId: tenant(), supplierId });
export const recordSupplierPayment = (supplierId: string, userId: string, data: T.SupplierPaymentData) =>
  call('record_supplier_payment', { tenantId: tenant(), supplierId, userId, data });
export const getSupplierStatement = (supplierId: string, dateFrom?: string, dateTo?: string) =>
  call('get_supplier_statement', { tenantId: tenant(), supplierId, dateFrom: nullWhenEmpty(dateFrom), dateTo: nullWhenEmpty(dateTo) });

// ---- warehouse and stock --------------------------------------------------------------------------
export const getStorageLocations = (branchId: string) => call('get_storage_locations', { tenantId: tenant(), branchId });
export const getLocationBatches = (locationId: string) => call('get_location_batches', { tenantId: tenant(), locationId });
export type MovementFilter = Partial<Given<'get_stock_movements', 'tenantId' | 'branchId'>>;
export const getStockMovements = (branchId: string, f: MovementFilter = {}) =>
  call('get_stock_movements', {
    tenantId: tenant(),
    branchId,
    productId: nullWhenEmpty(f.productId),
    movementType: nullWhenEmpty(f.movementType),
    dateFrom: nullWhenEmpty(f.dateFrom),
    dateTo: nullWhenEmpty(f.dateTo),
    limit: nullWhenEmpty(f.limit),
  });
export const getSupplierReturns = (supplierId?: string) => call('get_supplier_returns', { tenantId: tenant(), supplierId: nullWhenEmpty(supplierId) });
export const createSupplierReturn = (branchId: string, userId: string, data: T.SupplierReturnCreateData) =>
  call('create_supplier_return', { tenantId: tenant(), branchId, userId, data });
export const confirmSupplierReturn = (returnId: string, userId: string) => call('confirm_supplier_return', { tenantId: tenant(), returnId, userId });
export const getInvoiceBatches = (invoiceId: string) => call('get_invoice_batches', { tenantId: tenant(), invoiceId });
export const transferStock = (branchId: string, userId: string, productId: string, fromLocationId: string, toLocationId: string, quantity: number) =>
  call('transfer_stock', { tenantId: tenant(), branchId, userId, productId, fromLocationId, toLocationId, quantity });
export const disposeBatch = (branchId: string, userId: string, batchId: string, quantity: number, reason?: string | null) =>
  call('dispose_batch', { tenantId: tenant(), branchId, userId, batchId, quantity, reason: nullWhenMissing(reason) });
export const recallBatch = (branchId: string, userId: string, batchNumber: string, reason?: string | null) =>
  call('recall_batch', { tenantId: tenant(), branchId, userId, batchNumber, reason: nullWhenMissing(reason) });
export const getLowStockProducts = (branchId: string) => call('get_low_stock_products', { tenantId: tenant(), branchId });

// ---- purchasing -----------------------------------------------------------------------------------
export const getSuppliers = (search?: string) => call('get_suppliers', { tenantId: tenant(), search: nullWhenEmpty(search) });
export const createSupplier = (data: T.PurchaseSupplierData) => call('create_supplier', { tenantId: tenant(), data });
export type PurchaseFilter = Partial<Given<'get_purchase_invoices', 'tenantId' | 'branchId'>>;
export const getPurchaseInvoices = (branchId: string, filter: PurchaseFilter = {}) =>
  call('get_purchase_invoices', {
    tenantId: tenant(),
    branchId,
    supplierId: nullWhenEmpty(filter.supplierId),
    status: nullWhenEmpty(filter.status),
    dateFrom: nullWhenEmpty(filter.dateFrom),
    dateTo: nullWhenEmpty(filter.dateTo),
  });
export const getPurchaseInvoice = (id: string) => call('get_purchase_invoice', { tenantId: tenant(), id });
export const createPurchaseDraft = (branchId: string, data: T.PurchaseCreateData, userId: string) =>
  call('create_purchase_draft', { tenantId: tenant(), branchId, data, userId });
export const confirmPurchaseWithPayment = (invoiceId: string, userId: string, locationId: string | null, paymentInfo: T.ConfirmPaymentData) =>
  call('confirm_purchase_with_payment', { tenantId: tenant(), invoiceId, userId, locationId, paymentInfo });
export const cancelPurchase = (invoiceId: string, userId: string) => call('cancel_purchase', { tenantId: tenant(), invoiceId, userId });
export const deletePurchaseDraft = (invoiceId: string, userId: string) => call('delete_purchase_draft', { tenantId: tenant(), invoiceId, userId });
export const returnPurchaseToDraft = (invoiceId: string, userId: string) => call('return_purchase_to_draft', { tenantId: tenant(), invoiceId, userId });
export const updatePurchaseInvoice = (invoiceId: string, data: T.PurchaseCreateData) =>
  call('update_purchase_invoice', { tenantId: tenant(), invoiceId, data });
export const getPaymentSchedules = (invoiceId: string) => call('get_payment_schedules', { tenantId: tenant(), invoiceId });
export const createPaymentSchedule = (invoiceId: string, data: T.PaymentScheduleData) =>
  call('create_payment_schedule', { tenantId: tenant(), invoiceId, data });
export const markSchedulePaid = (scheduleId: string, userId: string, data: T.SchedulePaymentData) =>
  call('mark_schedule_paid', { tenantId: tenant(), scheduleId, userId, data });
export const deletePaymentSchedule = (scheduleId: string) => call('delete_payment_schedule', { tenantId: tenant(), scheduleId });
export const createPurchaseReturn = (invoiceId: string, userId: string, data: T.CreatePurchaseReturnData) =>
  call('create_purchase_return', { tenantId: tenant(), invoiceId, userId, data });

// ---- point of sale and invoice sales --------------------------------------------------------------
export const getActiveSession = (branchId: string, userId: string) => call('get_active_session', { tenantId: tenant(), branchId, userId });
export const openSession = (branchId: string, userId: string, accountId: string, openingCash: number) =>
  call('open_session', { tenantId: tenant(), branchId, userId, accountId, openingCash });
export const closeSession = (sessionId: string, actualCash: number, notes?: string) =>
  call('close_session', { tenantId: tenant(), sessionId, actualCash, notes: nullWhenEmpty(notes) });
export const getSessionHistory = (branchId: string, cashierId?: string, dateFrom?: string, dateTo?: string) =>
  call('get_session_history', {
    tenantId: tenant(),
    branchId,
    cashierId: nullWhenEmpty(cashierId),
    dateFrom: nullWhenEmpty(dateFrom),
    dateTo: nullWhenEmpty(dateTo),
  });
export const searchProductsPos = (branchId: string, query: string) => call('search_products_pos', { tenantId: tenant(), branchId, query });
export const getPosSubstitutes = (branchId: string, productId: string) => call('get_pos_substitutes', { tenantId: tenant(), branchId, productId });

export type SaleRequest = Given<'create_sale', 'tenantId'>;
export const createSale = (s: SaleRequest) =>
  call('create_sale', {
    tenantId: tenant(),
    branchId: s.branchId,
    sessionId: s.sessionId,
    cashierId: s.cashierId,
    paymentMethod: s.paymentMethod,
    paymentMethodId: nullWhenEmpty(s.paymentMethodId),
    amountPaid: s.amountPaid,
    items: s.items,
    customerId: nullWhenEmpty(s.customerId),
    discount: nullWhenMissing(s.discount),
    taxPercent: nullWhenMissing(s.taxPercent),
    pharmacistOverrideBy: nullWhenMissing(s.pharmacistOverrideBy),
    notes: nullWhenMissing(s.notes),
    splitPayments: nullWhenMissing(s.splitPayments),
  });
export const getSaleDetail = (saleId: string) => call('get_sale_detail', { tenantId: tenant(), saleId });
export const getSaleByNumber = (saleNumber: string) => call('get_sale_by_number', { tenantId: tenant(), saleNumber });

export type ReturnInput = Given<'create_return', 'tenantId' | 'branchId' | 'createdBy'>;
export const createReturn = (r: ReturnInput, createdBy: string) =>
  call('create_return', {
    tenantId: tenant(),
    branchId: branch(),
    saleId: r.saleId,
    sessionId: nullWhenEmpty(r.sessionId),
    returnType: r.returnType,
    refundMethod: r.refundMethod,
    reason: nullWhenEmpty(r.reason),
    items: r.items,
    createdBy,
  });
export const getAccounts = (branchId: string) => call('get_accounts', { tenantId: tenant(), branchId });
export const getSessionSales = (sessionId: string) => call('get_session_sales', { tenantId: tenant(), sessionId });
export const getSessionProductSummary = (sessionId: string) => call('get_session_product_summary', { tenantId: tenant(), sessionId });
export const getSessionReturns = (sessionId: string) => call('get_session_returns', { tenantId: tenant(), sessionId });
export const savePosWorkspaceState = (sessionId: string, stateJson: string) => call('save_pos_workspace_state', { tenantId: tenant(), sessionId, stateJson });
export const loadPosWorkspaceState = (sessionId: string) => call('load_pos_workspace_state', { tenantId: tenant(), sessionId });
export const clearPosWorkspaceState = (sessionId: string) => call('clear_pos_workspace_state', { tenantId: tenant(), sessionId });
export const voidSale = (saleId: string, cashierId: string, voidReason?: string | null) =>
  call('void_sale', { tenantId: tenant(), saleId, cashierId, voidReason: nullWhenMissing(voidReason) });
export const getInvoiceSales = (branchId: string, customerId?: string, paymentStatus?: string, dateFrom?: string, dateTo?: string) =>
  call('get_invoice_sales', {
    tenantId: tenant(),
    branchId,
    customerId: nullWhenEmpty(customerId),
    paymentStatus: nullWhenEmpty(paymentStatus),
    dateFrom: nullWhenEmpty(dateFrom),
    dateTo: nullWhenEmpty(dateTo),
  });

export type InvoiceSaleInput = Given<'create_invoice_sale', 'tenantId' | 'branchId' | 'cashierId', 'taxAmount'>;
export const createInvoiceSale = (branchId: string, cashierId: string, s: InvoiceSaleInput) =>
  call('create_invoice_sale', {
    tenantId: tenant(),
    branchId,
    cashierId,
    customerId: nullWhenEmpty(s.customerId),
    paymentMethod: s.paymentMethod,
    amountPaid: s.amountPaid,
    accountId: s.accountId,
    discount: s.discount,
    taxAmount: s.taxAmount ?? 0,
    notes: nullWhenEmpty(s.notes),
    items: s.items,
  });

// ---- reports --------------------------------------------------------------------------------------
export const getDashboardStats = (branchId: string) => call('get_dashboard_stats', { tenantId: tenant(), branchId });
export const getSalesReport = (branchId: string, filters: T.SalesReportFilters) => call('get_sales_report', { tenantId: tenant(), branchId, filters });
export const getInventoryReport = (branchId: string) => call('get_inventory_report', { tenantId: tenant(), branchId });
export const getExpiryReport = (branchId: string) => call('get_expiry_report', { tenantId: tenant(), branchId });
export const getProfitLossReport = (branchId: string, dateFrom: string, dateTo: string) =>
  call('get_profit_loss_report', { tenantId: tenant(), branchId, dateFrom, dateTo });
export const getSupplierAgingReport = () => call('get_supplier_aging_report', { tenantId: tenant() });
export const getCustomerCreditReport = () => call('get_customer_credit_report', { tenantId: tenant() });
export const getBalanceSheetSummary = (branchId: string) => call('get_balance_sheet_summary', { tenantId: tenant(), branchId });
export const getTaxReport = (branchId: string, dateFrom?: string, dateTo?: string) =>
  call('get_tax_report', { tenantId: tenant(), branchId, dateFrom: nullWhenEmpty(dateFrom), dateTo: nullWhenEmpty(dateTo) });

// ---- settings, notifications, onboarding and updates ----------------------------------------------
export const getDbTenantId = () => call('get_db_tenant_id', {});
export const checkOnboarding = () => call('check_onboarding', {});
export const completeOnboarding = (data: T.OnboardingData) => call('complete_onboarding', { data });
export const getSystemAlerts = (branchId: string) => call('get_system_alerts', { tenantId: tenant(), branchId });
export const checkPendingUpdate = () => call('check_pending_update', { tenantId: tenant() });
export const dismissSystemAlert = (alertType: string) => call('dismiss_system_alert', { tenantId: tenant(), alertType });
export const undismissAllSystemAlerts = () => call('undismiss_all_system_alerts', { tenantId: tenant() });
export const getTenantSettings = () => call('get_tenant_settings', { tenantId: tenant() });
export const updateTenantSettings = (data: T.TenantSettingsUpdate) => call('update_tenant_settings', { tenantId: tenant(), data });
export const saveVavaraziLogo = (base64Data: string) => call('save_vavarazi_logo', { tenantId: tenant(), base64Data });
export const getVavaraziLogo = () => call('get_vavarazi_logo', { tenantId: tenant() });
export const getBranchesFull = () => call('get_branches_full', { tenantId: tenant() });
export const createBranch = (data: T.BranchData) => call('create_branch', { tenantId: tenant(), data });
export const updateBranch = (branchId: string, data: T.BranchData) => call('update_branch', { tenantId: tenant(), branchId, data });
export const toggleBranchActive = (branchId: string) => call('toggle_branch_active', { tenantId: tenant(), branchId });
export const getNotificationSettings = () => call('get_notification_settings', { tenantId: tenant() });
export const updateNotificationSetting = (data: T.NotificationSettingUpdate) => call('update_notification_setting', { tenantId: tenant(), data });
export const writeAuditLog = (userId: string, entry: T.AuditLogEntry) => call('write_audit_log', { tenantId: tenant(), userId, entry });
export const getAuditLog = (entityType?: string, entityId?: string, userId?: string, limit?: number) =>
  call('get_audit_log', {
    tenantId: tenant(),
    entityType: nullWhenEmpty(entityType),
    entityId: nullWhenEmpty(entityId),
    userId: nullWhenEmpty(userId),
    limit: limit ?? 100,
  });
export const checkForUpdate = () => call('check_for_update', {});
export const installUpdate = () => call('install_update', {});

// ---- backups --------------------------------------------------------------------------------------
export const createBackup = (userId: string) => call('create_backup', { tenantId: tenant(), userId });
export const getBackupHistory = (limit?: number) => call('get_backup_history', { tenantId: tenant(), limit: limit ?? 20 });
export const getAutoBackupStatus = () => call('get_auto_backup_status', { tenantId: tenant() });
export const getCloudConfig = () => call('get_cloud_config', { tenantId: tenant() });
export const uploadBackupToCloud = (userId: string) => call('upload_backup_to_cloud', { tenantId: tenant(), userId });
export const getCloudBackups = () => call('get_cloud_backups', { tenantId: tenant() });
export const deleteCloudBackup = (remoteId: string) => call('delete_cloud_backup', { tenantId: tenant(), remoteId });
export const restoreFromCloud = (remoteId: string, confirm?: boolean, stagedFilePath?: string) =>
  call('restore_from_cloud', { tenantId: tenant(), remoteId, confirm: confirm ?? false, stagedFilePath: nullWhenEmpty(stagedFilePath) });
export const restoreFromLocal = (backupId: string, confirm?: boolean) =>
  call('restore_from_local', { tenantId: tenant(), backupId, confirm: confirm ?? false });

// ---- cloud sync -----------------------------------------------------------------------------------
export const getSyncConfig = () => call('get_sync_config', {});
export const saveSyncConfig = (data: T.SyncEndpointConfigUpdate) => call('save_sync_config', { data });
export const fetchCloudConfig = () => call('fetch_cloud_config', {});
export const getCloudRemoteConfigCached = () => call('get_cloud_remote_config_cached', {});
export const syncAllTablesNow = (branchId?: string | null) => call('sync_all_tables_now', { tenantId: tenant(), branchId: nullWhenMissing(branchId) });
export const getCloudSyncStatus = () => call('get_cloud_sync_status', { tenantId: tenant() });
export const pullAllTables = (endpoint: string, syncToken: string) => call('pull_all_tables', { endpoint, syncToken });

// ---- pharmacy switching (the switcher hides itself while the back end offers none of these) ------
// Outside the generated table, so their answers are read here: an entry without its tenant and
// name is no entry.
export interface PharmacyEntry {
  tenant_id: string;
  name: string;
  name_ar?: string | null;
  is_active?: boolean;
  is_default?: boolean;
}
function pharmacyEntry(v: unknown): PharmacyEntry | null {
  if (typeof v !== 'object' || v === null) return null;
  const [tenant_id, name, name_ar] = [Reflect.get(v, 'tenant_id'), Reflect.get(v, 'name'), Reflect.get(v, 'name_ar')];
  if (typeof tenant_id !== 'string' || typeof name !== 'string') return null;
  return {
    tenant_id,
    name,
    name_ar: typeof name_ar === 'string' ? name_ar : null,
    is_active: Reflect.get(v, 'is_active') === true,
    is_default: Reflect.get(v, 'is_default') === true,
  };
}
function pharmacyList(v: unknown): PharmacyEntry[] {
  return Array.isArray(v) ? v.map(pharmacyEntry).filter((e) => e !== null) : [];
}
export const listPharmacies = () => invokeUnlisted('list_pharmacies').then(pharmacyList);
export const getActiveVavarazi = () => invokeUnlisted('get_active_vavarazi').then(pharmacyEntry);
export const switchVavarazi = (tenantId: string) => invokeUnlisted('switch_vavarazi', { tenantId });
