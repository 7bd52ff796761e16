// The statements a pharmacist waits on keep a plan that starts from the selective index, on a file
// without planner statistics. Without them SQLite takes an equality on any index's first column to
// be equally selective, so a statement that offers it the tenant's expiry or date index for a lookup
// by product or customer may walk every batch or sale of the pharmacy for each row it answers. Each
// command below runs as the screens call it; the statements it ran are caught as they start, and the
// plan of each one named by a case must hold the index it names and none of the broad ones.
#include <sqlite3.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos_fixture.h"
#include "test_app.h"

namespace vz::test {
namespace {

// Every statement text the command runs, in order.
std::vector<std::string> statements_of(TestApp& app, std::string_view command, const Json& args) {
  sqlite3* raw = nullptr;
  {
    auto guard = app.db().lock();
    if (!guard) throw std::runtime_error(guard.error());
    raw = (*guard)->raw();
  }
  std::vector<std::string> texts;
  sqlite3_trace_v2(
      raw, SQLITE_TRACE_STMT,
      [](unsigned, void* sink, void* stmt, void*) {
        if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)))
          static_cast<std::vector<std::string>*>(sink)->emplace_back(sql);
        return 0;
      },
      &texts);
  const auto reply = app.invoke(command, args);
  sqlite3_trace_v2(raw, 0, nullptr, nullptr);
  EXPECT_TRUE(reply.ok) << command << ": " << reply.error_text();
  return texts;
}

// The plan's lines, one per row of EXPLAIN QUERY PLAN.
std::string plan_of(TestApp& app, const std::string& sql) {
  auto guard = app.db().lock();
  if (!guard) throw std::runtime_error(guard.error());
  auto stmt = (*guard)->prepare("EXPLAIN QUERY PLAN " + sql);
  if (!stmt) throw std::runtime_error(sql + ": " + stmt.error());
  std::string plan;
  while (*stmt->step()) plan += *stmt->text(3) + "\n";
  return plan;
}

struct Case {
  std::string command;
  Json args;
  std::string statement;  // a piece of text that picks the statements out of those the command runs
  std::string uses;       // what each such plan must hold
  std::vector<std::string> never = {"idx_batches_expiry (tenant_id=?)", "idx_sales_tenant_date (tenant_id=?)",
                                    "idx_customer_payments_tenant", "idx_supplier_invoices_tenant"};
};

class Plans : public ::testing::Test {
 protected:
  void SetUp() override {
    app.sign_in();
    // Whatever measured this file before, the plans are judged without statistics.
    exec_sql(app.db(), "DROP TABLE IF EXISTS sqlite_stat1");
    ASSERT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM sqlite_schema WHERE name LIKE 'sqlite_stat%'"), 0);
    batch = fx.batch({.product_id = "prod-1", .quantity = 50});
    customer = fx.customer(-1);
    fx.open_session();
  }
  Json tenant_and_branch(Json extra = Json::object()) const {
    Json a{{"tenantId", fx.tenant()}, {"branchId", fx.branch()}};
    for (auto& [k, v] : extra.items()) a[k] = v;
    return a;
  }
  void expect_sound(const Case& c) {
    const auto texts = statements_of(app, c.command, c.args);
    int checked = 0;
    for (const auto& sql : texts) {
      if (sql.find(c.statement) == std::string::npos) continue;
      ++checked;
      const auto plan = plan_of(app, sql);
      EXPECT_NE(plan.find(c.uses), std::string::npos) << c.command << "\n" << sql << "\n" << plan;
      for (const auto& broad : c.never)
        EXPECT_EQ(plan.find(broad), std::string::npos) << c.command << "\n" << sql << "\n" << plan;
    }
    EXPECT_GT(checked, 0) << c.command << " ran no statement with: " << c.statement;
  }

  TestApp app;
  PosFixture fx{app};
  std::string batch, customer;
};

TEST_F(Plans, BatchesAreFoundByProduct) {
  const std::string by_product = "USING INDEX idx_batches_product (product_id=? AND status=?)";
  const std::vector<Case> cases = {
      {"search_products_pos", tenant_and_branch({{"query", "Para"}}), "FROM batches b LEFT JOIN storage_locations",
       "SEARCH b " + by_product},
      {"create_sale", fx.sale_args(Json::array({PosFixture::line("prod-1", 1, 15000)}), "cash", 15000),
       "SELECT id, quantity_current, unit_cost FROM batches", "SEARCH batches " + by_product},
      {"transfer_stock",
       tenant_and_branch({{"userId", "user-admin"},
                          {"productId", "prod-1"},
                          {"fromLocationId", "loc-shelf"},
                          {"toLocationId", "loc-store"},
                          {"quantity", 2}}),
       "location_id = ?3 AND status = 'active'", "SEARCH batches " + by_product},
  };
  for (const auto& c : cases) expect_sound(c);
}

// Stock is read from the kept figures: the counts by tenant and branch, a product's level by product
// and branch, the branch's sums by location; none of them walks the batches. Where a report walks the
// stocked products or the catalogue, it reads the products' stock index in product order beside the
// kept rows in the same order.
TEST_F(Plans, StockIsReadFromTheKeptFigures) {
  const std::string level = "SEARCH bs USING PRIMARY KEY (product_id=? AND branch=?)";
  const std::string by_location = "SEARCH st USING INDEX idx_stock_totals_location (location_id=?)";
  const std::string product_by_id = "SEARCH p USING COVERING INDEX idx_products_stock (id=? AND tenant_id=?";
  const std::vector<std::string> batches = {"SCAN b\n", "SEARCH b ", "SCAN batches", "SEARCH batches"};
  const std::vector<std::string> walks = {"SCAN b\n",
                                          "SEARCH b ",
                                          "SCAN batches",
                                          "SEARCH batches",
                                          "SCAN p\n",
                                          "idx_products_tenant",
                                          "sqlite_autoindex_products_1"};
  const std::vector<Case> cases = {
      {"get_dashboard_stats", tenant_and_branch(), "LEFT JOIN tenant_stock_counts t",
       "SEARCH bc USING PRIMARY KEY (tenant=? AND branch=?)", walks},
      {"get_dashboard_stats", tenant_and_branch(), "LEFT JOIN tenant_stock_counts t",
       "SEARCH t USING PRIMARY KEY (tenant=?)", walks},
      {"get_system_alerts", tenant_and_branch(), "LEFT JOIN tenant_stock_counts t",
       "SEARCH t USING PRIMARY KEY (tenant=?)", walks},
      {"get_inventory_report", tenant_and_branch(), "FROM tenant_stock_counts", "SEARCH tenant_stock_counts", walks},
      {"get_inventory_report", tenant_and_branch(), "WITH listed AS", level, batches},
      {"get_inventory_report", tenant_and_branch(), "WITH listed AS", "SCAN p USING COVERING INDEX idx_products_stock",
       batches},
      {"get_inventory_report", tenant_and_branch(), "SUM(st.qty * p.sale_price)", product_by_id, batches},
      {"get_inventory_report", tenant_and_branch(), "LEFT JOIN last_movements lm",
       "SEARCH lm USING PRIMARY KEY (product_id=? AND tenant=? AND branch=?)", batches},
      {"get_inventory_report", tenant_and_branch(), "LEFT JOIN last_movements lm", product_by_id, batches},
      {"get_inventory_report", tenant_and_branch(), "SUM(st.stocked_value), 0)", by_location, batches},
      {"get_inventory_report", tenant_and_branch(), "LEFT JOIN stock_totals st", by_location, batches},
      {"get_balance_sheet_summary", tenant_and_branch(), "SUM(st.active_value)", by_location, batches},
      {"get_low_stock_products", tenant_and_branch(), "FROM branch_stock bs", level, batches},
  };
  for (const auto& c : cases) expect_sound(c);
}

// The expiry figures read the kept counts per expiry day, or the tenant's active batches by date, not
// every batch the pharmacy ever had.
TEST_F(Plans, ExpiryFiguresReadActiveBatches) {
  const std::vector<std::string> batches = {"SCAN b\n", "SEARCH b ", "SCAN batches", "SEARCH batches"};
  const std::vector<Case> cases = {
      {"get_dashboard_stats", tenant_and_branch(), "FROM expiry_counts e",
       "SEARCH e USING PRIMARY KEY (tenant=? AND expiry_date<?)", batches},
      {"get_system_alerts", tenant_and_branch(), "FROM expiry_counts WHERE",
       "SEARCH expiry_counts USING INDEX idx_expiry_counts_day (tenant=? AND day<?)", batches},
      // One step into the active batches' expiry index per kept day that can be at risk.
      {"get_expiry_report", tenant_and_branch(), "AS stock_value",
       "SEARCH b USING INDEX idx_batches_status_expiry (tenant_id=? AND status=? AND expiry_date=?)"},
  };
  for (const auto& c : cases) expect_sound(c);
}

TEST_F(Plans, SalesAndPaymentsAreFoundByCustomer) {
  const std::string by_customer = "SEARCH s USING INDEX idx_sales_customer_id (customer_id=?)";
  const Json tenant{{"tenantId", fx.tenant()}};
  const Json one{{"tenantId", fx.tenant()}, {"customerId", customer}};
  const std::vector<Case> cases = {
      {"get_customer_credit_report", tenant, "MAX(s.created_at)",
       "SEARCH s USING INDEX idx_sales_customer_last (tenant_id=? AND customer_id=?)"},
      {"get_customers", tenant, "MAX(s.created_at)", by_customer},
      {"get_dashboard_stats", tenant_and_branch(), "EXISTS (SELECT 1 FROM sales s", by_customer},
      {"get_balance_sheet_summary", tenant_and_branch(), "EXISTS (SELECT 1 FROM sales s", by_customer},
      {"get_customer", one, "FROM sales WHERE customer_id", "SEARCH sales USING INDEX idx_sales_customer_id"},
      {"get_customer", one, "FROM customer_payments p", "USING INDEX idx_customer_payments_customer"},
      {"get_customer_statement", one, "UNION ALL", by_customer},
      {"get_customer_statement", one, "UNION ALL", "SEARCH p USING INDEX idx_customer_payments_customer"},
  };
  for (const auto& c : cases) expect_sound(c);
}

TEST_F(Plans, InvoicesAreFoundBySupplier) {
  const Json tenant{{"tenantId", fx.tenant()}};
  const Json one{{"tenantId", fx.tenant()}, {"supplierId", "sup-test-1"}};
  const std::vector<std::string> broad = {"idx_supplier_invoices_tenant", "SCAN i\n", "SCAN supplier_invoices"};
  const std::vector<Case> cases = {
      {"get_dashboard_stats", tenant_and_branch(), "supplier_balance",
       "SEARCH si USING INDEX idx_supplier_invoices_supplier", broad},
      {"get_supplier_statement", one, "FROM supplier_invoices i",
       "SEARCH i USING INDEX idx_supplier_invoices_supplier_status (supplier_id=? AND status=?)", broad},
      {"get_suppliers_full", tenant, "FROM supplier_invoices i",
       "SEARCH i USING INDEX idx_supplier_invoices_supplier_status (supplier_id=? AND status=?)", broad},
      {"get_supplier", one, "status != 'cancelled'",
       "SEARCH supplier_invoices USING INDEX idx_supplier_invoices_supplier_status (supplier_id=?)", broad},
  };
  for (const auto& c : cases) expect_sound(c);
}

// The sales by product read the kept totals: a short period by the key's time range, sorted by
// product; a period that covers most of the history by a walk of the product index, grouped as it
// comes. Either way no sale or line is read, and the products are named from their label index.
TEST_F(Plans, SalesByProductReadTheKeptTotalsInTheOrderThatFitsThePeriod) {
  const std::string t = "'" + fx.tenant() + "'", b = "'" + fx.branch() + "'";
  exec_sql(app.db(),
           "INSERT INTO sales (id, tenant_id, branch_id, sale_number, cashier_id, total, created_at) VALUES"
           " ('plan-old', " +
               t + ", " + b +
               ", 'P-1', 'user-admin', 10, '2025-06-01T10:00:00.000Z'),"
               " ('plan-new', " +
               t + ", " + b +
               ", 'P-2', 'user-admin', 10, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'));"
               "INSERT INTO sale_items (id, tenant_id, sale_id, product_id, batch_id, quantity, unit_price,"
               " unit_cost, subtotal) VALUES ('plan-i1', " +
               t + ", 'plan-old', 'prod-1', '" + batch + "', 1, 10, 5, 10), ('plan-i2', " + t +
               ", 'plan-new', 'prod-1', '" + batch + "', 1, 10, 5, 10)");
  const std::string today = query_text(app.db(), "SELECT DATE('now', 'localtime')");
  const auto by_product = [&](const std::string& from) {
    return tenant_and_branch({{"filters", {{"date_from", from}, {"date_to", today}, {"group_by", "product"}}}});
  };
  const std::string label = "SEARCH p USING COVERING INDEX idx_products_label (id=? AND tenant_id=?)";
  const std::vector<std::string> lines = {"SCAN s", "SEARCH s ", "SCAN si", "SEARCH si ", "SCAN i", "SEARCH i "};
  std::vector<std::string> walked_never = lines;
  walked_never.push_back("TEMP B-TREE FOR GROUP BY");
  const std::vector<Case> cases = {
      {"get_sales_report", by_product(today), "FROM product_sales_totals t",
       "SEARCH t USING PRIMARY KEY (tenant_id=? AND branch_id=? AND quarter>? AND quarter<?)", lines},
      {"get_sales_report", by_product(today), "FROM product_sales_totals t", label, lines},
      {"get_sales_report", by_product("2025-01-01"), "FROM product_sales_totals t",
       "SEARCH t USING COVERING INDEX idx_product_sales_totals_product (tenant_id=? AND branch_id=?)", walked_never},
      {"get_sales_report", by_product("2025-01-01"), "FROM product_sales_totals t", label, walked_never},
      {"get_dashboard_stats", tenant_and_branch(), "AS total_qty",
       "SEARCH t USING PRIMARY KEY (tenant_id=? AND branch_id=? AND quarter>?)", lines},
      {"get_dashboard_stats", tenant_and_branch(), "AS total_qty", label, lines},
  };
  for (const auto& c : cases) expect_sound(c);
}

// The recent sales are the newest few of the date index, read from its end; the tax report reads the
// period's range of it, newest first, without a sort.
TEST_F(Plans, RecentSalesAndTheTaxPeriodReadTheDateIndexInOrder) {
  const std::string today = query_text(app.db(), "SELECT DATE('now', 'localtime')");
  const std::vector<Case> cases = {
      {"get_dashboard_stats",
       tenant_and_branch(),
       "ORDER BY s.created_at DESC LIMIT 5",
       "SEARCH s USING INDEX idx_sales_tenant_date (tenant_id=?)",
       {"TEMP B-TREE"}},
      {"get_tax_report",
       tenant_and_branch({{"dateFrom", today}, {"dateTo", today}}),
       "AND date(s.created_at) >=",
       "SEARCH s USING INDEX idx_sales_tenant_date (tenant_id=? AND created_at>? AND created_at<?)",
       {"TEMP B-TREE"}},
  };
  for (const auto& c : cases) expect_sound(c);
}

TEST_F(Plans, TheLowStockListFindsEachLastSupplierByProduct) {
  expect_sound({"get_low_stock_products", tenant_and_branch(), "FROM supplier_invoice_items it",
                "SEARCH it USING INDEX idx_invoice_items_product (product_id=? AND tenant_id=?)"});
}

}  // namespace
}  // namespace vz::test
