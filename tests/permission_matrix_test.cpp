// Which role may run which guarded command. Each row names a command, how to build valid arguments
// for an actor, and the feature keys its guard asks for, in order; modules add their rows here.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "auth_support.h"
#include "net/sync_store.h"
#include "peer_script.h"

namespace vz::test {
namespace {

using ArgsFactory = std::function<Json(TestApp&, const std::string& actor)>;

// One line of the matrix. The arguments come from a factory and not as ready Json, because they
// are built anew for each run against the current app and signed-in account, so a command that
// uses up its target finds a new one the next time. An empty key list means that a session alone
// is enough.
struct Row {
  const char* command;
  ArgsFactory args;
  // Order counts: the tests expect the refusal to name the first key in this list that the account
  // lacks, so swapping two keys changes the expected message.
  std::vector<std::string> keys;
};

// One counter for all stems, never reset while the process runs. Two calls in a row give "row-1"
// and then "batch-2", so an id is unique across tables and also across the tests.
int counter = 0;
std::string fresh_name(const char* stem) { return std::string{stem} + std::to_string(++counter); }

// The username is the caller's choice: create_user passes a new one, while update_user passes the
// name its target already has, so the update does not rename the account.
Json user_data(TestApp& app, const std::string& username) {
  return Json{{"full_name", "Matrix"},     {"username", username},         {"password", "pw123456"},
              {"role_id", "role-cashier"}, {"branch_id", app.branch_id()}, {"is_active", true}};
}

// Takes the arguments by value, so the tenant is set on a copy and the caller's object stays as it
// was. A null Json, which is what fixed({}) holds, turns into an object at this assignment, so
// rows without arguments of their own work too.
Json with_tenant(TestApp& app, Json args) {
  args["tenantId"] = app.tenant_id();
  return args;
}

// Arguments that stay valid however often the row runs.
ArgsFactory fixed(Json args) {
  // The capture is a copy, since the factory lives on in the static table long after the argument
  // is gone. The actor is ignored, so this suits only commands that do not name the user.
  return [args](TestApp& app, const std::string&) { return with_tenant(app, args); };
}

// A new row of `table`, named by its own id. `more_columns` and `more_values` (", col" and ", 'v'")
// fill what the table requires beyond the name.
std::string fresh_row(TestApp& app, const char* table, const std::string& more_columns = "",
                      const std::string& more_values = "") {
  // The same string serves as id and as name, so a table that wants unique names is satisfied as
  // well.
  const std::string id = fresh_name("row-");
  // The two extra fragments belong together: they must add as many values as columns, or the
  // statement fails. With both left empty the row holds just id, tenant and name, and the other
  // columns take the table's defaults.
  exec_sql(app.db(), std::string{"INSERT INTO "} + table + " (id, tenant_id, name" + more_columns + ") VALUES ('" + id +
                         "', '" + app.tenant_id() + "', '" + id + "'" + more_values + ")");
  return id;
}

// The trade name is the same on every call, so create_product counts on repeated names being
// accepted. The minimum price of 400 stays below the sale price of 500.
Json product_data() {
  return Json{{"trade_name", "Matrix product"},
              {"unit_id", "unit-box"},
              {"sale_price", 500},
              {"min_sale_price", 400},
              {"min_stock_level", 0}};
}

// Used for creating and for updating. The name is new each time, and the salvage value of 0 stays
// below the cost of 1000.
Json asset_data(TestApp& app) {
  return Json{{"name", fresh_name("Asset ")},
              {"branch_id", app.branch_id()},
              {"purchase_date", "2026-01-01"},
              {"purchase_cost", 1000},
              {"salvage_value", 0},
              {"useful_life_years", 3},
              {"depreciation_method", "straight_line"}};
}

// Writes only the columns listed and leaves the depreciation settings to the table's defaults.
// Updating and disposing each take an asset of their own, so a disposed one is never handed to a
// later run.
std::string fresh_asset(TestApp& app) {
  const std::string id = fresh_name("asset-");
  exec_sql(app.db(), "INSERT INTO assets (id, tenant_id, branch_id, name, purchase_date, purchase_cost) VALUES ('" +
                         id + "', '" + app.tenant_id() + "', '" + app.branch_id() + "', '" + id +
                         "', '2026-01-01', 1000)");
  return id;
}
// Till rows written directly: a batch to sell from, an open session of the actor, a sale of today.
std::string pos_batch(TestApp& app) {
  // The 1000 units and the far expiry date keep the batch sellable for a run that takes one unit.
  // The unit cost of 0 matches the unit_cost that the sale rows send. It lies on loc-shelf, which
  // transfer_stock relies on as its source.
  const std::string id = fresh_name("batch-");
  exec_sql(app.db(),
           "INSERT INTO batches (id, tenant_id, product_id, location_id, expiry_date, quantity_received, "
           "quantity_current, unit_cost) VALUES ('" +
               id + "', '" + app.tenant_id() + "', 'prod-1', 'loc-shelf', '2099-01-01', 1000, 1000, 0)");
  return id;
}
// The session belongs to the actor, so that account must exist first; run_as adds it before it
// asks for the arguments. No state is written here, so the session is open by the table's default.
std::string pos_session(TestApp& app, const std::string& actor) {
  const std::string id = fresh_name("session-");
  exec_sql(app.db(), "INSERT INTO pos_sessions (id, tenant_id, branch_id, cashier_id, account_id) VALUES ('" + id +
                         "', '" + app.tenant_id() + "', '" + app.branch_id() + "', '" + actor + "', 'acct-main-cash')");
  return id;
}
// A sale of today with one line of 1 unit, for voids and returns.
std::pair<std::string, std::string> pos_sale(TestApp& app, const std::string& actor) {
  // The ids are drawn from left to right, and pos_batch has already inserted its batch by the end
  // of this line, so the sale line further down can refer to it.
  const std::string sale = fresh_name("sale-"), item = fresh_name("item-"), batch = pos_batch(app);
  // The pos_session call runs while this SQL text is being put together, so the session row exists
  // before the sale that points to it is inserted.
  exec_sql(app.db(),
           "INSERT INTO sales (id, tenant_id, branch_id, sale_number, session_id, cashier_id, payment_method) "
           "VALUES ('" +
               sale + "', '" + app.tenant_id() + "', '" + app.branch_id() + "', '" + sale + "', '" +
               pos_session(app, actor) + "', '" + actor + "', 'credit')");
  // Price, cost and subtotal are all 0, so voiding or returning the line moves one unit of stock
  // and no money.
  exec_sql(app.db(),
           "INSERT INTO sale_items (id, tenant_id, sale_id, product_id, batch_id, quantity, unit_price, "
           "unit_cost, subtotal) VALUES ('" +
               item + "', '" + app.tenant_id() + "', '" + sale + "', 'prod-1', '" + batch + "', 1, 0, 0, 0)");
  // Packs two ids into the second string, for example "batch-12|item-11". Generated ids hold only
  // the stem, a dash and digits, so the bar cannot occur inside one; create_return splits at it.
  return {sale, batch + "|" + item};
}

// A purchase invoice of the seeded supplier in the given state, total 100 from one line of prod-1;
// a confirmed one also holds its received batch of 2.
std::string fresh_invoice(TestApp& app, const std::string& status) {
  // The id is also the invoice number and the base for the derived ids: "inv-7" gets the line
  // "inv-7-line" and, when confirmed, the batch "inv-7-batch". Callers rebuild these names instead
  // of having them returned.
  const std::string id = fresh_name("inv-");
  // Tenant and branch are read from the row of user-admin. Without that user the SELECT yields
  // nothing and no invoice is inserted, with no SQL error to show for it.
  exec_sql(app.db(),
           "INSERT INTO supplier_invoices (id, tenant_id, branch_id, supplier_id, invoice_number, invoice_date, "
           "status, subtotal, total, created_by) SELECT '" +
               id + "', tenant_id, branch_id, 'sup-test-1', '" + id + "', '2026-01-01', '" + status +
               "', 100, 100, 'user-admin' FROM users WHERE id = 'user-admin'");
  // The line agrees with the header: 2 units at 50 make the subtotal of 100. It selects from the
  // invoice just written, so it has to come after it.
  exec_sql(app.db(),
           "INSERT INTO supplier_invoice_items (id, tenant_id, invoice_id, product_id, quantity, unit_cost, subtotal) "
           "SELECT '" +
               id + "-line', tenant_id, id, 'prod-1', 2, 50, 100 FROM supplier_invoices WHERE id = '" + id + "'");
  // Only a confirmed invoice has received goods. The batch holds the full 2 units, so nothing has
  // been sold from it when a return or a step back to draft is tried.
  if (status == "confirmed")
    exec_sql(app.db(),
             "INSERT INTO batches (id, tenant_id, product_id, supplier_invoice_id, location_id, quantity_received, "
             "quantity_current, unit_cost) SELECT '" +
                 id + "-batch', tenant_id, 'prod-1', id, 'loc-shelf', 2, 2, 50 FROM supplier_invoices WHERE id = '" +
                 id + "'");
  return id;
}

// Used to create a draft and to overwrite one. The explicit Json::array makes "items" a list with
// one object in it; the inner pairs of key and value become that object's fields.
Json purchase_data() {
  return Json{
      {"supplier_id", "sup-test-1"},
      {"invoice_date", "2026-01-01"},
      {"items", Json::array({{{"product_id", "prod-1"}, {"quantity", 1}, {"unit_cost", 10}, {"sale_price", 0}}})}};
}

// An unpaid instalment of 100 on a confirmed invoice, and the money to pay it.
std::string fresh_schedule(TestApp& app) {
  // The invoice has to be confirmed, and its total of 100 equals the instalment, so one payment
  // settles it.
  const std::string invoice = fresh_invoice(app, "confirmed");
  // The schedule id is the invoice id with "-due" added, the same string that is returned below.
  exec_sql(app.db(), "INSERT INTO supplier_payment_schedules (id, tenant_id, invoice_id, due_date, amount) SELECT '" +
                         invoice + "-due', tenant_id, id, '2026-02-01', 100 FROM supplier_invoices WHERE id = '" +
                         invoice + "'");
  // Each payment takes 100 from this account, so each call puts 100 in first. The balance then
  // covers the payment however many roles and cases have paid before, and whatever other rows did
  // to the till.
  exec_sql(app.db(), "UPDATE accounts SET current_balance = current_balance + 100 WHERE id = 'acct-main-cash'");
  return invoice + "-due";
}

// Warehouse rows written directly: a purchase invoice of the seeded supplier with one received
// batch, a pending supplier return of one unit from it, and a stock take in progress on a new branch.
std::pair<std::string, std::string> wh_invoice_batch(TestApp& app) {
  // Returns the invoice id and the batch id, in that order. The batch number is set to the batch
  // id, so the second value serves both commands that want an id and recall_batch, which wants the
  // number.
  const std::string inv = fresh_name("inv-"), batch = fresh_name("batch-");
  exec_sql(app.db(),
           "INSERT INTO supplier_invoices (id, tenant_id, branch_id, supplier_id, invoice_date, status, "
           "created_by) VALUES ('" +
               inv + "', '" + app.tenant_id() + "', '" + app.branch_id() +
               "', 'sup-test-1', '2026-01-01', 'confirmed', 'user-admin')");
  // The batch points to the invoice above and holds 10 units, enough for a return of 1.
  exec_sql(app.db(),
           "INSERT INTO batches (id, tenant_id, product_id, supplier_invoice_id, location_id, batch_number, "
           "quantity_received, quantity_current, unit_cost) VALUES ('" +
               batch + "', '" + app.tenant_id() + "', 'prod-1', '" + inv + "', 'loc-shelf', '" + batch +
               "', 10, 10, 0)");
  return {inv, batch};
}
// Builds on an invoice and its batch, so the return refers to goods that did come from that
// supplier. Nothing is taken from the batch here: the return is only written down, and its state
// is left to the table's default.
std::string wh_pending_return(TestApp& app) {
  const auto [inv, batch] = wh_invoice_batch(app);
  const std::string ret = fresh_name("ret-");
  exec_sql(app.db(),
           "INSERT INTO supplier_returns (id, tenant_id, supplier_id, invoice_id, branch_id, return_number, "
           "return_date, created_by) VALUES ('" +
               ret + "', '" + app.tenant_id() + "', 'sup-test-1', '" + inv + "', '" + app.branch_id() + "', '" + ret +
               "', '2026-01-01', 'user-admin')");
  // The item needs the return's id, so it is inserted second. It asks for 1 of the batch's 10
  // units at cost 0.
  exec_sql(app.db(),
           "INSERT INTO supplier_return_items (id, tenant_id, supplier_return_id, product_id, batch_id, "
           "quantity, unit_cost, total_price) VALUES ('" +
               fresh_name("reti-") + "', '" + app.tenant_id() + "', '" + ret + "', 'prod-1', '" + batch +
               "', 1, 0, 0)");
  return ret;
}
// Each take gets a branch of its own, so takes left in progress by earlier runs are on other
// branches. fresh_row inserts that branch while the SQL text is built, before the take that refers
// to it. The take starts with no items.
std::string wh_stock_take(TestApp& app) {
  const std::string take = fresh_name("take-");
  exec_sql(app.db(), "INSERT INTO stock_takes (id, tenant_id, branch_id, started_by) VALUES ('" + take + "', '" +
                         app.tenant_id() + "', '" + fresh_row(app, "branches") + "', 'user-admin')");
  return take;
}
// Adds one item to a new take. The expected quantity of 1000 is what pos_batch puts into the
// batch, so the row's count of 3 is a real difference.
std::string wh_stock_take_item(TestApp& app) {
  const std::string take = wh_stock_take(app), item = fresh_name("takei-");
  exec_sql(app.db(),
           "INSERT INTO stock_take_items (id, tenant_id, stock_take_id, product_id, batch_id, "
           "expected_quantity) VALUES ('" +
               item + "', '" + app.tenant_id() + "', '" + take + "', 'prod-1', '" + pos_batch(app) + "', 1000)");
  return item;
}

// The backup rows: the process keys, the owner's sync server as a scripted peer (the cloud target
// of every tenant without its own), and files in the folders restores accept.
void backup_world() {
  // The lambda runs on the first call only and starts one server for the whole process. The
  // pointer is never deleted, so the peer stays up across tests, although each of them has its own
  // app.
  static vz::test::PeerServer* peer = [] {
    nlohmann::json routes = nlohmann::json::array();
    routes.push_back({{"method", "POST"}, {"path", "/v1/backups"}, {"status", 201}});
    // The last part of the path is the remoteId that the delete_cloud_backup row sends, so the two
    // must change together.
    routes.push_back({{"method", "DELETE"}, {"path", "/v1/backups/gone"}});
    auto* p = new PeerServer(nlohmann::json{{"routes", routes}});
    // One key is handed to both setters, once per process. Rows that depend on these keys
    // therefore call backup_world before their command runs.
    crypto::Key32 k{};
    (void)crypto::set_backup_secret(k);
    (void)crypto::set_cloud_config_secret(k);
    return p;
  }();
  // Every call: the outbox rows point the sync store at their own peer.
  net::sync_store().replace({peer->base_url(), "matrix-token"});
}

// A backup file copied from the live database into `folder` under `name`.
std::string backup_file(TestApp& app, const std::filesystem::path& folder, const std::string& name) {
  // SQLite does not create missing folders for VACUUM INTO, so the folder has to be there first.
  std::filesystem::create_directories(folder);
  const auto file = folder / name;
  // Writes a complete database file of the state at this moment; rows inserted afterwards are not
  // in it. SQLite refuses a target file that already has content, so callers must pass a name not
  // used before.
  exec_sql(app.db(), "VACUUM INTO '" + file.string() + "'");
  return file.string();
}

// Backups are named by the second; earlier runs' files would meet the next run's name.
void clear_local_backups(TestApp& app) {
  // With the error code a missing folder gives an empty loop and not an exception, which is the
  // normal case before the first backup. Removal reports into the same code, and a file that
  // cannot be removed is passed over.
  std::error_code ec;
  // The match is on "_backup_" with both underscores, so a restore file such as "backup-41.db" in
  // the same folder is kept.
  for (const auto& e : std::filesystem::directory_iterator(app.data_dir() / "backups", ec))
    if (e.path().filename().string().find("_backup_") != std::string::npos) std::filesystem::remove(e.path(), ec);
}

// The runs need a server to deliver to: one that accepts every event, shared by every row.
ArgsFactory with_sync_peer(Json args) {
  // Starting the peer and choosing it are separate steps: the static server starts once, at the
  // first call, while the store is pointed at it on each call, because backup_world and
  // with_snapshot_peer point the same process-wide store elsewhere.
  return [args](TestApp& app, const std::string&) {
    static PeerServer peer{{{"routes", Json::array({{{"method", "POST"}, {"path", "/v1/events"}, {"status", 204}}})}}};
    net::sync_store().replace({peer.base_url(), ""});
    return with_tenant(app, args);
  };
}

// The snapshot commands need a server that accepts every table: one that answers {} to each.
ArgsFactory with_snapshot_peer(Json args) {
  // This lambda has a static server of its own, apart from the one in with_sync_peer. The store is
  // redirected on each call for the same reason as there.
  return [args](TestApp& app, const std::string&) {
    // The second path ends in "matrix", the table name that the sync_table_snapshot row sends, so
    // renaming the table there means changing the route here.
    static PeerServer peer{
        {{"routes", Json::array({{{"method", "POST"}, {"path", "/v1/sync/batch"}, {"body", "{}"}},
                                 {{"method", "POST"}, {"path", "/v1/sync/matrix"}, {"body", "{}"}}})}}};
    net::sync_store().replace({peer.base_url(), "matrix-token"});
    return with_tenant(app, args);
  };
}

// The table is built once, on first use, but its factories run later, once for each invocation. A
// new row must succeed repeatedly on one database, since a test runs it for several accounts in
// the same app: give a command that uses up its target a fresh one, and use fixed only where a
// repeat does no harm. A factory runs even when the command is then refused, so its setup rows are
// left behind either way.
const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"create_user",
       [](TestApp& app, const std::string& actor) {
         // Built by hand because both ids are needed next to the data. The actor is the signed-in
         // account, and the username is new, so a second permitted role does not meet the first
         // one's user.
         return Json{{"tenantId", app.tenant_id()}, {"actorId", actor}, {"data", user_data(app, fresh_name("m"))}};
       },
       {"settings", "settings.users"}},
      {"update_user",
       [](TestApp& app, const std::string& actor) {
         // The target is a separate account and not the actor, so changing it leaves the session
         // alone. The data gives it the cashier role it already has.
         const std::string target = fresh_name("target-");
         add_user(app, target, target, "role-cashier");
         return Json{
             {"tenantId", app.tenant_id()}, {"actorId", actor}, {"userId", target}, {"data", user_data(app, target)}};
       },
       {"settings", "settings.users"}},

      // catalogue
      {"create_product",
       [](TestApp& app, const std::string&) {
         // Nested braces build an object here: a list whose elements are all pairs starting with a
         // string becomes an object, so this is one field "data" holding the product.
         return with_tenant(app, {{"data", product_data()}});
       },
       {"products.create"}},
      {"import_products",
       [](TestApp& app, const std::string& actor) {
         // update_existing is false, so the imported name has to be new on each run. Unlike in
         // most rows that name the user, the id sits inside "data".
         return with_tenant(app,
                            {{"data",
                              {{"rows", Json::array({{{"trade_name", fresh_name("Imported ")}, {"sale_price", 100}}})},
                               {"update_existing", false},
                               {"user_id", actor}}}});
       },
       {"products.create"}},
      {"update_product",
       [](TestApp& app, const std::string&) {
         // Overwrites the seeded prod-1 with the same values each time, so a repeat changes
         // nothing more. Other rows refer to this product by id and do not depend on its name.
         return with_tenant(app, {{"productId", "prod-1"}, {"data", product_data()}});
       },
       {"products.edit"}},
      {"toggle_product_active", fixed({{"productId", "prod-1"}}), {"products.edit"}},
      {"save_product_image", fixed({{"productId", "prod-1"}, {"base64Data", "AAAA"}}), {"products.edit"}},
      {"delete_product_image", fixed({{"productId", "prod-1"}}), {"products.edit"}},
      {"add_product_substitute", fixed({{"productId", "prod-1"}, {"substituteId", "prod-2"}}), {"products.edit"}},
      {"remove_product_substitute", fixed({{"productId", "prod-1"}, {"substituteId", "prod-2"}}), {"products.edit"}},
      {"create_unit_measure",
       [](TestApp& app, const std::string&) {
         // Creating a unit takes "products.edit" and deleting one takes "products.delete", so the
         // two rows can part ways for a role that holds only one of the keys.
         return with_tenant(app, {{"data", {{"name", fresh_name("Sachet ")}}}});
       },
       {"products.edit"}},
      {"update_unit_measure", fixed({{"unitId", "unit-box"}, {"data", {{"name", "Box"}}}}), {"products.edit"}},
      {"delete_unit_measure",
       [](TestApp& app, const std::string&) {
         // Deletes a unit made for this run. The seeded unit-box must stay, because product_data
         // refers to it.
         return with_tenant(app, {{"unitId", fresh_row(app, "unit_measures")}});
       },
       {"products.delete"}},
      {"create_payment_method",
       [](TestApp& app, const std::string&) {
         return with_tenant(app, {{"data", {{"name", fresh_name("Card ")}, {"method_type", "cash"}}}});
       },
       {"settings"}},
      {"update_payment_method",
       [](TestApp& app, const std::string&) {
         // Changes the seeded method in place and renames it on each run, so nothing else should
         // look it up by name.
         return with_tenant(app, {{"paymentMethodId", "pm-fawry"},
                                  {"data", {{"name", fresh_name("Fawry ")}, {"method_type", "bank_transfer"}}}});
       },
       {"settings"}},
      {"delete_payment_method",
       [](TestApp& app, const std::string&) {
         // This table also requires a method type, hence the extra column and value. A new row per
         // run is needed because the command removes it.
         return with_tenant(app, {{"paymentMethodId", fresh_row(app, "payment_methods", ", method_type", ", 'cash'")}});
       },
       {"settings"}},

      // money
      {"create_account",
       [](TestApp& app, const std::string& actor) {
         return with_tenant(app, {{"branchId", app.branch_id()},
                                  {"userId", actor},
                                  {"data", {{"name", fresh_name("Till ")}, {"account_type", "cash"}}}});
       },
       {"accounts"}},
      {"update_account",
       [](TestApp& app, const std::string& actor) {
         // Works on the bank account, so the cash account that the sale and payment rows use stays
         // untouched.
         return with_tenant(app, {{"userId", actor}, {"accountId", "acct-main-bank"}, {"data", {{"name", "Bank"}}}});
       },
       {"accounts"}},
      {"create_expense_category",
       [](TestApp& app, const std::string&) {
         return with_tenant(app, {{"data", {{"name", fresh_name("Rent ")}, {"color", "#fff"}}}});
       },
       {"expenses"}},
      {"create_expense_template",
       [](TestApp& app, const std::string&) {
         // The template refers to the seeded cash account by id, so that account has to exist in
         // the test database.
         return with_tenant(app, {{"data",
                                   {{"name", fresh_name("Monthly ")},
                                    {"default_amount", 100},
                                    {"payment_method", "cash"},
                                    {"account_id", "acct-main-cash"}}}});
       },
       {"expenses"}},
      {"delete_expense_template",
       [](TestApp& app, const std::string&) {
         // A new template for each run, so a deleted one is never asked for again.
         return with_tenant(app, {{"templateId", fresh_row(app, "expense_templates")}});
       },
       {"expenses"}},

      // point of sale
      {"open_session",
       [](TestApp& app, const std::string& actor) {
         // Opening works for each permitted run because run_as signs in a new account each time,
         // one with no session left open from before.
         return with_tenant(
             app,
             {{"branchId", app.branch_id()}, {"userId", actor}, {"accountId", "acct-main-cash"}, {"openingCash", 0}});
       },
       {"pos"}},
      {"close_session",
       [](TestApp& app, const std::string& actor) {
         // The session is written directly and not through open_session, so this row tests closing
         // alone. It has no sales, and the counted cash is 0.
         return with_tenant(app, {{"sessionId", pos_session(app, actor)}, {"actualCash", 0}});
       },
       {"pos"}},
      {"create_sale",
       [](TestApp& app, const std::string& actor) {
         // The figures agree: 1 unit at 500 is paid with 500, leaving no change and no debt. The
         // session is the actor's own and the batch is new, so earlier sales cannot have emptied
         // it.
         return with_tenant(app, {{"branchId", app.branch_id()},
                                  {"sessionId", pos_session(app, actor)},
                                  {"cashierId", actor},
                                  {"paymentMethod", "cash"},
                                  {"amountPaid", 500},
                                  {"items", Json::array({{{"product_id", "prod-1"},
                                                          {"batch_id", pos_batch(app)},
                                                          {"quantity", 1},
                                                          {"unit_price", 500},
                                                          {"unit_cost", 0}}})}});
       },
       {"pos"}},
      {"create_invoice_sale",
       [](TestApp& app, const std::string& actor) {
         // The same sale without a till session, so the cash account is named directly. With no
         // discount and no tax, the 500 paid covers the 1 unit at 500.
         return with_tenant(app, {{"branchId", app.branch_id()},
                                  {"cashierId", actor},
                                  {"paymentMethod", "cash"},
                                  {"amountPaid", 500},
                                  {"accountId", "acct-main-cash"},
                                  {"discount", 0},
                                  {"taxAmount", 0},
                                  {"items", Json::array({{{"product_id", "prod-1"},
                                                          {"batch_id", pos_batch(app)},
                                                          {"quantity", 1},
                                                          {"unit_price", 500},
                                                          {"unit_cost", 0}}})}});
       },
       {"pos"}},
      {"void_sale",
       [](TestApp& app, const std::string& actor) {
         // Only the sale id is needed; the batch and item ids are dropped. Each run voids a sale
         // of its own, since a voided one could not serve again.
         return with_tenant(app, {{"saleId", pos_sale(app, actor).first}, {"cashierId", actor}});
       },
       {"pos"}},
      {"create_return",
       [](TestApp& app, const std::string& actor) {
         // The second value holds both other ids: for "batch-12|item-11" the text before the bar
         // is the batch and the text after it is the sale item.
         const auto [sale, rest] = pos_sale(app, actor);
         const std::string batch = rest.substr(0, rest.find('|')), item = rest.substr(rest.find('|') + 1);
         // The whole line of 1 unit goes back. It was sold at 0, so the refund method is "none".
         // This command asks for two keys: a cashier passes "pos" and is refused at "pos.returns",
         // while a pharmacist holds both.
         return with_tenant(app, {{"branchId", app.branch_id()},
                                  {"saleId", sale},
                                  {"returnType", "full"},
                                  {"refundMethod", "none"},
                                  {"createdBy", actor},
                                  {"items", Json::array({{{"sale_item_id", item},
                                                          {"product_id", "prod-1"},
                                                          {"batch_id", batch},
                                                          {"quantity", 1},
                                                          {"unit_price", 0}}})}});
       },
       {"pos", "pos.returns"}},
      // customers and suppliers
      {"create_customer",
       [](TestApp& app, const std::string&) {
         return with_tenant(app, {{"data", {{"name", fresh_name("Customer ")}, {"credit_limit", 0}}}});
       },
       {"customers"}},
      {"update_customer",
       [](TestApp& app, const std::string&) {
         // The new name is the same each time, but it is given to a new customer, so no customer
         // is renamed twice.
         return with_tenant(
             app, {{"customerId", fresh_row(app, "customers")}, {"data", {{"name", "Renamed"}, {"credit_limit", 0}}}});
       },
       {"customers"}},
      {"toggle_customer_active",
       [](TestApp& app, const std::string&) {
         // Toggling flips a state, so a new customer makes each run start from the table's default
         // and not from what the previous role left.
         return with_tenant(app, {{"customerId", fresh_row(app, "customers")}});
       },
       {"customers"}},
      {"create_supplier_full",
       [](TestApp& app, const std::string&) {
         return with_tenant(app, {{"data", {{"name", fresh_name("Supplier ")}}}});
       },
       {"suppliers"}},
      {"update_supplier_full",
       [](TestApp& app, const std::string&) {
         // The full overwrite works on a supplier made for this run, so the seeded sup-test-1
         // keeps its data for the invoice and return rows.
         return with_tenant(app, {{"supplierId", fresh_row(app, "suppliers")}, {"data", {{"name", "Renamed"}}}});
       },
       {"suppliers"}},
      {"toggle_supplier_active",
       [](TestApp& app, const std::string&) {
         return with_tenant(app, {{"supplierId", fresh_row(app, "suppliers")}});
       },
       {"suppliers"}},
      // purchasing: every writer takes "purchases", the full supplier overwrite "suppliers"
      {"create_purchase_draft",
       [](TestApp& app, const std::string& actor) {
         return with_tenant(app, {{"branchId", app.branch_id()}, {"userId", actor}, {"data", purchase_data()}});
       },
       {"purchases"}},
      {"update_purchase_invoice",
       [](TestApp& app, const std::string&) {
         // Each run edits a draft of its own and replaces its line of 2 units at 50 with 1 unit at
         // 10.
         return with_tenant(app, {{"invoiceId", fresh_invoice(app, "draft")}, {"data", purchase_data()}});
       },
       {"purchases"}},
      {"confirm_purchase_with_payment",
       [](TestApp& app, const std::string& actor) {
         // Confirming changes the invoice's state, so each run needs a new draft. The mode
         // "unpaid" spares the row an account and a balance to pay from.
         return with_tenant(app, {{"invoiceId", fresh_invoice(app, "draft")},
                                  {"userId", actor},
                                  {"paymentInfo", {{"payment_mode", "unpaid"}}}});
       },
       {"purchases"}},
      {"cancel_purchase",
       [](TestApp& app, const std::string& actor) {
         return with_tenant(app, {{"invoiceId", fresh_invoice(app, "draft")}, {"userId", actor}});
       },
       {"purchases"}},
      {"delete_purchase_draft",
       [](TestApp& app, const std::string& actor) {
         return with_tenant(app, {{"invoiceId", fresh_invoice(app, "draft")}, {"userId", actor}});
       },
       {"purchases"}},
      {"return_purchase_to_draft",
       [](TestApp& app, const std::string& actor) {
         // The reverse of confirming, so it starts from a confirmed invoice whose batch of 2 is
         // still complete.
         return with_tenant(app, {{"invoiceId", fresh_invoice(app, "confirmed")}, {"userId", actor}});
       },
       {"purchases"}},
      {"create_payment_schedule",
       [](TestApp& app, const std::string&) {
         // The instalment of 10 stays within the invoice total of 100, and the new invoice has no
         // other schedules to add up with it.
         return with_tenant(app, {{"invoiceId", fresh_invoice(app, "confirmed")},
                                  {"data", {{"due_date", "2026-02-01"}, {"amount", 10}}}});
       },
       {"purchases"}},
      {"mark_schedule_paid",
       [](TestApp& app, const std::string& actor) {
         // Pays from acct-main-cash, the account that fresh_schedule has just topped up by the 100
         // due. Naming another account here would leave the payment without that cover.
         return with_tenant(
             app, {{"scheduleId", fresh_schedule(app)},
                   {"userId", actor},
                   {"data",
                    {{"account_id", "acct-main-cash"}, {"payment_method", "cash"}, {"payment_date", "2026-02-01"}}}});
       },
       {"purchases"}},
      {"delete_payment_schedule", fixed({{"scheduleId", "no-such-schedule"}}), {"purchases"}},
      {"create_purchase_return",
       [](TestApp& app, const std::string& actor) {
         // The id is kept in a variable because the batch id is derived from it: "inv-7" gives
         // "inv-7-batch". One of its 2 units is returned.
         const std::string invoice = fresh_invoice(app, "confirmed");
         return with_tenant(app, {{"invoiceId", invoice},
                                  {"userId", actor},
                                  {"data",
                                   {{"return_date", "2026-02-01"},
                                    {"items", Json::array({{{"batch_id", invoice + "-batch"}, {"quantity", 1}}})}}}});
       },
       {"purchases"}},
      {"create_supplier",
       [](TestApp& app, const std::string&) {
         // This short form asks for "purchases", unlike create_supplier_full, so a pharmacist may
         // add a supplier here but not there.
         return with_tenant(app, {{"data", {{"name", fresh_name("Quick ")}, {"opening_balance", 0}}}});
       },
       {"purchases"}},
      {"update_supplier",
       [](TestApp& app, const std::string&) {
         // This command names its target "id", where the full version above says "supplierId".
         return with_tenant(
             app, {{"id", fresh_row(app, "suppliers")}, {"data", {{"name", "Renamed"}, {"opening_balance", 0}}}});
       },
       {"suppliers"}},
      // reports: the dashboard is every role's home screen, the rest need the reports right
      {"get_dashboard_stats", fixed({{"branchId", "main-branch"}}), {}},
      {"get_tax_report", fixed({{"branchId", "main-branch"}}), {"reports"}},
      {"get_sales_report",
       fixed({{"branchId", "main-branch"},
              {"filters", {{"date_from", "2026-01-01"}, {"date_to", "2026-01-31"}, {"group_by", "day"}}}}),
       {"reports"}},
      {"get_profit_loss_report",
       fixed({{"branchId", "main-branch"}, {"dateFrom", "2026-01-01"}, {"dateTo", "2026-01-31"}}),
       {"reports"}},
      {"get_inventory_report", fixed({{"branchId", "main-branch"}}), {"reports"}},
      {"get_expiry_report", fixed({{"branchId", "main-branch"}}), {"reports"}},
      {"get_balance_sheet_summary", fixed({{"branchId", "main-branch"}}), {"reports"}},
      {"get_supplier_aging_report", fixed({}), {"reports"}},
      {"get_customer_credit_report", fixed({}), {"reports"}},

      // fixed assets
      {"create_asset",
       [](TestApp& app, const std::string&) {
         return with_tenant(app, {{"data", asset_data(app)}});
       },
       {"accounts"}},
      {"update_asset",
       [](TestApp& app, const std::string&) {
         return with_tenant(app, {{"assetId", fresh_asset(app)}, {"data", asset_data(app)}});
       },
       {"accounts"}},
      {"dispose_asset",
       [](TestApp& app, const std::string&) {
         // The disposal date lies after the purchase date of 2026-01-01 that fresh_asset writes,
         // and the asset is new, so it has not been disposed of before.
         return with_tenant(app,
                            {{"assetId", fresh_asset(app)},
                             {"data", {{"disposal_date", "2026-06-30"}, {"disposal_value", 0}, {"write_off", false}}}});
       },
       {"accounts"}},
      {"create_asset_category",
       [](TestApp& app, const std::string&) {
         return with_tenant(app, {{"data",
                                   {{"name", fresh_name("Category ")},
                                    {"useful_life_years", 5},
                                    {"depreciation_method", "straight_line"},
                                    {"salvage_rate", 0}}}});
       },
       {"accounts"}},
      {"run_depreciation", fixed({{"year", 2026}, {"month", 1}}), {"accounts"}},

      // the till's parked carts
      {"save_pos_workspace_state", fixed({{"sessionId", "matrix-session"}, {"stateJson", "{}"}}), {"pos"}},
      {"load_pos_workspace_state", fixed({{"sessionId", "matrix-session"}}), {"pos"}},
      {"clear_pos_workspace_state", fixed({{"sessionId", "matrix-session"}}), {"pos"}},

      // the warehouse: "warehouse" on every writer
      {"create_storage_location",
       [](TestApp& app, const std::string&) {
         return with_tenant(app, {{"branchId", app.branch_id()},
                                  {"data", {{"name", fresh_name("Shelf ")}, {"location_type", "shelf"}}}});
       },
       {"warehouse"}},
      {"update_storage_location",
       fixed({{"locationId", "loc-shelf"}, {"data", {{"name", "Shelf"}, {"location_type", "shelf"}}}}),
       {"warehouse"}},
      {"toggle_storage_location_active", fixed({{"locationId", "loc-fridge"}}), {"warehouse"}},
      {"transfer_stock",
       [](TestApp& app, const std::string& actor) {
         (void)pos_batch(app);
         // The batch added just before puts 1000 units on loc-shelf, so the transfer of 1 finds
         // stock whatever earlier rows took away. Its id is not needed, since the command names
         // the product and the two locations.
         return with_tenant(app, {{"branchId", app.branch_id()},
                                  {"userId", actor},
                                  {"productId", "prod-1"},
                                  {"fromLocationId", "loc-shelf"},
                                  {"toLocationId", "loc-store"},
                                  {"quantity", 1}});
       },
       {"warehouse"}},
      {"recall_batch",
       [](TestApp& app, const std::string& actor) {
         // The second value is the batch id, which wh_invoice_batch also writes as the batch
         // number. As it is unique, the recall meets this one batch and not those of other rows.
         return with_tenant(
             app, {{"branchId", app.branch_id()}, {"userId", actor}, {"batchNumber", wh_invoice_batch(app).second}});
       },
       {"warehouse"}},
      {"dispose_batch",
       [](TestApp& app, const std::string& actor) {
         // Disposes of 1 unit out of a new batch of 1000, named by its id and not by its number.
         return with_tenant(
             app, {{"branchId", app.branch_id()}, {"userId", actor}, {"batchId", pos_batch(app)}, {"quantity", 1}});
       },
       {"warehouse"}},
      {"create_supplier_return",
       [](TestApp& app, const std::string& actor) {
         // Invoice and batch come from one call, so the batch returned does belong to the invoice
         // named. The unit cost of 0 is the batch's own.
         const auto [inv, batch] = wh_invoice_batch(app);
         return with_tenant(
             app,
             {{"branchId", app.branch_id()},
              {"userId", actor},
              {"data",
               {{"supplier_id", "sup-test-1"},
                {"invoice_id", inv},
                {"return_date", "2026-01-01"},
                {"items",
                 Json::array({{{"product_id", "prod-1"}, {"batch_id", batch}, {"quantity", 1}, {"unit_cost", 0}}})}}}});
       },
       {"warehouse"}},
      {"confirm_supplier_return",
       [](TestApp& app, const std::string& actor) {
         // Confirming ends the pending state, so each run gets a return of its own.
         return with_tenant(app, {{"returnId", wh_pending_return(app)}, {"userId", actor}});
       },
       {"warehouse"}},
      {"start_stock_take",
       [](TestApp& app, const std::string& actor) {
         // A new branch for each run, so a take started for one role is not in the way of the
         // next.
         return with_tenant(app, {{"branchId", fresh_row(app, "branches")}, {"userId", actor}});
       },
       {"warehouse"}},
      {"update_stock_take_item",
       [](TestApp& app, const std::string&) {
         // A count of 3 against the 1000 expected. The item sits in a take still in progress that
         // was made for this run.
         return with_tenant(app, {{"itemId", wh_stock_take_item(app)}, {"actualQuantity", 3}});
       },
       {"warehouse"}},
      {"confirm_stock_take",
       [](TestApp& app, const std::string& actor) {
         // The take has no items, so confirming it has no stock difference to book.
         return with_tenant(app, {{"stockTakeId", wh_stock_take(app)}, {"userId", actor}});
       },
       {"warehouse"}},
      {"cancel_stock_take", fixed({{"stockTakeId", "no-such-take"}}), {"warehouse"}},

      // settings: the "settings" right
      {"update_tenant_settings", fixed({{"data", {{"name", "Matrix pharmacy"}}}}), {"settings"}},
      {"create_branch",
       [](TestApp& app, const std::string&) {
         return with_tenant(app, {{"data", {{"name", fresh_name("Branch ")}}}});
       },
       {"settings"}},
      {"update_branch",
       [](TestApp& app, const std::string&) {
         return with_tenant(app, {{"branchId", fresh_row(app, "branches")}, {"data", {{"name", "Renamed"}}}});
       },
       {"settings"}},
      {"toggle_branch_active",
       [](TestApp& app, const std::string&) {
         // A new branch is toggled, so the app's own branch, which many other rows name, keeps its
         // state.
         return with_tenant(app, {{"branchId", fresh_row(app, "branches")}});
       },
       {"settings"}},
      {"save_vavarazi_logo", fixed({{"base64Data", "iVBORw0KGgo="}}), {"settings"}},
      {"update_notification_setting",
       fixed({{"data", {{"notification_type", "low_stock"}, {"is_enabled", true}}}}),
       {"settings"}},
      {"restore_from_local",
       [](TestApp& app, const std::string&) {
         // The id names both the file and the log row, so a later run meets neither.
         const std::string id = fresh_name("backup-");
         const std::string file = backup_file(app, app.data_dir() / "backups", id + ".db");
         // The log row is written after the copy, so the copy does not contain it. The command is
         // given only the id, and this row is what ties the id to the file.
         exec_sql(app.db(),
                  "INSERT INTO backup_log (id, tenant_id, backup_type, file_path, status, started_at) VALUES ('" + id +
                      "', '" + app.tenant_id() + "', 'local', '" + file + "', 'completed', 's')");
         return with_tenant(app, {{"backupId", id}, {"confirm", false}});
       },
       {"settings"}},
      {"restore_from_cloud",
       [](TestApp& app, const std::string&) {
         backup_world();
         const std::string id = fresh_name("remote-");
         // The file name is made of the tenant id, an underscore and the same remote id that the
         // command receives, so the staged copy can be matched to both.
         const std::string file =
             backup_file(app, app.data_dir() / "restore-staging", app.tenant_id() + "_" + id + ".db");
         return with_tenant(app, {{"remoteId", id}, {"confirm", false}, {"stagedFilePath", file}});
       },
       {"settings"}},
      {"delete_cloud_backup",
       [](TestApp& app, const std::string&) {
         // The peer must be set up before the command runs, as the deletion is sent to it. The id
         // "gone" stands in the peer's route.
         backup_world();
         return with_tenant(app, {{"remoteId", "gone"}});
       },
       {"settings"}},
      {"save_cloud_config",
       [](TestApp& app, const std::string&) {
         backup_world();
         return with_tenant(app, {{"data", {{"cloud_endpoint", ""}, {"cloud_token", ""}, {"cloud_enabled", false}}}});
       },
       {"settings"}},
      {"get_cloud_config",
       [](TestApp& app, const std::string&) {
         backup_world();
         return with_tenant(app, Json::object());
       },
       {"settings"}},

      // any signed-in role: the session alone
      {"write_audit_log",
       [](TestApp& app, const std::string& actor) {
         // The entry is written in the actor's name; userId and session are the same account here.
         return with_tenant(app, {{"userId", actor},
                                  {"entry", {{"action", "print"}, {"entity_type", "receipt"}, {"entity_id", "r"}}}});
       },
       {}},
      {"dismiss_system_alert", fixed({{"alertType", "low_stock"}}), {}},
      // "backup now" serves every role
      {"create_backup",
       [](TestApp& app, const std::string& actor) {
         // The factory runs just before the command, so the folder holds no earlier backup whose
         // name, exact to the second, could clash with the new one.
         clear_local_backups(app);
         return with_tenant(app, {{"userId", actor}});
       },
       {}},
      {"upload_backup_to_cloud",
       [](TestApp& app, const std::string& actor) {
         // Needs both steps: the peer to upload to, and a folder free of backups from earlier
         // runs.
         backup_world();
         clear_local_backups(app);
         return with_tenant(app, {{"userId", actor}});
       },
       {}},
      {"undismiss_all_system_alerts", fixed(Json::object()), {}},
      {"mark_notification_read", fixed({{"notificationId", "n-1"}}), {}},
      {"mark_all_notifications_read",
       [](TestApp& app, const std::string& actor) { return with_tenant(app, {{"userId", actor}}); },
       {}},

      // cloud sync: the outbox for the session's tenant, the endpoint settings under "settings"
      {"enqueue_cloud_sync_event",
       fixed({{"data", {{"event_type", "matrix"}, {"entity_type", "x"}, {"entity_id", "1"}}}}),
       {}},
      {"list_cloud_sync_outbox", fixed(Json::object()), {}},
      {"run_cloud_sync_cycle", with_sync_peer(Json::object()), {}},
      {"run_cloud_sync_export", with_sync_peer({{"limit", 1}}), {}},
      {"queue_owner_read_model_snapshot", fixed(Json::object()), {}},
      {"get_sync_config", fixed(Json::object()), {"settings"}},
      {"save_sync_config", fixed({{"data", {{"endpoint", "https://matrix.invalid"}, {"token", ""}}}}), {"settings"}},
      // table snapshots: the frame's push for any role, caller-made rows under "settings"
      {"sync_all_tables_now", with_snapshot_peer({{"branchId", nullptr}}), {}},
      {"sync_table_snapshot",
       with_snapshot_peer({{"table", "matrix"}, {"rows", Json::array()}, {"deletedIds", Json::array()}}),
       {"settings"}},
      {"sync_tables_batch",
       with_snapshot_peer({{"tables", {{"matrix", {{"rows", Json::array()}, {"deleted_ids", Json::array()}}}}}}),
       {"settings"}},
  };
  return table;
}

// Commands that stay open: they run before anyone can sign in. Arguments that answer at once.
const std::vector<Row>& open_rows() {
  // Kept apart from rows() because the signed-out test expects each row there to be refused for
  // want of a session, which does not hold for these.
  static const std::vector<Row> table = {
      // the restore of a new install; an empty endpoint fails before any server is asked
      {"pull_all_tables",
       [](TestApp&, const std::string&) {
         // No tenant is added, since nobody has signed in yet and so none is known.
         return Json{{"endpoint", ""}, {"syncToken", "m"}};
       },
       {}},
  };
  return table;
}

// The guard's role lists as the product defines them (not the sign-in lists).
const std::map<std::string, std::set<std::string>>& guard_lists() {
  // Keys stand alone and a broader one does not imply a narrower one: the pharmacist holds
  // "products" and is still refused "products.edit". The manager's list is the owner's without
  // "settings.users". Keys are compared as whole strings, so a new key has to be added here for
  // each role that should hold it.
  static const std::map<std::string, std::set<std::string>> lists = {
      {"role-owner",
       {"pos", "pos.returns", "products", "products.create", "products.edit", "products.delete", "purchases",
        "warehouse", "sales", "expenses", "customers", "suppliers", "accounts", "reports", "settings",
        "settings.users"}},
      {"role-manager",
       {"pos", "pos.returns", "products", "products.create", "products.edit", "products.delete", "purchases",
        "warehouse", "sales", "expenses", "customers", "suppliers", "accounts", "reports", "settings"}},
      {"role-pharmacist", {"pos", "pos.returns", "products", "warehouse", "purchases", "reports"}},
      {"role-cashier", {"pos"}},
  };
  return lists;
}

// The first key the set lacks, or "" when it holds them all.
std::string first_missing(const std::set<std::string>& held, const std::vector<std::string>& keys) {
  // The order is that of `keys`, not of the set. For {"settings", "settings.users"} a manager gets
  // "settings.users", while a cashier, who lacks both, gets "settings". An empty list gives "", so
  // session-only rows count as allowed.
  for (const auto& k : keys)
    if (!held.count(k)) return k;
  return "";
}

// GoogleTest builds a new fixture for each test, so each starts with its own app, while the rows
// within one test share that app and what earlier rows left in it.
class PermissionMatrix : public ::testing::Test {
 protected:
  // Runs after the app is constructed and before the test body, so the secret is in place by the
  // first sign-in.
  void SetUp() override { ensure_token_secret(); }

  // Signs in as a fresh account of the role (with optional explicit rows) and runs the row.
  Reply run_as(const Row& row, const std::string& role_id, const std::string& extra_sql = "") {
    // A new account for each run keeps explicit permission rows, sessions and sales of one run
    // from affecting the next. The one string serves as id and as username.
    const std::string actor = fresh_name("actor-");
    add_user(app, actor, actor, role_id);
    // The extra SQL has to run between adding the account and invoking the command: its SELECT
    // reads the account's row in users, and the guard has to find the resulting rows.
    if (!extra_sql.empty()) {
      std::string sql = extra_sql;
      // Replaces each "$U" with the actor's id, searching from the start after every change. It
      // ends because an id such as "actor-5" does not contain the placeholder itself.
      for (auto at = sql.find("$U"); at != std::string::npos; at = sql.find("$U")) sql.replace(at, 2, actor);
      exec_sql(app.db(), sql);
    }
    app.sign_in(actor);
    // The factory is called before the command starts, and after the account exists, so it can
    // write sessions and sales for the actor.
    return app.invoke(row.command, row.args(app, actor));
  }

  TestApp app;
};

TEST_F(PermissionMatrix, SignedOutEverythingRefuses) {
  for (const auto& row : rows()) {
    // Repeated for each row, so a session that some call might have opened does not carry over.
    app.sign_out();
    // The expected text tells the caller to sign in first. The arguments are valid ones for the
    // seeded user-admin, so the refusal can be put down to the missing session and not to bad
    // input.
    EXPECT_EQ(app.invoke(row.command, row.args(app, "user-admin")).error_text(), "يجب تسجيل الدخول أولاً")
        << row.command;
  }
}

TEST_F(PermissionMatrix, OpenCommandsAskForNoSessionOrKey) {
  for (const auto& row : open_rows()) {
    app.sign_out();
    // This error is the yardstick for the row: the command is expected to fail for a reason of its
    // own, and that reason must not change with a session.
    const std::string signed_out = app.invoke(row.command, row.args(app, "user-admin")).error_text();
    EXPECT_NE(signed_out, "يجب تسجيل الدخول أولاً") << row.command;
    // The text is the start of the message for a missing permission; the key follows it, so only
    // the beginning is compared.
    EXPECT_FALSE(signed_out.starts_with("ليس لديك صلاحية")) << row.command;
    // Each role must get the very same error as the signed-out caller, which shows that neither
    // the session nor the role is looked at.
    for (const auto& [role, held] : guard_lists())
      EXPECT_EQ(run_as(row, role).error_text(), signed_out) << row.command << " as " << role;
  }
}

TEST_F(PermissionMatrix, EachRoleIsAllowedExactlyItsGuardKeys) {
  for (const auto& row : rows())
    for (const auto& [role, held] : guard_lists()) {
      // The command runs for allowed and refused roles alike, in the map's order, so what a
      // permitted role changed is still there when the next one runs.
      auto r = run_as(row, role);
      // One call settles both questions: an empty result means the run must succeed, and otherwise
      // it is the key that the refusal must name. A guard that checks the right keys in the wrong
      // order fails here too.
      const std::string missing = first_missing(held, row.keys);
      if (missing.empty())
        EXPECT_TRUE(r.ok) << row.command << " as " << role << ": " << r.error_text();
      else
        EXPECT_EQ(r.error_text(), "ليس لديك صلاحية: " + missing) << row.command << " as " << role;
    }
}

TEST_F(PermissionMatrix, ExplicitRowsWinOverTheRole) {
  // Builds one INSERT that takes the tenant from the account's own row. `allowed` goes in as raw
  // SQL, so "0" is a number and "'yes'" a text. The closing semicolon lets several of these be
  // joined into one script.
  const auto grant = [](const std::string& feature, const char* allowed) {
    return "INSERT INTO permissions (id, tenant_id, user_id, feature, allowed) "
           "SELECT lower(hex(randomblob(16))), tenant_id, '$U', '" +
           feature + "', " + allowed + " FROM users WHERE id = '$U';";
  };
  struct Case {
    const char* name;
    const char* role;
    std::string sql;
    std::string expect_error;  // "" = allowed
  };
  for (const auto& row : rows()) {
    if (row.keys.empty()) continue;  // session-only: no key to grant or deny
    std::string grant_all;
    // For create_return this gives two INSERTs, one for "pos" and one for "pos.returns". Keys the
    // cashier already holds are granted again, which must do no harm.
    for (const auto& k : row.keys) grant_all += grant(k, "1");
    const std::string& first = row.keys.front();
    // With a single key, first and last are the same. With two, denying the last shows that the
    // guard goes on past the first: for create_user the owner passes "settings" and is refused at
    // "settings.users".
    const std::string& last = row.keys.back();
    // The four cases cover a row that adds a right, one that takes it away, one whose value is
    // neither 0 nor 1 and must count as a refusal, and a denial marked as deleted, after which the
    // role's own right applies again.
    const Case cases[] = {
        {"cashier granted every key", "role-cashier", grant_all, ""},
        {"owner denied the last key", "role-owner", grant(last, "0"), "ليس لديك صلاحية: " + last},
        {"owner with an unreadable row", "role-owner", grant(first, "'yes'"), "ليس لديك صلاحية: " + first},
        {"a deleted denial is ignored", "role-owner",
         grant(first, "0") + "UPDATE permissions SET deleted_at = '2024-01-01T00:00:00.000Z' WHERE user_id = '$U';",
         ""},
    };
    // run_as makes a new account for each case, so the rows of one case do not add to those of the
    // next.
    for (const auto& c : cases) {
      auto r = run_as(row, c.role, c.sql);
      if (c.expect_error.empty())
        EXPECT_TRUE(r.ok) << row.command << ", " << c.name << ": " << r.error_text();
      else
        EXPECT_EQ(r.error_text(), c.expect_error) << row.command << ", " << c.name;
    }
  }
}

TEST_F(PermissionMatrix, OtherRoleNamesHaveNoDefaults) {
  // The role is called "Owner" but has an id that is not in guard_lists, which shows that the
  // defaults hang on the id and not on the name. The id is a constant, so this counts on one
  // tenant in the database.
  exec_sql(app.db(), "INSERT INTO roles (id, tenant_id, name) SELECT 'role-cap', id, 'Owner' FROM tenants");
  for (const auto& row : rows()) {
    auto r = run_as(row, "role-cap");
    // With no defaults the role holds nothing, so a guarded command must stop at its first key.
    // Session-only commands must still run, since they ask for none.
    if (row.keys.empty())
      EXPECT_TRUE(r.ok) << row.command << ": " << r.error_text();
    else
      EXPECT_EQ(r.error_text(), "ليس لديك صلاحية: " + row.keys.front()) << row.command;
  }
}

}  // namespace
}  // namespace vz::test
