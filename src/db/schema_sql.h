// The statement texts of the schema, one per upgrade step that creates tables or indexes. Each text
// holds several statements that the engine runs in turn; every one of them is "IF NOT EXISTS", so a
// text can run on any database any number of times. Used by run_migrations only.
#pragma once
#include <string_view>

namespace vz::db::schema {

extern const std::string_view kCore;             // tenancy, catalogue, stock, purchasing, sales, money, audit
extern const std::string_view kAssets;           // fixed assets and depreciation
extern const std::string_view kSync;             // sync state, table state, outbox
extern const std::string_view kSyncConfig;       // the sync key/value table
extern const std::string_view kVavaraziConfigs;  // unused settings table kept for old databases
extern const std::string_view kProductSubstitutes;
extern const std::string_view kPaymentSchedules;
extern const std::string_view kExpenseTemplates;
extern const std::string_view kParkedCarts;
extern const std::string_view kAlertDismissals;
extern const std::string_view kPendingOutboxIndex;  // needs the outbox's appended columns
extern const std::string_view kSyncDeletions;
extern const std::string_view kLateIndexes;
extern const std::string_view kLookupIndexes;
extern const std::string_view kStockTotals;         // stock per product and location, kept by triggers on batches
extern const std::string_view kStockRecount;        // the same figures summed from the batches
extern const std::string_view kSalesTotals;         // live sales per quarter hour and cashier, kept by triggers
extern const std::string_view kSalesRecount;        // the same figures summed from the sales and their lines
extern const std::string_view kStockLevels;         // stock per product and branch or overall, and counts by state
extern const std::string_view kBranchStockRecount;  // the levels and counts recounted, in this order
extern const std::string_view kProductStockRecount;
extern const std::string_view kTenantCountsRecount;
extern const std::string_view kBranchCountsRecount;
extern const std::string_view kExpiryCounts;  // stocked active batches per expiry text and location
extern const std::string_view kExpiryRecount;
extern const std::string_view kProductStockIndex;  // what the stock reports read of a product, by id
extern const std::string_view kLastMovements;      // each product's latest movement per tenant and branch
extern const std::string_view kLastMovementsRecount;
extern const std::string_view kReportIndexes;
extern const std::string_view kProductSalesTotals;   // live sale lines per quarter hour, product and cashier
extern const std::string_view kProductSalesIndex;    // the same rows in product order
extern const std::string_view kProductSalesRecount;  // the same figures summed from the sales' lines
extern const std::string_view kProductWrites;        // product rows written by anyone, and by this program

}  // namespace vz::db::schema
