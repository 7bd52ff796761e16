// One function per back-end command. Each fills the argument object of its command, keys in the
// order the command lists them, and returns the command's promise unchanged: no time-out, retry or
// logging here, and nothing is caught. `tenantId` is always the current tenant; where the layer owns
// the branch, `branchId` is the current branch.
import type * as T from './commands.gen';
import type { Commands } from './commands.gen';
import { invoke, invokeUnlisted } from './invoke';
import { currentBranchId, currentTenantId } from './scope';

// `key?`: empty text, 0, false or missing all travel as null.
function opt<T>(v: T | null | undefined): T | null {
  return v === undefined || v === null || (v as unknown) === '' || (v as unknown) === 0 || (v as unknown) === false ? null : v;
}
// `key??`: only a missing value travels as null; '' / 0 / false are sent as given.
function opt2<T>(v: T | null | undefined): T | null {
  return v === undefined ? null : v;
}

const call = <K extends keyof Commands>(name: K, args: Commands[K]['args']) => invoke(name, args);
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
  call('get_products', { tenantId: tenant(), search: opt(search), category: opt(category), isActive: opt2(isActive) });
export const createProduct = (data: T.ProductData) => call('create_product', { tenantId: tenant(), data });
export const updateProduct = (productId: string, data: T.ProductData) => call('update_product', { tenantId: tenant(), productId, data });
export const importProducts = (rows: T.ProductImportRowData[], updateExisting: boolean, userId?: string | null) =>
  call('import_products', { tenantId: tenant(), data: { rows, update_existing: updateExisting, user_id: opt(userId) } });
export const toggleProductActive = (productId: string) => call('toggle_product_active', { tenantId: tenant(), productId });
export const getProductCategories = () => call('get_product_categories', { tenantId: tenant() });
export const getProductSubstitutes = (productId: string) => call('get_product_substitutes', { tenantId: tenant(), productId });
export const addProductSubstitute = (productId: string, substituteId: string, notes?: string) =>
  call('add_product_substitute', { tenantId: tenant(), productId, substituteId, notes: opt(notes) });
export const removeProductSubstitute = (productId: string, substituteId: string) =>
  call('remove_product_substitute', { tenantId: tenant(), productId, substituteId });
export const saveProductImage = (productId: string, base64Data: string) => call('save_product_image', { tenantId: tenant(), productId, base64Data });
export const getProductImage = (productId: string) => call('get_product_image', { tenantId: tenant(), productId });
export const deleteProductImage = (productId: string) => call('delete_product_image', { tenantId: tenant(), productId });
export const getUnitMeasures = (activeOnly?: boolean | null) => call('get_unit_measures', { tenantId: tenant(), activeOnly: opt2(activeOnly) });
export const createUnitMeasure = (data: T.UnitMeasureData) => call('create_unit_measure', { tenantId: tenant(), data });
export const updateUnitMeasure = (unitId: string, data: T.UnitMeasureData) => call('update_unit_measure', { tenantId: tenant(), unitId, data });
export const deleteUnitMeasure = (unitId: string) => call('delete_unit_measure', { tenantId: tenant(), unitId });
export const getPaymentMethods = (activeOnly?: boolean | null) => call('get_payment_methods', { tenantId: tenant(), activeOnly: opt2(activeOnly) });

// ---- money accounts and expenses ------------------------------------------------------------------
export const getExpenseCategories = () => call('get_expense_categories', { tenantId: tenant() });
export const createExpenseCategory = (data: T.ExpenseCategoryData) => call('create_expense_category', { tenantId: tenant(), data });
export const getExpenses = (categoryId?: string, dateFrom?: string, dateTo?: string, paymentMethod?: string) =>
  call('get_expenses', {
    tenantId: tenant(),
    branchId: branch(),
    categoryId: opt(categoryId),
    dateFrom: opt(dateFrom),
    dateTo: opt(dateTo),
    paymentMethod: opt(paymentMethod),
  });
export const createExpense = (userId: string, data: T.ExpenseData) => call('create_expense', { tenantId: tenant(), branchId: branch(), userId, data });
export const updateExpense = (expenseId: string, userId: string, data: T.ExpenseData) =>
  call('update_expense', { tenantId: tenant(), expenseId, userId, data });
export const deleteExpense = (expenseId: string, userId: string) => call('delete_expense', { tenantId: tenant(), expenseId, userId });
export const getExpenseSummary = (dateFrom?: string, dateTo?: string) =>
  call('get_expense_summary', { tenantId: tenant(), branchId: branch(), dateFrom: opt(dateFrom), dateTo: opt(dateTo) });
export const getExpenseTemplates = () => call('get_expense_templates', { tenantId: tenant() });
export const createExpenseTemplate = (data: T.ExpenseTemplateData) => call('create_expense_template', { tenantId: tenant(), data });
export const deleteExpenseTemplate = (templateId: string) => call('delete_expense_template', { tenantId: tenant(), templateId });
export const getAllAccounts = (branchId: string) => call('get_all_accounts', { tenantId: tenant(), branchId });
export const createAccount = (branchId: string, userId: string, data: T.AccountData) => call('create_account', { tenantId: tenant(), branchId, userId, data });
export const updateAccount = (userId: string, accountId: string, data: T.UpdateAccountData) =>
  call('update_account', { tenantId: tenant(), userId, accountId, data });
export const getAccountLedger = (accountId: string, dateFrom?: string, dateTo?: string) =>
  call('get_account_ledger', { tenantId: tenant(), accountId, dateFrom: opt(dateFrom), dateTo: opt(dateTo) });
export const getAccountsSummary = (branchId: string) => call('get_accounts_summary', { tenantId: tenant(), branchId });
export const getTransferFeePreview = (fromAccountId: string, toAccountId: string, amount: number) =>
  call('get_transfer_fee_preview', { tenantId: tenant(), fromAccountId, toAccountId, amount });
export const manualTransfer = (userId: string, data: T.TransferData) => call('manual_transfer', { tenantId: tenant(), userId, data });

// ---- customers and suppliers ----------------------------------------------------------------------
export const getCustomers = (search?: string, isActive?: boolean | null, hasBalance?: boolean | null) =>
  call('get_customers', { tenantId: tenant(), search: opt(search), isActive: opt2(isActive), hasBalance: opt2(hasBalance) });
export const getCustomer = (customerId: string) => call('get_customer', { tenantId: tenant(), customerId });
export const createCustomer = (data: T.CustomerData) => call('create_customer', { tenantId: tenant(), data });
export const toggleCustomerActive = (customerId: string) => call('toggle_customer_active', { tenantId: tenant(), customerId });
export const recordCustomerPayment = (customerId: string, userId: string, data: T.CustomerPaymentData) =>
  call('record_customer_payment', { tenantId: tenant(), customerId, userId, data });
export const getCustomerStatement = (customerId: string, dateFrom?: string, dateTo?: string) =>
  call('get_customer_statement', { tenantId: tenant(), customerId, dateFrom: opt(dateFrom), dateTo: opt(dateTo) });
export const getSuppliersFull = (search?: string, isActive?: boolean | null) =>
  call('get_suppliers_full', { tenantId: tenant(), search: opt(search), isActive: opt2(isActive) });
export const getSupplier = (supplierId: string) => call('get_supplier', { tenantId: tenant(), supplierId });
export const toggleSupplierActive = (supplierId: string) => call('toggle_supplier_active', { tenantId: tenant(), supplierId });
export const recordSupplierPayment = (supplierId: string, userId: string, data: T.SupplierPaymentData) =>
  call('record_supplier_payment', { tenantId: tenant(), supplierId, userId, data });
export const getSupplierStatement = (supplierId: string, dateFrom?: string, dateTo?: string) =>
  call('get_supplier_statement', { tenantId: tenant(), supplierId, dateFrom: opt(dateFrom), dateTo: opt(dateTo) });

// ---- warehouse and stock --------------------------------------------------------------------------
export const getStorageLocations = (branchId: string) => call('get_storage_locations', { tenantId: tenant(), branchId });
export const getLocationBatches = (locationId: string) => call('get_location_batches', { tenantId: tenant(), locationId });
export interface MovementFilter {
  productId?: string;
  movementType?: string;
  dateFrom?: string;
  dateTo?: string;
  limit?: number;
}
export const getStockMovements = (branchId: string, f: MovementFilter = {}) =>
  call('get_stock_movements', {
    tenantId: tenant(),
    branchId,
    productId: opt(f.productId),
    movementType: opt(f.movementType),
    dateFrom: opt(f.dateFrom),
    dateTo: opt(f.dateTo),
    limit: opt(f.limit),
  });
export const getSupplierReturns = (supplierId?: string) => call('get_supplier_returns', { tenantId: tenant(), supplierId: opt(supplierId) });
export const createSupplierReturn = (branchId: string, userId: string, data: T.SupplierReturnCreateData) =>
  call('create_supplier_return', { tenantId: tenant(), branchId, userId, data });
export const confirmSupplierReturn = (returnId: string, userId: string) => call('confirm_supplier_return', { tenantId: tenant(), returnId, userId });
export const getInvoiceBatches = (invoiceId: string) => call('get_invoice_batches', { tenantId: tenant(), invoiceId });
export const transferStock = (branchId: string, userId: string, productId: string, fromLocationId: string, toLocationId: string, quantity: number) =>
  call('transfer_stock', { tenantId: tenant(), branchId, userId, productId, fromLocationId, toLocationId, quantity });
export const disposeBatch = (branchId: string, userId: string, batchId: string, quantity: number, reason?: string | null) =>
  call('dispose_batch', { tenantId: tenant(), branchId, userId, batchId, quantity, reason: opt2(reason) });
export const recallBatch = (branchId: string, userId: string, batchNumber: string, reason?: string | null) =>
  call('recall_batch', { tenantId: tenant(), branchId, userId, batchNumber, reason: opt2(reason) });
export const getLowStockProducts = (branchId: string) => call('get_low_stock_products', { tenantId: tenant(), branchId });

// ---- purchasing -----------------------------------------------------------------------------------
export const getSuppliers = (search?: string) => call('get_suppliers', { tenantId: tenant(), search: opt(search) });
export const createSupplier = (data: T.PurchaseSupplierData) => call('create_supplier', { tenantId: tenant(), data });
export interface PurchaseFilter {
  supplierId?: string;
  status?: string;
  dateFrom?: string;
  dateTo?: string;
}
export const getPurchaseInvoices = (branchId: string, filter: PurchaseFilter = {}) =>
  call('get_purchase_invoices', {
    tenantId: tenant(),
    branchId,
    supplierId: opt(filter.supplierId),
    status: opt(filter.status),
    dateFrom: opt(filter.dateFrom),
    dateTo: opt(filter.dateTo),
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
  call('close_session', { tenantId: tenant(), sessionId, actualCash, notes: opt(notes) });
export const getSessionHistory = (branchId: string, cashierId?: string, dateFrom?: string, dateTo?: string) =>
  call('get_session_history', { tenantId: tenant(), branchId, cashierId: opt(cashierId), dateFrom: opt(dateFrom), dateTo: opt(dateTo) });
export const searchProductsPos = (branchId: string, query: string) => call('search_products_pos', { tenantId: tenant(), branchId, query });
export const getPosSubstitutes = (branchId: string, productId: string) => call('get_pos_substitutes', { tenantId: tenant(), branchId, productId });

export interface SaleInput {
  branchId: string;
  sessionId: string;
  cashierId: string;
  paymentMethod: string;
  paymentMethodId?: string | null;
  amountPaid: number;
  items: T.SaleItemInput[];
  customerId?: string | null;
  discount?: number | null;
  taxPercent?: number | null;
  pharmacistOverrideBy?: string | null;
  notes?: string | null;
  splitPayments?: T.SalePaymentInput[] | null;
}
export const createSale = (s: SaleInput) =>
  call('create_sale', {
    tenantId: tenant(),
    branchId: s.branchId,
    sessionId: s.sessionId,
    cashierId: s.cashierId,
    paymentMethod: s.paymentMethod,
    paymentMethodId: opt(s.paymentMethodId),
    amountPaid: s.amountPaid,
    items: s.items,
    customerId: opt(s.customerId),
    discount: opt2(s.discount),
    taxPercent: opt2(s.taxPercent),
    pharmacistOverrideBy: opt2(s.pharmacistOverrideBy),
    notes: opt2(s.notes),
    splitPayments: opt2(s.splitPayments),
  });
export const getSaleDetail = (saleId: string) => call('get_sale_detail', { tenantId: tenant(), saleId });
export const getSaleByNumber = (saleNumber: string) => call('get_sale_by_number', { tenantId: tenant(), saleNumber });

export interface ReturnInput {
  saleId: string;
  sessionId?: string | null;
  returnType: string;
  refundMethod: string;
  reason?: string | null;
  items: T.ReturnItemInput[];
}
export const createReturn = (r: ReturnInput, createdBy: string) =>
  call('create_return', {
    tenantId: tenant(),
    branchId: branch(),
    saleId: r.saleId,
    sessionId: opt(r.sessionId),
    returnType: r.returnType,
    refundMethod: r.refundMethod,
    reason: opt(r.reason),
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
  call('void_sale', { tenantId: tenant(), saleId, cashierId, voidReason: opt2(voidReason) });
export const getInvoiceSales = (branchId: string, customerId?: string, paymentStatus?: string, dateFrom?: string, dateTo?: string) =>
  call('get_invoice_sales', {
    tenantId: tenant(),
    branchId,
    customerId: opt(customerId),
    paymentStatus: opt(paymentStatus),
    dateFrom: opt(dateFrom),
    dateTo: opt(dateTo),
  });

export interface InvoiceSaleInput {
  customerId?: string | null;
  paymentMethod: string;
  amountPaid: number;
  accountId: string;
  discount: number;
  taxAmount?: number;
  notes?: string | null;
  items: T.SaleItemInput[];
}
export const createInvoiceSale = (branchId: string, cashierId: string, s: InvoiceSaleInput) =>
  call('create_invoice_sale', {
    tenantId: tenant(),
    branchId,
    cashierId,
    customerId: opt(s.customerId),
    paymentMethod: s.paymentMethod,
    amountPaid: s.amountPaid,
    accountId: s.accountId,
    discount: s.discount,
    taxAmount: s.taxAmount ?? 0,
    notes: opt(s.notes),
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
  call('get_tax_report', { tenantId: tenant(), branchId, dateFrom: opt(dateFrom), dateTo: opt(dateTo) });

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
export interface AuditEntry {
  action: string;
  entity_type: string;
  entity_id: string;
  changes_json: string | null;
}
export const writeAuditLog = (userId: string, entry: AuditEntry) => call('write_audit_log', { tenantId: tenant(), userId, entry });
export const getAuditLog = (entityType?: string, entityId?: string, userId?: string, limit?: number) =>
  call('get_audit_log', { tenantId: tenant(), entityType: opt(entityType), entityId: opt(entityId), userId: opt(userId), limit: limit ?? 100 });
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
  call('restore_from_cloud', { tenantId: tenant(), remoteId, confirm: confirm ?? false, stagedFilePath: opt(stagedFilePath) });
export const restoreFromLocal = (backupId: string, confirm?: boolean) =>
  call('restore_from_local', { tenantId: tenant(), backupId, confirm: confirm ?? false });

// ---- cloud sync -----------------------------------------------------------------------------------
export const getSyncConfig = () => call('get_sync_config', {});
export const saveSyncConfig = (data: T.SyncEndpointConfigUpdate) => call('save_sync_config', { data });
export const fetchCloudConfig = () => call('fetch_cloud_config', {});
export const getCloudRemoteConfigCached = () => call('get_cloud_remote_config_cached', {});
export const syncAllTablesNow = (branchId?: string | null) => call('sync_all_tables_now', { tenantId: tenant(), branchId: opt2(branchId) });
export const getCloudSyncStatus = () => call('get_cloud_sync_status', { tenantId: tenant() });
export const pullAllTables = (endpoint: string, syncToken: string) => call('pull_all_tables', { endpoint, syncToken });

// ---- pharmacy switching (the switcher hides itself while the back end offers none of these) ------
export const listPharmacies = () => invokeUnlisted('list_pharmacies');
export const getActiveVavarazi = () => invokeUnlisted('get_active_vavarazi');
export const switchVavarazi = (tenantId: string) => invokeUnlisted('switch_vavarazi', { tenantId });
