/*
 * Resolves a command's exact name to an index in one compile-time table, and uses that index to
 * pick the handler a module registered for it. The module groups are joined into a single array,
 * and a second index orders it by name length so that a lookup compares few names. The registry
 * collects wrappers into slots that run parallel to the table, and the dispatcher takes it over
 * and runs a wrapper either on the caller's thread or on the task runtime. Separate name lists
 * choose the lane a command is queued in. Static assertions tie the table, the count and the lists
 * together, so an inconsistent edit stops the build.
 */
#include "frame/dispatcher.h"

#include <algorithm>
#include <future>
#include <memory>

namespace vz::cmd {

namespace {

// The command table, one group of names per module folder, in table order.
// Users, sign-in and permissions
constexpr auto kUsers = std::to_array<std::string_view>({
    "login",
    "get_current_user",
    "check_permission",
    "clear_auth_session",
    "reset_admin_password",
    "create_user",
    "update_user",
    "get_users",
    "get_roles",
    "get_branches",
});
// Products and catalogue
constexpr auto kCatalogue = std::to_array<std::string_view>({
    "get_products",           "get_product",
    "get_product_categories", "get_product_substitutes",
    "add_product_substitute", "remove_product_substitute",
    "create_product",         "update_product",
    "toggle_product_active",  "import_products",
    "save_product_image",     "get_product_image",
    "delete_product_image",   "get_unit_measures",
    "create_unit_measure",    "update_unit_measure",
    "delete_unit_measure",    "get_payment_methods",
    "create_payment_method",  "update_payment_method",
    "delete_payment_method",
});
// Money accounts and expenses
constexpr auto kMoney = std::to_array<std::string_view>({
    "create_account",
    "create_expense",
    "create_expense_category",
    "create_expense_template",
    "delete_expense",
    "delete_expense_template",
    "get_account_ledger",
    "get_accounts_summary",
    "get_all_accounts",
    "get_expense_categories",
    "get_expense_summary",
    "get_expense_templates",
    "get_expenses",
    "get_transfer_fee_preview",
    "manual_transfer",
    "update_account",
    "update_expense",
});
// Customers and suppliers
constexpr auto kParties = std::to_array<std::string_view>({
    "create_customer",
    "create_supplier_full",
    "get_customer",
    "get_customer_statement",
    "get_customers",
    "get_supplier",
    "get_supplier_statement",
    "get_suppliers_full",
    "record_customer_payment",
    "record_supplier_payment",
    "toggle_customer_active",
    "toggle_supplier_active",
    "update_customer",
    "update_supplier_full",
});
// Warehouse and stock
constexpr auto kStock = std::to_array<std::string_view>({
    "cancel_stock_take",
    "confirm_stock_take",
    "confirm_supplier_return",
    "create_storage_location",
    "create_supplier_return",
    "dispose_batch",
    "get_invoice_batches",
    "get_location_batches",
    "get_low_stock_products",
    "get_stock_movements",
    "get_stock_take_items",
    "get_stock_takes",
    "get_storage_locations",
    "get_supplier_returns",
    "recall_batch",
    "start_stock_take",
    "toggle_storage_location_active",
    "transfer_stock",
    "update_stock_take_item",
    "update_storage_location",
});
// Purchasing
constexpr auto kPurchasing = std::to_array<std::string_view>({
    "cancel_purchase",
    "confirm_purchase_with_payment",
    "create_payment_schedule",
    "create_purchase_draft",
    "create_purchase_return",
    "create_supplier",
    "delete_payment_schedule",
    "delete_purchase_draft",
    "get_batch_sales",
    "get_payment_schedules",
    "get_purchase_invoice",
    "get_purchase_invoices",
    "get_suppliers",
    "mark_schedule_paid",
    "return_purchase_to_draft",
    "update_purchase_invoice",
    "update_supplier",
});
// Point of sale
constexpr auto kPos = std::to_array<std::string_view>({
    "clear_pos_workspace_state",
    "close_session",
    "create_invoice_sale",
    "create_return",
    "create_sale",
    "get_accounts",
    "get_active_session",
    "get_invoice_sales",
    "get_pos_substitutes",
    "get_sale_by_number",
    "get_sale_detail",
    "get_session_history",
    "get_session_product_summary",
    "get_session_returns",
    "get_session_sales",
    "load_pos_workspace_state",
    "open_session",
    "save_pos_workspace_state",
    "search_products_pos",
    "void_sale",
});
// Reports
constexpr auto kReports = std::to_array<std::string_view>({
    "get_balance_sheet_summary",
    "get_customer_credit_report",
    "get_dashboard_stats",
    "get_expiry_report",
    "get_inventory_report",
    "get_profit_loss_report",
    "get_sales_report",
    "get_supplier_aging_report",
    "get_tax_report",
});
// Fixed assets
constexpr auto kAssets = std::to_array<std::string_view>({
    "create_asset",
    "create_asset_category",
    "dispose_asset",
    "get_asset_categories",
    "get_assets",
    "get_assets_summary",
    "get_depreciation_entries",
    "run_depreciation",
    "update_asset",
});
// Settings, notifications, onboarding and updates
constexpr auto kSettings = std::to_array<std::string_view>({
    "check_for_update",       "check_onboarding",
    "check_pending_update",   "complete_onboarding",
    "create_branch",          "dismiss_system_alert",
    "get_audit_log",          "get_branches_full",
    "get_db_tenant_id",       "get_notification_settings",
    "get_notifications",      "get_vavarazi_logo",
    "get_system_alerts",      "get_tenant_settings",
    "install_update",         "mark_all_notifications_read",
    "mark_notification_read", "save_vavarazi_logo",
    "toggle_branch_active",   "undismiss_all_system_alerts",
    "update_branch",          "update_notification_setting",
    "update_tenant_settings", "write_audit_log",
});
// Backups
constexpr auto kBackups = std::to_array<std::string_view>({
    "create_backup",
    "delete_cloud_backup",
    "get_auto_backup_status",
    "get_backup_history",
    "get_cloud_backups",
    "get_cloud_config",
    "restore_from_cloud",
    "restore_from_local",
    "save_cloud_config",
    "upload_backup_to_cloud",
});
// Cloud sync
constexpr auto kSync = std::to_array<std::string_view>({
    "enqueue_cloud_sync_event",
    "fetch_cloud_config",
    "get_cloud_remote_config_cached",
    "get_cloud_sync_status",
    "get_sync_config",
    "get_sync_status",
    "list_cloud_sync_outbox",
    "pull_all_tables",
    "queue_owner_read_model_snapshot",
    "run_cloud_sync_cycle",
    "run_cloud_sync_export",
    "save_sync_config",
    "sync_all_tables_now",
    "sync_table_snapshot",
    "sync_tables_batch",
});

// The groups one after another: the table the dispatcher looks names up in.
template <std::size_t... N>
constexpr auto joined(const std::array<std::string_view, N>&... groups) {
  // The size is the sum of the group sizes, so adding a name to a group lengthens the table with
  // no other edit here.
  std::array<std::string_view, (N + ...)> all{};
  // The next free position. The comma fold runs left to right, so kUsers fills 0 to 9, at becomes
  // 10, kCatalogue fills 10 to 30 and kMoney starts at 31.
  std::size_t at = 0;
  ((std::copy(groups.begin(), groups.end(), all.begin() + at), at += N), ...);
  return all;
}

// The argument order fixes each command's index, and kCommandGroupSizes must list the groups in
// the same order.
constexpr auto kNames = joined(kUsers, kCatalogue, kMoney, kParties, kStock, kPurchasing, kPos, kReports, kAssets,
                               kSettings, kBackups, kSync);
// The header's count sizes the exported array and the registry's slots, so it has to change
// together with the groups.
static_assert(kNames.size() == kCommandCount, "kCommandCount is the number of names in the table");

// Both bounds are inclusive. kMaxName also sizes LengthIndex::start, and names_valid() stops the
// build if a table name falls outside the range.
constexpr std::size_t kMinName = 5;
constexpr std::size_t kMaxName = 31;

// Indices of kNames grouped by name length, and where each length's group starts.
struct LengthIndex {
  // Positions in kNames, sorted by name length and, within one length, in table order.
  std::array<std::uint16_t, kCommandCount> order{};
  // The names of length n are order[start[n]] up to, but not including, order[start[n + 1]]. The
  // array has kMaxName + 2 entries so that start[n + 1] exists for n = 31 too.
  std::array<std::uint16_t, kMaxName + 2> start{};
};

// A counting pass per length: for each length it notes where the group begins, then appends the
// index of every name that long. "login" is the only name of 5 bytes and none has 6 to 8, so
// start[5] is 0, start[6] to start[9] are 1, and order[0] is 0.
constexpr LengthIndex make_length_index() {
  LengthIndex ix;
  std::size_t k = 0;
  for (std::size_t len = 0; len <= kMaxName; ++len) {
    // Written before the inner loop, so a length that no name has gets the same start as the next
    // length, which makes its range empty.
    ix.start[len] = static_cast<std::uint16_t>(k);
    for (std::size_t i = 0; i < kCommandCount; ++i)
      if (kNames[i].size() == len) ix.order[k++] = static_cast<std::uint16_t>(i);
  }
  // Closes the last group. Without it the range for 31-byte names would end at 0 and those names
  // would never be found.
  ix.start[kMaxName + 1] = static_cast<std::uint16_t>(k);
  return ix;
}

constexpr LengthIndex kByLength = make_length_index();

// Checks what find_command relies on. With a repeated name the lookup would stop at the lower
// index, and the slot of the other could never be reached.
constexpr bool names_valid() {
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    if (kNames[i].size() < kMinName || kNames[i].size() > kMaxName) return false;
    for (std::size_t j = i + 1; j < kCommandCount; ++j)
      if (kNames[i] == kNames[j]) return false;
  }
  // The final start is the number of indices placed, so equality means that no name was left out
  // of the length index.
  return kByLength.start[kMaxName + 1] == kCommandCount;
}
static_assert(names_valid(), "command names must be distinct and 5 to 31 bytes long");

// The three update commands wait on the network; login waits on Argon2 (tens of milliseconds,
// and a guessing flood would otherwise stall every other command behind it).
constexpr std::array<std::string_view, 4> kAsync = {"check_for_update", "install_update", "check_pending_update",
                                                    "login"};

// The commands that only read, run beside the writer on read connections. Left out on purpose:
// load_pos_workspace_state and get_notification_settings (they write default rows), and every
// command that calls a server (the remote lane).
constexpr auto kReads = std::to_array<std::string_view>({
    "get_users",
    // catalogue
    "get_products",
    "get_product_categories",
    "get_product_substitutes",
    "get_product_image",
    // money
    "get_account_ledger",
    "get_accounts_summary",
    "get_all_accounts",
    "get_expense_categories",
    "get_expense_summary",
    "get_expense_templates",
    "get_expenses",
    "get_transfer_fee_preview",
    // parties
    "get_customer",
    "get_customer_statement",
    "get_customers",
    "get_supplier",
    "get_supplier_statement",
    "get_suppliers_full",
    // stock
    "get_invoice_batches",
    "get_location_batches",
    "get_low_stock_products",
    "get_stock_movements",
    "get_stock_take_items",
    "get_stock_takes",
    "get_storage_locations",
    "get_supplier_returns",
    // purchasing
    "get_batch_sales",
    "get_payment_schedules",
    "get_purchase_invoice",
    "get_purchase_invoices",
    "get_suppliers",
    // pos
    "get_invoice_sales",
    "get_sale_detail",
    "get_session_history",
    "get_session_product_summary",
    "get_session_returns",
    "get_session_sales",
    // reports
    "get_balance_sheet_summary",
    "get_customer_credit_report",
    "get_dashboard_stats",
    "get_expiry_report",
    "get_inventory_report",
    "get_profit_loss_report",
    "get_sales_report",
    "get_supplier_aging_report",
    "get_tax_report",
    // assets
    "get_asset_categories",
    "get_assets",
    "get_assets_summary",
    "get_depreciation_entries",
    // settings
    "get_audit_log",
    "get_branches_full",
    "get_notifications",
    "get_system_alerts",
    // backups
    "get_backup_history",
    "get_cloud_config",
    // sync
    "get_cloud_sync_status",
    "list_cloud_sync_outbox",
});

// The reads a till or a screen waits on that touch a few rows: the quick lane, which reports never
// fill. A list that can grow with the pharmacy (sales, stock, ledgers) stays in kReads.
constexpr auto kQuick = std::to_array<std::string_view>({
    // users
    "get_current_user",
    "check_permission",
    "get_roles",
    "get_branches",
    // catalogue
    "get_product",
    "get_unit_measures",
    "get_payment_methods",
    // pos
    "get_accounts",
    "get_active_session",
    "get_pos_substitutes",
    "get_sale_by_number",
    "search_products_pos",
    // settings
    "check_onboarding",
    "get_db_tenant_id",
    "get_tenant_settings",
    "get_vavarazi_logo",
    // backups
    "get_auto_backup_status",
    // sync
    "get_cloud_remote_config_cached",
});

// The commands that call a server, or copy the whole file, and so may take long: each takes the
// Database lock only around its own reads and writes, never across the call.
constexpr auto kRemote = std::to_array<std::string_view>({
    "create_backup",
    "get_cloud_backups",
    "upload_backup_to_cloud",
    "delete_cloud_backup",
    "restore_from_cloud",
    "restore_from_local",
    "fetch_cloud_config",
    "get_sync_config",
    "get_sync_status",
    "pull_all_tables",
    "queue_owner_read_model_snapshot",
    "run_cloud_sync_cycle",
    "run_cloud_sync_export",
    "sync_all_tables_now",
    "sync_table_snapshot",
    "sync_tables_batch",
});

// A linear scan over exact names, used both in the compile-time checks and at run time by
// command_lane.
template <std::size_t N>
constexpr bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// True when each name is in the command table and is not asynchronous. A misspelt entry would
// otherwise match no command, and the intended one would quietly fall to the write lane.
template <std::size_t N>
constexpr bool all_in_table(const std::array<std::string_view, N>& names) {
  for (std::string_view n : names)
    if (!listed(kNames, n) || listed(kAsync, n)) return false;
  return true;
}
static_assert(all_in_table(kReads) && all_in_table(kQuick) && all_in_table(kRemote),
              "a lane lists only synchronous table names");
// command_lane returns at the first list that holds the name, so a name in two lists would run in
// whichever is tested first and the other entry would have no effect.
static_assert(
    [] {
      for (std::string_view n : kReads)
        if (listed(kRemote, n) || listed(kQuick, n)) return false;
      for (std::string_view n : kQuick)
        if (listed(kRemote, n)) return false;
      return true;
    }(),
    "a command runs in one lane");

}  // namespace

// Declared extern in the header, so it is defined outside the unnamed namespace, as a copy of the
// table.
const std::array<std::string_view, kCommandCount> kCommandNames = kNames;
// In the order of the joined() call: a running sum gives each group's first index, such as 10 + 21
// = 31 for kMoney. The assertion on the total does not notice two groups swapped here.
const std::array<std::size_t, kCommandGroupCount> kCommandGroupSizes = {
    kUsers.size(), kCatalogue.size(), kMoney.size(),  kParties.size(),  kStock.size(),   kPurchasing.size(),
    kPos.size(),   kReports.size(),   kAssets.size(), kSettings.size(), kBackups.size(), kSync.size()};

// at() checks the range and throws std::out_of_range for an index past the table.
std::string_view command_name(std::size_t i) { return kNames.at(i); }

// Returns the position that also selects the registry slot. For "logins" the range start[6] to
// start[7] is empty, so nothing is compared; "logic" is compared with "login" alone and refused.
std::optional<std::size_t> find_command(std::string_view name) {
  const std::size_t n = name.size();
  // Has to come before the index is read: a longer name would run past the end of start. An empty
  // name is refused here as well.
  if (n < kMinName || n > kMaxName) return std::nullopt;
  for (std::size_t k = kByLength.start[n]; k < kByLength.start[n + 1]; ++k) {
    const std::size_t i = kByLength.order[k];
    // std::equal gets no end for the table name. That holds because names in this range have
    // exactly n bytes.
    if (std::equal(name.begin(), name.end(), kNames[i].begin())) return i;
  }
  return std::nullopt;
}

bool is_async_command(std::string_view name) { return std::find(kAsync.begin(), kAsync.end(), name) != kAsync.end(); }

// A name in none of the lists gets the write lane, so a new command that nobody has classified
// runs on the writer. The asynchronous commands and unknown names also come out as write, since
// neither can be listed.
Lane command_lane(std::string_view name) {
  if (listed(kReads, name)) return Lane::read;
  if (listed(kQuick, name)) return Lane::quick;
  if (listed(kRemote, name)) return Lane::remote;
  return Lane::write;
}

// Looks at the arguments before the command itself decodes them, because the queue must know
// beforehand whether to hold back the others.
bool restore_excludes(std::string_view name, std::string_view args) {
  if (name != "restore_from_local" && name != "restore_from_cloud") return false;
  // With exceptions turned off, malformed or empty text gives a discarded value, which is not an
  // object, so the answer is false.
  const Json parsed = Json::parse(args, nullptr, false);
  const Json* confirm = parsed.is_object() ? find_last(parsed, "confirm") : nullptr;
  // Only the JSON literal true counts: a missing key, null, 1 or the string "true" all give false.
  return confirm && confirm->is_boolean() && confirm->get<bool>();
}

std::string not_found_text(std::string_view name) { return "Command " + std::string{name} + " not found"; }

// Both vectors get their full size at once, so an index from find_command fits either. An empty
// wrapper marks a command that has no handler yet.
Registry::Registry() : slots_(kCommandCount), describers_(kCommandCount) {}

// Stores the wrapper and its describer at the same index. A bad declaration is noted instead of
// thrown, so registration carries on and finish() reports it afterwards.
void Registry::put(std::string_view name, Wrapper w, CommandDescriber describe) {
  const auto i = find_command(name);
  if (!i) {
    problems_.push_back("command " + std::string{name} + " is not in the command table");
    return;
  }
  // The first declaration keeps the slot, and the later one is dropped along with its describer.
  if (slots_[*i]) {
    problems_.push_back("command " + std::string{name} + " is declared twice");
    return;
  }
  slots_[*i] = std::move(w);
  describers_[*i] = std::move(describe);
}

// Call it after the last put(). It passes on the first problem noted; a table name that nobody
// registered is not a problem here and is answered as not found at dispatch.
Result<void> Registry::finish() const {
  if (!problems_.empty()) return fail(problems_.front());
  return {};
}

// Takes over the registry and the state but only refers to the task runtime, which must therefore
// outlive the dispatcher.
Dispatcher::Dispatcher(Registry registry, State state, TaskRuntime& tasks)
    : registry_(std::move(registry)), state_(std::move(state)), tasks_(tasks) {}

bool Dispatcher::dispatch(std::string_view name, std::string_view args, Responder respond) const {
  return dispatch_in(state_, name, args, std::move(respond));
}

// Changes a copy of the state, so this one command sees the given connection while others keep the
// shared one. The local copy may end before an asynchronous command runs, because the task holds
// its own.
bool Dispatcher::dispatch(std::string_view name, std::string_view args, Responder respond, const Database& db) const {
  State state = state_;
  state.db = db;
  return dispatch_in(state, name, args, std::move(respond));
}

bool Dispatcher::dispatch_in(const State& state, std::string_view name, std::string_view args,
                             Responder respond) const {
  // One lookup gives the index for both the check and the wrapper. On a false return respond has
  // not been called, and the caller has to answer.
  const auto i = find_command(name);
  // A table name without a handler is answered exactly like an unknown name.
  if (!i || !registry_.slots()[*i]) return false;
  // A reference into registry_, which spawned tasks capture as well, so the dispatcher has to stay
  // alive until they have finished.
  const Wrapper& wrapper = registry_.slots()[*i];
  // The task copies the state and the argument text, since the caller's view may be gone by the
  // time it runs.
  if (is_async_command(name)) {
    // The whole wrapper, decoding included, runs on the task runtime.
    tasks_.spawn(
        [&wrapper, st = state, text = std::string{args}, respond = std::move(respond)] { respond(wrapper(text, st)); });
    // Means that the command was accepted; its answer may still be to come.
    return true;
  }
  // Runs on the calling thread, so respond has already returned when dispatch does.
  respond(wrapper(args, state));
  return true;
}

std::optional<Answer> Dispatcher::call(std::string_view name, std::string_view args) const {
  // Shared because std::function needs a callable that can be copied, and a promise can only be
  // moved.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  if (!dispatch(name, args, [promise](Answer a) { promise->set_value(std::move(a)); })) return std::nullopt;
  // Already filled for a synchronous command. For an asynchronous one this blocks the calling
  // thread until the task has answered.
  return future.get();
}

}  // namespace vz::cmd
