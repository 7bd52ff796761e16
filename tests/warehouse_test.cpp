// The warehouse through invoke() as the seeded owner: locations and stock views, transfers, recall
// and disposal, supplier returns, stock takes and the low-stock list.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kit/stock.h"
#include "warehouse_fixture.h"

namespace vz::test {
namespace {

// Sends each command through invoke() and then checks both the answer and the rows left behind:
// batches, movements, audit log and outbox. A test lays down stock through fx, acts through call()
// or writer(), which fill in the usual arguments, and reads back through fx or plain SQL. Every
// test gets its own app and signs in first. Two derived classes add helpers for work that takes
// several commands: a supplier return is created and then confirmed, a stock take is started,
// counted and then confirmed or cancelled.
class WarehouseTest : public ::testing::Test {
 protected:
  // A derived class that overrides this must call it first, since the commands run as the
  // signed-in owner.
  void SetUp() override { app.sign_in(); }

  // The command with the tenant (and, for writers, the acting user and the branch) filled in.
  Reply call(const char* name, Json args) {
    // Fills the tenant only when absent, which lets a case send 't-2' and test the mismatch.
    if (!args.contains("tenantId")) args["tenantId"] = fx.tenant();
    return app.invoke(name, args);
  }
  Reply writer(const char* name, Json args) {
    if (!args.contains("userId")) args["userId"] = "user-admin";
    if (!args.contains("branchId")) args["branchId"] = fx.branch();
    return call(name, std::move(args));
  }
  // Looks for the reason as a quoted JSON string, so a longer reason that merely contains this
  // text is not counted.
  std::int64_t outbox(const std::string& reason) {
    return fx.count("cloud_sync_outbox WHERE payload_json LIKE '%\"" + reason + "\"%'");
  }
  std::int64_t movement_count() { return fx.count("stock_movements"); }
  // Keeps the order of the answer, so comparing with a literal list checks the sorting as well.
  // The key must hold a string in each row.
  static std::vector<std::string> ids(const Json& list, const char* key = "id") {
    std::vector<std::string> out;
    for (const auto& row : list) out.push_back(row[key].get<std::string>());
    return out;
  }

  // Must stay above fx, which is built from it.
  TestApp app;
  WarehouseFixture fx{app};
};

// ---- locations and views ------------------------------------------------------------------------

TEST_F(WarehouseTest, LocationsListCreateUpdateToggle) {
  const auto p = fx.product("Panadol");
  // Three batches, of which two count: the active 4 and the active 0. The depleted one is left out
  // although it still holds 3.
  fx.batch({.product_id = p, .quantity = 4, .location = "loc-store"});
  fx.batch({.product_id = p, .quantity = 0, .location = "loc-store"});
  fx.batch({.product_id = p, .quantity = 3, .location = "loc-store", .status = "depleted"});
  auto list = call("get_storage_locations", {{"branchId", fx.branch()}});
  ASSERT_TRUE(list.ok) << list.error_text();
  // The checks by index below rest on this order: 0 is the fridge, 2 is the store.
  EXPECT_EQ(ids(list.value), (std::vector<std::string>{"loc-fridge", "loc-shelf", "loc-store"}));
  EXPECT_EQ(list.value[2]["location_type"], "warehouse");
  EXPECT_EQ(list.value[2]["item_count"], 2);  // active batches at any quantity
  EXPECT_EQ(list.value[0]["is_active"], true);
  // An unknown branch is an empty list, not an error.
  EXPECT_EQ(call("get_storage_locations", {{"branchId", "no-branch"}}).value, Json::array());

  // The data leaves out name_ar and location_code, which must come back as null rather than be
  // missing; the branch comes from the writer's branchId.
  auto created = writer("create_storage_location", {{"data", {{"name", "Cold room"}, {"location_type", "fridge"}}}});
  ASSERT_TRUE(created.ok) << created.error_text();
  EXPECT_EQ(created.value["name_ar"], nullptr);
  EXPECT_EQ(created.value["location_code"], nullptr);
  EXPECT_EQ(created.value["is_active"], true);
  EXPECT_EQ(created.value["item_count"], 0);
  EXPECT_EQ(created.value["branch_id"], fx.branch());
  EXPECT_EQ(outbox("warehouse_location_created"), 1);
  const std::string id = created.value["id"];

  // The same data may come as an array by position, but then all four values are needed; three are
  // refused even though the last could have been null.
  auto as_array = writer("create_storage_location", {{"data", Json::array({"Back", nullptr, "shelf", "B-1"})}});
  EXPECT_TRUE(as_array.ok) << as_array.error_text();
  auto short_array = writer("create_storage_location", {{"data", Json::array({"Back", nullptr, "shelf"})}});
  EXPECT_NE(short_array.error_text().find("invalid length"), std::string::npos) << short_array.error_text();

  // Refusals write nothing and queue nothing.
  const auto before = fx.count("cloud_sync_outbox");
  struct Case {
    const char* name;
    const char* command;
    Json args;
    std::string error;  // a fragment of the answer
  };
  const Case cases[] = {
      {"unknown type",
       "create_storage_location",
       {{"data", {{"name", "X"}, {"location_type", "store"}}}},
       "نوع موقع التخزين غير صالح"},
      {"update to unknown type",
       "update_storage_location",
       {{"locationId", id}, {"data", {{"name", "X"}, {"location_type", "store"}}}},
       "نوع موقع التخزين غير صالح"},
      {"update of a missing location",
       "update_storage_location",
       {{"locationId", "nope"}, {"data", {{"name", "X"}, {"location_type", "shelf"}}}},
       "موقع التخزين غير موجود"},
      {"toggle of a missing location",
       "toggle_storage_location_active",
       {{"locationId", "nope"}},
       "موقع التخزين غير موجود"},
      {"another tenant",
       "toggle_storage_location_active",
       {{"locationId", id}, {"tenantId", "t-2"}},
       "هوية المستأجر غير متطابقة"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = writer(c.command, c.args);
    ASSERT_FALSE(r.ok);
    // Only a fragment is compared here, unlike the transfer cases, which compare the full message.
    EXPECT_NE(r.error_text().find(c.error), std::string::npos) << r.error_text();
  }
  EXPECT_EQ(fx.count("cloud_sync_outbox"), before);
  // The refused creations and updates all carry the name X, so a partial write would show under
  // it.
  EXPECT_EQ(fx.count("storage_locations WHERE location_type = 'store' OR name = 'X'"), 0);

  // Sets an Arabic name first, then updates without one and expects NULL: an update replaces the
  // whole record and does not keep fields that were left out.
  exec_sql(app.db(), "UPDATE storage_locations SET name_ar = 'غرفة' WHERE id = '" + id + "'");
  ASSERT_TRUE(call("update_storage_location",
                   {{"locationId", id}, {"data", {{"name", "Cold room 2"}, {"location_type", "fridge"}}}})
                  .ok);
  EXPECT_EQ(query_text(app.db(), "SELECT COALESCE(name_ar, 'null') FROM storage_locations WHERE id = '" + id + "'"),
            "null");
  // Reads the flag afresh at each call, as the two toggles take it from 1 to 0 and back.
  const auto active = [&] {
    return query_i64(app.db(), "SELECT is_active FROM storage_locations WHERE id = '" + id + "'");
  };
  ASSERT_TRUE(call("toggle_storage_location_active", {{"locationId", id}}).ok);
  EXPECT_EQ(active(), 0);
  // Five are the three seeded locations, "Cold room" and "Back".
  EXPECT_EQ(ids(call("get_storage_locations", {{"branchId", fx.branch()}}).value).size(), 5u);  // still listed
  ASSERT_TRUE(call("toggle_storage_location_active", {{"locationId", id}}).ok);
  EXPECT_EQ(active(), 1);
}

TEST_F(WarehouseTest, BatchViews) {
  const auto a = fx.product("Aspirin");
  const auto p = fx.product("Panadol");
  const auto inv = fx.invoice({});
  // Created as March, January, undated, but expected as undated, January, March, so the order of
  // creation cannot pass for the order of expiry.
  const auto mar = fx.batch({.product_id = p, .expiry = "2025-03-01", .invoice = inv});
  const auto jan = fx.batch({.product_id = p, .expiry = "2025-01-15"});
  const auto undated = fx.batch({.product_id = p, .quantity = 0, .expiry = std::nullopt});
  // This one, the disposed one and the soft-deleted one must all be missing from the list, while
  // the undated batch is listed with quantity 0.
  fx.batch({.product_id = p, .status = "depleted"});
  fx.batch({.product_id = p, .status = "disposed"});
  const auto gone = fx.batch({.product_id = p});
  exec_sql(app.db(), "UPDATE batches SET deleted_at = '2025-01-01' WHERE id = '" + gone + "'");
  auto listed = call("get_location_batches", {{"locationId", "loc-shelf"}});
  ASSERT_TRUE(listed.ok) << listed.error_text();
  EXPECT_EQ(ids(listed.value), (std::vector<std::string>{undated, jan, mar}));
  EXPECT_EQ(listed.value[2]["location_name"], "Products Shelf");
  EXPECT_EQ(listed.value[2]["supplier_invoice_id"], inv);
  // Reading as another tenant answers an empty list, where the location toggle refuses with a
  // mismatch error.
  EXPECT_EQ(call("get_location_batches", {{"locationId", "loc-shelf"}, {"tenantId", "t-2"}}).value, Json::array());

  // The invoice view has another rule than the location view: it lists an expired batch with stock
  // but leaves out an active one with 0. Of the invoice's four batches three remain: mar, expired
  // and aspirin.
  const auto expired = fx.batch({.product_id = p, .quantity = 2, .invoice = inv, .status = "expired"});
  const auto aspirin = fx.batch({.product_id = a, .quantity = 1, .invoice = inv});
  fx.batch({.product_id = a, .quantity = 0, .invoice = inv});
  auto of_invoice = call("get_invoice_batches", {{"invoiceId", inv}});
  ASSERT_TRUE(of_invoice.ok) << of_invoice.error_text();
  ASSERT_EQ(of_invoice.value.size(), 3u);
  // Expected first although it was received after the two Panadol batches.
  EXPECT_EQ(of_invoice.value[0]["id"], aspirin);
  EXPECT_EQ(ids(of_invoice.value, "product_id"), (std::vector<std::string>{a, p, p}));
  (void)expired;
}

TEST_F(WarehouseTest, MovementFilters) {
  const auto p = fx.product("Panadol");
  const auto b = fx.batch({.product_id = p});
  const std::string other_branch_location = fx.other_branch_location();
  fx.batch({.product_id = p, .location = other_branch_location});  // booked to the main branch all the same
  // Has a fixed creation time late in the evening of 14 January in UTC, so a day boundary taken in
  // a zone ahead of UTC would put it on the 15th.
  exec_bound(app.db(),
             "INSERT INTO stock_movements (id, tenant_id, branch_id, product_id, batch_id, movement_type, "
             "quantity_change, quantity_before, quantity_after, created_by, created_at) VALUES ('late', ?1, ?2, ?3, "
             "?4, 'sell', -1, 10, 9, 'user-admin', '2025-01-14T22:30:00.000Z')",
             fx.tenant(), fx.branch(), p, b);
  // Same product and batch but booked to branch-2, so it must stay out of each count for the main
  // branch.
  exec_bound(app.db(),
             "INSERT INTO stock_movements (id, tenant_id, branch_id, product_id, batch_id, movement_type, "
             "quantity_change, quantity_before, quantity_after, created_by) VALUES ('elsewhere', ?1, 'branch-2', ?2, "
             "?3, 'sell', -1, 9, 8, 'user-admin')",
             fx.tenant(), p, b);
  struct Case {
    const char* name;
    Json args;
    std::int64_t rows;
  };
  // The main branch has three movements: two receipts and the sale 'late'. An empty type or
  // product is a real filter that matches nothing, while null is no filter. The empty date bounds
  // behave as text comparison does: every date sorts after an empty text, so as a lower bound it
  // admits all and as an upper bound none.
  const Case cases[] = {
      {"no filter", Json::object(), 3},
      {"limit 0", {{"limit", 0}}, 0},
      {"limit -1 reads as the ceiling", {{"limit", -1}}, 3},
      {"limit 2", {{"limit", 2}}, 2},
      {"empty movement type filters", {{"movementType", ""}}, 0},
      {"empty product filters", {{"productId", ""}}, 0},
      {"empty lower date bound is no bound", {{"dateFrom", ""}}, 3},
      {"empty upper date bound excludes everything", {{"dateTo", ""}}, 0},
      {"22:30 UTC falls on its UTC day", {{"dateFrom", "2025-01-14"}, {"dateTo", "2025-01-14"}}, 1},
      {"not on the next day", {{"dateFrom", "2025-01-15"}, {"dateTo", "2025-01-15"}}, 0},
      {"by type", {{"movementType", "sell"}}, 1},
      {"null filters are absent", {{"productId", nullptr}, {"movementType", nullptr}}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases are const, so the branch is added to a copy.
    Json args = c.args;
    args["branchId"] = fx.branch();
    auto r = call("get_stock_movements", args);
    ASSERT_TRUE(r.ok) << r.error_text();
    EXPECT_EQ(static_cast<std::int64_t>(r.value.size()), c.rows);
  }
  // A fraction is refused while the arguments are read, with an error that names both the argument
  // and the command.
  auto fraction = call("get_stock_movements", {{"branchId", fx.branch()}, {"limit", 2.5}});
  EXPECT_NE(fraction.error_text().find("invalid args `limit` for command `get_stock_movements`"), std::string::npos)
      << fraction.error_text();
  auto branch2 = call("get_stock_movements", {{"branchId", "branch-2"}});
  EXPECT_EQ(ids(branch2.value), std::vector<std::string>{"elsewhere"});
  // Only 'late' is a sale in this branch, so index 0 is that row. The user's id must come back
  // with the full name looked up.
  auto newest = call("get_stock_movements", {{"branchId", fx.branch()}, {"movementType", "sell"}});
  EXPECT_EQ(newest.value[0]["created_by_name"],
            query_text(app.db(), "SELECT full_name FROM users WHERE id = 'user-admin'"));
  EXPECT_EQ(newest.value[0]["quantity_change"], -1);
}

// ---- transfer -----------------------------------------------------------------------------------

TEST_F(WarehouseTest, TransferTakesEarliestExpiryFirstAndKeepsIdentity) {
  const auto p = fx.product("Panadol", 0, "بنادول");
  const auto inv = fx.invoice({});
  // Stock is 4, 5 and 6, received in another order than their expiry. Moving 10 takes all 5 of
  // January, all 4 of March and 1 of the undated batch, which comes last here although the
  // location view lists it first.
  const auto mar = fx.batch({.product_id = p, .quantity = 4, .number = "M", .expiry = "2025-03-01", .invoice = inv});
  const auto jan = fx.batch({.product_id = p, .quantity = 5, .number = "J", .expiry = "2025-01-15", .invoice = inv});
  const auto undated = fx.batch({.product_id = p, .quantity = 6, .number = "U", .expiry = std::nullopt});
  auto r = writer("transfer_stock",
                  {{"productId", p}, {"fromLocationId", "loc-shelf"}, {"toLocationId", "loc-store"}, {"quantity", 10}});
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_EQ(r.value, nullptr);
  // The note uses the Arabic names of both locations and of the product, and is the same on each
  // movement of the transfer.
  const std::string note = "نقل من رف المنتجات إلى المخزن: بنادول";
  EXPECT_EQ(fx.movements(jan), Json::array({{"transfer_out", -5, 5, 0, note}}));
  EXPECT_EQ(fx.movements(mar), Json::array({{"transfer_out", -4, 4, 0, note}}));
  EXPECT_EQ(fx.movements(undated), Json::array({{"transfer_out", -1, 6, 5, note}}));
  for (const auto& src : {jan, mar}) EXPECT_EQ(fx.status(src), "active");  // emptied, still active
  // Each source gets its own batch at the target instead of one merged batch. "U:1:1:-:0" reads as
  // number U, 1 received, 1 current, no expiry, no invoice; the received figure is the moved part,
  // not the 6 of the source.
  EXPECT_EQ(query_text(app.db(),
                       "SELECT group_concat(batch_number || ':' || quantity_received || ':' || quantity_current || ':' "
                       "|| COALESCE(expiry_date, '-') || ':' || (supplier_invoice_id IS NOT NULL), ',') FROM (SELECT * "
                       "FROM batches WHERE location_id = 'loc-store' ORDER BY rowid)"),
            "J:5:5:2025-01-15:1,M:4:4:2025-03-01:1,U:1:1:-:0");
  // A new batch starts its journal at 0, so change and after are equal, and its transfer_in refers
  // to the batch itself.
  EXPECT_EQ(fx.count("stock_movements WHERE movement_type = 'transfer_in' AND quantity_before = 0 AND "
                     "quantity_change = quantity_after AND reference_id = batch_id AND notes = '" +
                     note + "' AND branch_id = '" + fx.branch() + "'"),
            3);
  // One audit row and one outbox entry stand for the whole transfer, though it touched three
  // batches.
  EXPECT_EQ(fx.count("audit_log WHERE action = 'transfer' AND entity_type = 'stock' AND entity_id = '" + p + "'"), 1);
  EXPECT_EQ(outbox("warehouse_transfer"), 1);
}

TEST_F(WarehouseTest, TransferRefusalsWriteNothing) {
  const auto p = fx.product("Panadol");
  fx.batch({.product_id = p, .quantity = 15});
  // Not available for transfer: the error below speaks of 15, not 22.
  fx.batch({.product_id = p, .quantity = 7, .status = "depleted"});
  const auto foreign = fx.other_tenant_location();
  const auto other_branch = fx.other_branch_location();
  // A soft-deleted location must be answered exactly like one that does not exist.
  exec_sql(app.db(), "UPDATE storage_locations SET deleted_at = '2025-01-01' WHERE id = 'loc-fridge'");
  struct Case {
    const char* name;
    std::int64_t quantity;
    std::string from, to, product;
    std::string error;
  };
  const Case cases[] = {
      {"above the stock", 16, "loc-shelf", "loc-store", p, "المخزون المتاح (15) أقل من الكمية المطلوبة (16)"},
      {"quantity first, even with equal ids", 0, "loc-shelf", "loc-shelf", p, "الكمية يجب أن تكون أكبر من صفر"},
      {"same location", 1, "loc-shelf", "loc-shelf", p, "موقع المصدر والوجهة متطابقان"},
      {"another tenant's target", 1, "loc-shelf", foreign, p, "موقع التخزين غير موجود"},
      {"no such target", 1, "loc-shelf", "loc-none", p, "موقع التخزين غير موجود"},
      {"a deleted target", 1, "loc-shelf", "loc-fridge", p, "موقع التخزين غير موجود"},
      {"nothing at the source", 1, "loc-store", "loc-shelf", p, "المخزون المتاح (0) أقل من الكمية المطلوبة (1)"},
  };
  // Counted after the set-up, as the fixture's receipts write movements too.
  const auto movements = movement_count();
  const auto batches = fx.count("batches");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = writer(
        "transfer_stock",
        {{"productId", c.product}, {"fromLocationId", c.from}, {"toLocationId", c.to}, {"quantity", c.quantity}});
    EXPECT_EQ(r.error_text(), c.error);
  }
  EXPECT_EQ(movement_count(), movements);
  EXPECT_EQ(fx.count("batches"), batches);
  EXPECT_EQ(fx.count("audit_log WHERE action = 'transfer'"), 0);
  // Another branch's location receives.
  auto r =
      writer("transfer_stock",
             {{"productId", p}, {"fromLocationId", "loc-shelf"}, {"toLocationId", other_branch}, {"quantity", 15}});
  // Moving all 15 also shows that none of the refused cases took stock away.
  EXPECT_TRUE(r.ok) << r.error_text();
}

// ---- recall and disposal ------------------------------------------------------------------------

TEST_F(WarehouseTest, RecallWithdrawsEveryLiveBatchOfTheNumber) {
  const auto x = fx.product("Xolair");
  const auto y = fx.product("Yasmin");
  const auto other = fx.other_branch_location();
  // Four batches share B1, over two products and two branches. Only those active with stock, bx
  // and by, are to be withdrawn.
  const auto bx = fx.batch({.product_id = x, .quantity = 3, .number = "B1"});
  const auto by = fx.batch({.product_id = y, .quantity = 4, .location = other, .number = "B1"});
  const auto empty = fx.batch({.product_id = x, .quantity = 0, .number = "B1"});
  const auto depleted = fx.batch({.product_id = x, .quantity = 2, .number = "B1", .status = "depleted"});
  const auto movements = movement_count();
  // The number is matched exactly: a leading space or a lower-case letter finds nothing.
  for (const char* number : {" B1", "b1"}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(writer("recall_batch", {{"batchNumber", number}}).error_text(),
              "لم يتم العثور على دفعات نشطة بهذا الرقم");
  }
  // Blank text is treated as a missing number, with a different message from a number that matches
  // nothing.
  EXPECT_EQ(writer("recall_batch", {{"batchNumber", " \t "}}).error_text(), "رقم الدفعة مطلوب");
  EXPECT_EQ(movement_count(), movements);

  auto r = writer("recall_batch", {{"batchNumber", "B1"}, {"reason", "contaminated"}});
  ASSERT_TRUE(r.ok) << r.error_text();
  ASSERT_EQ(r.value.size(), 2u);
  // The quantity reported is what the batch held before the recall. The location has its Arabic
  // name here, while the one without an Arabic name answers "Other" below.
  EXPECT_EQ(r.value[0], (Json{{"id", bx},
                              {"product_id", x},
                              {"product_name", "Xolair"},
                              {"batch_number", "B1"},
                              {"location_id", "loc-shelf"},
                              {"location_name", "رف المنتجات"},
                              {"quantity_recalled", 3}}));
  EXPECT_EQ(r.value[1]["location_name"], "Other");
  // The whole stock leaves in one 'dispose' movement, and the given reason becomes its note.
  EXPECT_EQ(fx.movements(by), Json::array({{"dispose", -4, 4, 0, "contaminated"}}));
  for (const auto& b : {bx, by}) EXPECT_EQ(fx.status(b), "disposed");
  EXPECT_EQ(fx.status(depleted), "depleted");
  // A batch with nothing in stock gets no movement, so the recall leaves no 0 -> 0 row behind.
  EXPECT_EQ(fx.movements(empty), Json::array());
  // Both movements are booked to the branch of the caller, even the one for by, which lies in the
  // other branch.
  EXPECT_EQ(fx.count("stock_movements WHERE reference_type = 'recall' AND branch_id = '" + fx.branch() + "'"), 2);
  // One audit row for the recall, under the batch number rather than a batch id, with the reason
  // stored as it was given.
  EXPECT_EQ(fx.count("audit_log WHERE action = 'recall' AND entity_id = 'B1' AND changes_json = 'contaminated'"), 1);
  EXPECT_EQ(outbox("batch_recalled"), 1);
  // The withdrawn batches no longer count as live, so a second recall finds none.
  EXPECT_EQ(writer("recall_batch", {{"batchNumber", "B1"}}).error_text(), "لم يتم العثور على دفعات نشطة بهذا الرقم");
}

TEST_F(WarehouseTest, DisposalWritesOffAndNeverRevives) {
  const auto p = fx.product("Panadol");
  const auto three = fx.batch({.product_id = p, .quantity = 3});
  // Disposed yet still holding 5, a state in which taking away a part must not make the batch
  // active again.
  const auto recalled = fx.batch({.product_id = p, .quantity = 5, .status = "disposed"});
  const auto expired = fx.batch({.product_id = p, .quantity = 4, .status = "expired"});
  struct Case {
    const char* name;
    std::string batch;
    std::int64_t quantity;
    Json reason;  // null: absent
    std::string error;
    std::int64_t left;
    std::string status;
  };
  // The order matters, because the cases share the batch three: it holds 3, loses 2 to leave 1,
  // loses 1 to leave 0, and then refuses 1 more. Status and quantity are compared after refusals
  // too.
  const Case cases[] = {
      {"above the stock", three, 5, nullptr, "الكمية المطلوبة (5) أكبر من المتاح (3)", 3, "active"},
      {"zero", three, 0, nullptr, "الكمية يجب أن تكون أكبر من صفر", 3, "active"},
      {"another tenant's batch", "nope", 1, nullptr, "الدفعة غير موجودة", 3, "active"},
      {"part, empty reason kept", three, 2, "", "", 1, "active"},
      {"the rest", three, 1, nullptr, "", 0, "disposed"},
      {"nothing left", three, 1, nullptr, "الكمية المطلوبة (1) أكبر من المتاح (0)", 0, "disposed"},
      {"part of a recalled batch stays disposed", recalled, 2, "broken", "", 3, "disposed"},
      {"part of an expired batch stays expired", expired, 1, nullptr, "", 3, "expired"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json args{{"batchId", c.batch}, {"quantity", c.quantity}};
    // Null in the table means the argument is not sent at all, which differs from sending an empty
    // reason.
    if (!c.reason.is_null()) args["reason"] = c.reason;
    auto r = writer("dispose_batch", args);
    if (c.error.empty())
      EXPECT_TRUE(r.ok) << r.error_text();
    else
      EXPECT_EQ(r.error_text(), c.error);
    // The unknown id has no row to read, so the case checks instead that the batch three was left
    // alone.
    const auto& id = c.batch == "nope" ? three : c.batch;
    EXPECT_EQ(fx.qty(id), c.left);
    EXPECT_EQ(fx.status(id), c.status);
  }
  // Two movements only, as refused cases add none. The empty reason stays an empty note, and the
  // absent one is NULL.
  EXPECT_EQ(fx.movements(three), Json::array({{"dispose", -2, 3, 1, ""}, {"dispose", -1, 1, 0, "<null>"}}));
  // Of the four disposals that succeeded, two had no reason, one had an empty one and one said
  // "broken"; hence 2 here, 1 below and 4 outbox entries.
  EXPECT_EQ(fx.count("audit_log WHERE action = 'dispose' AND changes_json IS NULL"), 2);
  EXPECT_EQ(fx.count("audit_log WHERE action = 'dispose' AND changes_json = ''"), 1);
  EXPECT_EQ(outbox("batch_disposed"), 4);
}

// ---- supplier returns ---------------------------------------------------------------------------

class SupplierReturnTest : public WarehouseTest {
 protected:
  // The base SetUp signs in. Both batches belong to inv, so they can be returned against it.
  void SetUp() override {
    WarehouseTest::SetUp();
    p = fx.product("Panadol");
    inv = fx.invoice({});
    twelve = fx.batch({.product_id = p, .quantity = 12, .invoice = inv});
    six = fx.batch({.product_id = p, .quantity = 6, .invoice = inv});
  }
  static Json line(const std::string& product, const std::string& batch, std::int64_t q, std::int64_t cost = 250) {
    return {{"product_id", product}, {"batch_id", batch}, {"quantity", q}, {"unit_cost", cost}};
  }
  // An empty invoice stands for inv, so a test that wants an unknown invoice must pass some other
  // text.
  Reply create(Json items, const std::string& supplier = "sup-test-1", std::string invoice = "") {
    if (invoice.empty()) invoice = inv;
    return writer(
        "create_supplier_return",
        {{"data",
          {{"supplier_id", supplier}, {"invoice_id", invoice}, {"return_date", "2025-02-01"}, {"items", items}}}});
  }
  // Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value; a failure
  // answers an empty id.
  std::string created(Json items) {
    auto r = create(std::move(items));
    EXPECT_TRUE(r.ok) << r.error_text();
    return r.ok ? r.value.get<std::string>() : "";
  }
  Reply confirm(const std::string& id) { return writer("confirm_supplier_return", {{"returnId", id}}); }
  std::string p, inv, twelve, six;
};

TEST_F(SupplierReturnTest, NumbersShareOneCountWithPurchaseReturns) {
  // Worth 3 x 250 + 2 x 100 = 950, the total expected below.
  const auto first = created(Json::array({line(p, twelve, 3), line(p, six, 2, 100)}));
  // Put in by hand as a purchase return with number 2. The next supplier return must be 3, so the
  // two kinds share one sequence under different prefixes.
  exec_bound(app.db(),
             "INSERT INTO supplier_returns (id, tenant_id, supplier_id, invoice_id, branch_id, return_number, "
             "return_date, status, created_by) VALUES ('pret', ?1, 'sup-test-1', ?2, ?3, 'PRET-00002', '2025-02-01', "
             "'confirmed', 'user-admin')",
             fx.tenant(), inv, fx.branch());
  // A return without lines is accepted and takes a number like any other.
  const auto third = created(Json::array());
  auto list = call("get_supplier_returns", Json::object());
  ASSERT_TRUE(list.ok) << list.error_text();
  // Newest first, so index 2 is the return of two lines and index 0 the empty one.
  EXPECT_EQ(ids(list.value, "return_number"), (std::vector<std::string>{"SRET-00003", "PRET-00002", "SRET-00001"}));
  EXPECT_EQ(list.value[2]["total_amount"], 950);
  EXPECT_EQ(list.value[2]["item_count"], 2);
  EXPECT_EQ(list.value[2]["status"], "pending");
  EXPECT_EQ(list.value[0]["item_count"], 0);
  EXPECT_EQ(fx.qty(twelve), 12);  // creation moves no stock
  // An empty supplier is a filter that matches nothing; leaving the argument out lists all.
  EXPECT_EQ(call("get_supplier_returns", {{"supplierId", ""}}).value, Json::array());
  EXPECT_EQ(call("get_supplier_returns", {{"supplierId", "sup-test-1"}}).value.size(), 3u);
  // Two, not three: the row inserted by hand went past the command and queued nothing.
  EXPECT_EQ(outbox("supplier_return_created"), 2);
  (void)first;
  (void)third;
}

TEST_F(SupplierReturnTest, CreationIsChecked) {
  const auto other_supplier = fx.supplier("Other");
  const auto other_invoice = fx.invoice({});
  // The right product but another invoice, so only the check on the invoice can refuse it.
  const auto foreign_batch = fx.batch({.product_id = p, .quantity = 3, .invoice = other_invoice});
  const auto other_product = fx.product("Brufen");
  struct Case {
    const char* name;
    Json items;
    std::string supplier;
    std::string invoice;
    std::string error;
  };
  // Each case breaks one rule. In the last, 4,000,000,000 x 4,000,000,000 is 1.6 x 10^19, beyond
  // the 64-bit signed limit of about 9.2 x 10^18, so the total must be refused instead of wrapping
  // round.
  const Case cases[] = {
      {"invoice of another supplier", Json::array(), other_supplier, "", "الفاتورة غير موجودة"},
      {"no such invoice", Json::array(), "sup-test-1", "none", "الفاتورة غير موجودة"},
      {"quantity 0", Json::array({line(p, twelve, 0)}), "sup-test-1", "", "الكمية يجب أن تكون أكبر من صفر"},
      {"negative cost", Json::array({line(p, twelve, 1, -1)}), "sup-test-1", "", "المبلغ لا يمكن أن يكون سالباً"},
      {"batch of another product", Json::array({line(other_product, twelve, 1)}), "sup-test-1", "",
       "الدفعة غير موجودة"},
      {"no such batch", Json::array({line(p, "none", 1)}), "sup-test-1", "", "الدفعة غير موجودة"},
      {"batch of another invoice", Json::array({line(p, foreign_batch, 1)}), "sup-test-1", "",
       "الدفعة لا تنتمي لهذه الفاتورة"},
      {"total too large", Json::array({line(p, twelve, 4'000'000'000, 4'000'000'000)}), "sup-test-1", "",
       "المبلغ كبير جداً"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(create(c.items, c.supplier, c.invoice).error_text(), c.error);
  }
  // A refused line must not leave the head of the return behind, so both tables are checked.
  EXPECT_EQ(fx.count("supplier_returns"), 0);
  EXPECT_EQ(fx.count("supplier_return_items"), 0);
}

TEST_F(SupplierReturnTest, ConfirmationLowersEachBatchOrRefusesWhole) {
  const auto five = created(Json::array({line(p, twelve, 5)}));
  ASSERT_TRUE(confirm(five).ok);
  // The change is stored as 5 without a minus sign although stock falls from 12 to 7; for this
  // type the direction shows only in before and after.
  EXPECT_EQ(fx.movements(twelve), Json::array({{"supplier_return", 5, 12, 7, "<null>"}}));
  EXPECT_EQ(fx.status(twelve), "active");
  EXPECT_EQ(fx.count("stock_movements WHERE reference_id = '" + five + "' AND branch_id = '" + fx.branch() + "'"), 1);
  EXPECT_EQ(fx.count("audit_log WHERE action = 'confirm' AND entity_type = 'supplier_return'"), 1);
  // A return is confirmed once; the second attempt must not lower the stock again.
  EXPECT_EQ(confirm(five).error_text(), "مرتجعات المورد ليست قيد الانتظار");

  // Each line alone fits the stock of 6, but together they do not: the first would leave 2, and
  // the second then asks for 4. The message shows that the second line is measured against what
  // the first left.
  const auto too_much = created(Json::array({line(p, six, 4), line(p, six, 4)}));
  EXPECT_EQ(confirm(too_much).error_text(), "كمية الإرجاع (4) أكبر من المتاح (2)");
  // The first line must be undone as well: stock back at 6, no movement kept and the return still
  // pending.
  EXPECT_EQ(fx.qty(six), 6);
  EXPECT_EQ(fx.movements(six), Json::array());
  EXPECT_EQ(query_text(app.db(), "SELECT status FROM supplier_returns WHERE id = '" + too_much + "'"), "pending");

  // Takes the last 7 of twelve. At 0 the batch becomes 'returned', not 'depleted' or 'disposed'.
  const auto rest = created(Json::array({line(p, twelve, 7)}));
  ASSERT_TRUE(confirm(rest).ok);
  EXPECT_EQ(fx.status(twelve), "returned");
  // This return is already confirmed, yet the tenant mismatch is what gets answered, so that check
  // comes first.
  EXPECT_EQ(writer("confirm_supplier_return", {{"returnId", rest}, {"tenantId", "t-2"}}).error_text(),
            "هوية المستأجر غير متطابقة");
  EXPECT_EQ(confirm("none").error_text(), "Query returned no rows");
}

// ---- stock takes --------------------------------------------------------------------------------

class StockTakeTest : public WarehouseTest {
 protected:
  // Answers an empty id when the start is refused. Only one take per branch may be in progress, so
  // a test must confirm or cancel before it starts another.
  std::string start() {
    auto r = writer("start_stock_take", {{"notes", "monthly"}});
    EXPECT_TRUE(r.ok) << r.error_text();
    return r.ok ? r.value.get<std::string>() : "";
  }
  // Answers an empty text when the take has no line for the batch, which the first test uses to
  // show that a batch was left out.
  std::string line_of(const std::string& take, const std::string& batch) {
    return query_text(app.db(), "SELECT id FROM stock_take_items WHERE stock_take_id = '" + take +
                                    "' AND batch_id = '" + batch + "'");
  }
  // Goes through call(), as counting a line sends neither a user nor a branch.
  Reply count(const std::string& item, std::int64_t actual) {
    return call("update_stock_take_item", {{"itemId", item}, {"actualQuantity", actual}});
  }
  Reply confirm(const std::string& take) { return writer("confirm_stock_take", {{"stockTakeId", take}}); }
};

TEST_F(StockTakeTest, CountsAdjustByTheirDifference) {
  const auto p = fx.product("Panadol");
  const auto ten = fx.batch({.product_id = p, .quantity = 10});
  // Stock at the other branch must not appear in a take of the main one, so two lines are
  // expected, not three.
  const auto other_branch = fx.batch({.product_id = p, .quantity = 5, .location = fx.other_branch_location()});
  const auto emptied = fx.batch({.product_id = p, .quantity = 4});
  const auto take = start();
  auto items = call("get_stock_take_items", {{"stockTakeId", take}});
  ASSERT_TRUE(items.ok) << items.error_text();
  EXPECT_EQ(ids(items.value, "batch_id").size(), 2u);  // only the branch's batches
  EXPECT_EQ(line_of(take, other_branch), "");
  // Refused because a take of this branch is still in progress.
  EXPECT_EQ(writer("start_stock_take", Json::object()).error_text(), "يوجد جرد مخزون قيد التقدم لهذا الفرع");

  // Counted 7 against 10 in stock, a difference of -3; that difference is what confirmation will
  // apply.
  ASSERT_TRUE(count(line_of(take, ten), 7).ok);
  ASSERT_TRUE(count(line_of(take, emptied), 0).ok);
  // The refused count leaves the 7 in place, as the later adjustment by 3 shows.
  EXPECT_EQ(count(line_of(take, ten), -1).error_text(), "الكمية لا يمكن أن تكون سالبة");
  // A customer return of 2 during the count survives: the batch moves by the counted difference.
  {
    // Changes stock under the connection's guard without a command. The block must end before the
    // next command so that the guard is released.
    auto g = app.db().lock();
    ASSERT_TRUE(g);
    ASSERT_TRUE(cmd::apply_stock_change(**g, {.tenant_id = fx.tenant(),
                                              .batch_id = ten,
                                              .branch_id = fx.branch(),
                                              .user_id = "user-admin",
                                              .movement_type = "customer_return",
                                              .delta = 2,
                                              .reference_type = "return"}));
  }
  auto list = call("get_stock_takes", {{"branchId", fx.branch()}});
  EXPECT_EQ(list.value[0]["item_count"], 2);
  // Both lines differ from the stock they were counted against: 7 for 10 and 0 for 4.
  EXPECT_EQ(list.value[0]["discrepancy_count"], 2);
  ASSERT_TRUE(confirm(take).ok);
  // The batch went from 10 to 12 during the count, and 12 - 3 = 9. Writing the counted 7 would
  // have lost the 2 that came back. The adjustment stores 3 without a sign.
  EXPECT_EQ(fx.movements(ten), Json::array({{"customer_return", 2, 10, 12, "<null>"}, {"adjust", 3, 12, 9, "<null>"}}));
  EXPECT_EQ(fx.movements(emptied), Json::array({{"adjust", 4, 4, 0, "<null>"}}));
  // An adjustment down to 0 marks the batch depleted, while a disposal or a supplier return down
  // to 0 gives their own status.
  EXPECT_EQ(fx.status(emptied), "depleted");
  EXPECT_EQ(fx.count("stock_take_items WHERE adjustment_applied = 1"), 2);
  EXPECT_EQ(fx.count("audit_log WHERE action = 'confirm' AND entity_type = 'stock_take'"), 1);

  // After confirmation neither a new count nor a second confirmation is accepted, so the
  // difference cannot be applied twice.
  EXPECT_EQ(count(line_of(take, ten), 8).error_text(), "الجرد ليس قيد التقدم");
  EXPECT_EQ(confirm(take).error_text(), "الجرد ليس قيد التقدم");
  const auto next = start();  // a completed take no longer blocks
  ASSERT_TRUE(call("cancel_stock_take", {{"stockTakeId", next}}).ok);
  EXPECT_EQ(query_text(app.db(), "SELECT status FROM stock_takes WHERE id = '" + next + "'"), "cancelled");
  // Starting again works only because the take before it was cancelled; start() itself reports a
  // refusal.
  start();
  // Cancelling a completed take answers ok but changes nothing, unlike the count and the
  // confirmation, which are refused.
  ASSERT_TRUE(call("cancel_stock_take", {{"stockTakeId", take}}).ok);  // completed stays completed
  EXPECT_EQ(query_text(app.db(), "SELECT status FROM stock_takes WHERE id = '" + take + "'"), "completed");
}

TEST_F(StockTakeTest, TheExampleOfTheCountWithASaleDuringIt) {
  const auto p = fx.product("Panadol");
  const auto ten = fx.batch({.product_id = p, .quantity = 10});
  const auto take = start();
  // A difference of -3, fixed before the sale below takes place.
  ASSERT_TRUE(count(line_of(take, ten), 7).ok);
  {
    auto g = app.db().lock();
    ASSERT_TRUE(g);
    // The sale takes the batch from 10 to 8. status_at_zero does not come into play, since stock
    // remains.
    ASSERT_TRUE(cmd::apply_stock_change(**g, {.tenant_id = fx.tenant(),
                                              .batch_id = ten,
                                              .branch_id = fx.branch(),
                                              .user_id = "user-admin",
                                              .movement_type = "sell",
                                              .delta = -2,
                                              .status_at_zero = "depleted"}));
  }
  ASSERT_TRUE(confirm(take).ok);
  // 8 - 3 = 5: the three missing units and the two sold ones are both taken off, each once.
  EXPECT_EQ(fx.qty(ten), 5);
  EXPECT_EQ(fx.movements(ten).back(), (Json{"adjust", 3, 8, 5, "<null>"}));
}

// ---- low stock ----------------------------------------------------------------------------------

TEST_F(WarehouseTest, LowStockListsShortfallsWithTheLastSupplier) {
  const auto s1 = fx.supplier("S1");
  const auto s2 = fx.supplier("S2");
  const auto s3 = fx.supplier("S3");
  // Minimum 10. Only the 3 and the 4 count, giving 7 and a shortfall of 3; the 5 at the other
  // branch and the 9 in a depleted batch do not.
  const auto low = fx.product("Low", 10);
  fx.batch({.product_id = low, .quantity = 3});
  fx.batch({.product_id = low, .quantity = 4, .location = "loc-store"});
  fx.batch({.product_id = low, .quantity = 5, .location = fx.other_branch_location()});
  fx.batch({.product_id = low, .quantity = 9, .status = "depleted"});
  fx.invoice({.supplier_id = s1, .product_id = low});
  // Stock equal to the minimum is no shortfall, so this product must not be listed.
  const auto exact = fx.product("Exact", 10);
  fx.batch({.product_id = exact, .quantity = 10});
  const auto nine = fx.product("Nine", 10);
  fx.batch({.product_id = nine, .quantity = 1});
  // Three invoices for one product: confirmed in January by S2, confirmed in February by S3, and a
  // draft by S1 written last. S3 must win, so neither the order of writing nor a draft decides.
  fx.invoice({.supplier_id = s2, .confirmed_at = "2025-01-01T09:00:00.000Z", .product_id = nine});
  fx.invoice({.supplier_id = s3, .confirmed_at = "2025-02-01T09:00:00.000Z", .product_id = nine});
  fx.invoice({.supplier_id = s1, .status = "draft", .confirmed_at = std::nullopt, .product_id = nine});
  // Has no invoice at all, so it is listed with a null supplier rather than left out.
  const auto five = fx.product("Five", 10);
  fx.batch({.product_id = five, .quantity = 5});
  fx.product("No minimum", 0);
  // Clears the minimum of every other product of the tenant, so seeded products cannot join the
  // list and it can be compared whole.
  exec_sql(app.db(), "UPDATE products SET min_stock_level = 0 WHERE tenant_id = '" + fx.tenant() +
                         "' AND id NOT IN ('" + low + "', '" + exact + "', '" + nine + "', '" + five + "')");

  auto r = call("get_low_stock_products", {{"branchId", fx.branch()}});
  ASSERT_TRUE(r.ok) << r.error_text();
  // Largest shortfall first: nine lacks 9, five lacks 5 and low lacks 3, the reverse of no order
  // in which they were made.
  EXPECT_EQ(ids(r.value, "product_id"), (std::vector<std::string>{nine, five, low}));
  EXPECT_EQ(r.value[2]["current_qty"], 7);
  EXPECT_EQ(r.value[2]["deficit"], 3);
  EXPECT_EQ(r.value[2]["supplier_name"], "S1");
  EXPECT_EQ(r.value[0]["supplier_name"], "S3");  // the latest confirmation, not the later draft
  EXPECT_EQ(r.value[1]["supplier_id"], nullptr);
  EXPECT_EQ(r.value[1]["deficit"], 5);
}

}  // namespace
}  // namespace vz::test
