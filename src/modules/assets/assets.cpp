// Fixed assets: the register, its categories, disposal, the monthly depreciation run and the
// summary. Depreciation entries are the only record of write-downs; every book value is the cost
// less the sum of the asset's entries, so nothing here stores a running balance.
//
// The five writers are financial records: each needs a session and the "accounts" right, and acts
// on the session's tenant only. Reads stay unguarded, as the other money reads are.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/money.h"
#include "core/random.h"
#include "core/time.h"
#include "db/query.h"
#include "frame/modules.h"
#include "kit/checks.h"
#include "kit/guard.h"
#include "kit/inputs.h"
#include "kit/refusals.h"

namespace vz::cmd {
namespace {

constexpr std::string_view kCostTooSmall = "تكلفة الشراء يجب أن تكون أكبر من صفر";
constexpr std::string_view kLifeTooShort = "العمر الإنتاجي يجب أن يكون سنة على الأقل";
constexpr std::string_view kMonthOutOfRange = "الشهر يجب أن يكون بين 1 و 12";
// A parent row of another tenant gets the same answer as one that does not exist, so a caller
// cannot tell the two apart.
constexpr std::string_view kCategoryNotFound = "فئة الأصل غير موجودة";
constexpr std::string_view kAssetNotFound = "الأصل غير موجود";
constexpr std::string_view kBadMethod = "طريقة الإهلاك غير صالحة";
// SQLite's SUM stops with this text when a total leaves int64.
constexpr std::string_view kSumOverflow = "integer overflow";

struct AssetData {
  std::string name;
  std::optional<std::string> name_ar;
  std::optional<std::string> asset_code;
  std::optional<std::string> serial_number;
  std::optional<std::string> category_id;
  std::string branch_id;
  std::string purchase_date;
  std::int64_t purchase_cost = 0;
  std::int64_t salvage_value = 0;
  std::int64_t useful_life_years = 0;
  std::string depreciation_method;
  std::optional<std::string> notes;
  std::optional<std::string> created_by;
};
VZ_RECORD(AssetData, name, name_ar, asset_code, serial_number, category_id, branch_id, purchase_date, purchase_cost,
          salvage_value, useful_life_years, depreciation_method, notes, created_by)

struct Asset {
  std::string id;
  std::string name;
  std::optional<std::string> name_ar;
  std::optional<std::string> asset_code;
  std::optional<std::string> serial_number;
  std::optional<std::string> category_id;
  std::optional<std::string> category_name;
  std::string purchase_date;
  std::int64_t purchase_cost = 0;
  std::int64_t salvage_value = 0;
  std::int64_t useful_life_years = 0;
  std::string depreciation_method;
  std::string status;
  std::optional<std::string> disposal_date;
  std::optional<std::int64_t> disposal_value;
  std::optional<std::string> notes;
  std::int64_t current_nbv = 0;
  std::int64_t total_depreciated = 0;
  std::string created_at;
};
VZ_RECORD(Asset, id, name, name_ar, asset_code, serial_number, category_id, category_name, purchase_date, purchase_cost,
          salvage_value, useful_life_years, depreciation_method, status, disposal_date, disposal_value, notes,
          current_nbv, total_depreciated, created_at)

struct AssetCategoryData {
  std::string name;
  std::optional<std::string> name_ar;
  std::int64_t useful_life_years = 0;
  std::string depreciation_method;
  double salvage_rate = 0;
};
VZ_RECORD(AssetCategoryData, name, name_ar, useful_life_years, depreciation_method, salvage_rate)

struct AssetCategory {
  std::string id;
  std::string name;
  std::optional<std::string> name_ar;
  std::int64_t useful_life_years = 0;
  std::string depreciation_method;
  double salvage_rate = 0;
};
VZ_RECORD(AssetCategory, id, name, name_ar, useful_life_years, depreciation_method, salvage_rate)

struct DisposeAssetData {
  std::string disposal_date;
  std::int64_t disposal_value = 0;
  bool write_off = false;
};
VZ_RECORD(DisposeAssetData, disposal_date, disposal_value, write_off)

struct DepreciationEntry {
  std::string id;
  std::string asset_id;
  std::string asset_name;
  std::int64_t period_year = 0;
  std::int64_t period_month = 0;
  std::int64_t opening_nbv = 0;
  std::int64_t depreciation = 0;
  std::int64_t closing_nbv = 0;
  std::string created_at;
};
VZ_RECORD(DepreciationEntry, id, asset_id, asset_name, period_year, period_month, opening_nbv, depreciation,
          closing_nbv, created_at)

struct DepreciationRunResult {
  std::int64_t processed = 0;
  std::int64_t total_depreciation = 0;
  std::vector<DepreciationEntry> entries;
};
VZ_RECORD(DepreciationRunResult, processed, total_depreciation, entries)

struct AssetsSummary {
  std::int64_t total_assets = 0;
  std::int64_t active_assets = 0;
  std::int64_t total_purchase_cost = 0;
  std::int64_t total_nbv = 0;
  std::int64_t total_depreciated = 0;
  std::int64_t disposed_this_year = 0;
};
VZ_RECORD(AssetsSummary, total_assets, active_assets, total_purchase_cost, total_nbv, total_depreciated,
          disposed_this_year)

template <class T>
Result<T> money_sum(Result<T> r) {
  if (!r && r.error() == kSumOverflow) return fail(std::string{money::kAmountTooLarge});
  return r;
}

// The one row of a summing statement: `values` bind ?1, ?2, ..., then the filters their own numbers.
template <class R, class... A>
Result<R> summed_row(db::Connection& conn, const std::string& sql, const db::Filters& filters, const A&... values) {
  auto stmt = TRY(db::prepare_bound(conn, sql, values...));
  TRY(filters.bind(stmt));
  if (!TRY(money_sum(stmt.step()))) return fail(std::string{db::kNoRows});
  return read_row<R>(stmt);
}

// A negative salvage value would let the book value fall below zero; a negative cost or disposal
// value is no amount at all.
Result<void> refuse_negative(std::initializer_list<std::int64_t> amounts) {
  for (const auto a : amounts)
    if (a < 0) return fail(std::string{kNegativeAmount});
  return {};
}

// The floor, then the ceiling every stored amount meets: an asset near the int64 edge would make
// its depreciation and the balance sheet's sums overflow.
Result<void> check_amounts(std::initializer_list<std::int64_t> amounts) {
  TRY(refuse_negative(amounts));
  for (const auto a : amounts) TRY(money::check_stored(a));
  return {};
}

// The branch and the category (when one is named) must be the tenant's own. The foreign keys alone
// would accept another tenant's rows.
Result<void> require_own_parents(db::Connection& conn, std::string_view tenant_id, const std::string* branch_id,
                                 const std::optional<std::string>& category_id) {
  if (branch_id &&
      !TRY(db::has_row(conn, "SELECT 1 FROM branches WHERE id = ?1 AND tenant_id = ?2", *branch_id, tenant_id)))
    return fail(std::string{kBranchNotFound});
  if (category_id && !TRY(db::has_row(conn, "SELECT 1 FROM asset_categories WHERE id = ?1 AND tenant_id = ?2",
                                      *category_id, tenant_id)))
    return fail(std::string{kCategoryNotFound});
  return {};
}

// The method the depreciation run knows; the table's own check would answer in the engine's words.
Result<void> check_method(std::string_view method) {
  if (method != "straight_line" && method != "declining_balance") return fail(std::string{kBadMethod});
  return {};
}

// What an asset's writers refuse before the lock: the typed dates and texts, and the method.
Result<void> check_asset_input(const AssetData& data) {
  TRY(check_date(data.purchase_date, kPurchaseDateField));
  TRY(check_record_texts(data));
  return check_method(data.depreciation_method);
}

// ---- register -----------------------------------------------------------------------------------

// current_nbv is selected as 0 and computed after the read, with a checked subtraction.
constexpr std::string_view kAssetSelect =
    "SELECT a.id, a.name, a.name_ar, a.asset_code, a.serial_number, a.category_id, c.name, a.purchase_date, "
    "a.purchase_cost, a.salvage_value, a.useful_life_years, a.depreciation_method, a.status, a.disposal_date, "
    "a.disposal_value, a.notes, 0, COALESCE(SUM(d.depreciation), 0), a.created_at FROM assets a "
    "LEFT JOIN asset_categories c ON c.id = a.category_id AND c.tenant_id = a.tenant_id "
    "LEFT JOIN depreciation_entries d ON d.asset_id = a.id "
    "WHERE a.tenant_id = ?1 AND a.deleted_at IS NULL";

Result<std::vector<Asset>> get_assets(Database db, std::string tenant_id, std::optional<std::string> branch_id,
                                      std::optional<std::string> status) {
  // An empty text is a filter value like any other, not an absent filter.
  db::Filters f{2};
  f.add_given(" AND a.branch_id = ?", branch_id);
  f.add_given(" AND a.status = ?", status);
  auto guard = TRY(db.lock());
  auto stmt = TRY(db::prepare_bound(
      *guard, std::string{kAssetSelect} + f.sql() + " GROUP BY a.id ORDER BY a.created_at DESC", tenant_id));
  TRY(f.bind(stmt));
  std::vector<Asset> out;
  for (;;) {
    auto more = money_sum(stmt.step());
    if (!more && more.error() == money::kAmountTooLarge) return fail(std::move(more.error()));
    if (!more || !*more) break;
    auto row = read_row<Asset>(stmt);
    if (!row) continue;
    row->current_nbv = TRY(money::sub(row->purchase_cost, row->total_depreciated));
    out.push_back(std::move(*row));
  }
  return out;
}

Result<Asset> create_asset(Database db, std::string tenant_id, AssetData data, AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, data.created_by.value_or(""), "", {"accounts"}));
  if (data.purchase_cost < 1) return fail(std::string{kCostTooSmall});
  if (data.useful_life_years < 1) return fail(std::string{kLifeTooShort});
  TRY(check_amounts({data.salvage_value, data.purchase_cost}));
  TRY(check_asset_input(data));
  TRY(require_own_parents(conn, ctx.tenant_id, &data.branch_id, data.category_id));
  const std::string id = new_uuid_v4();
  TRY(db::with_prefix("Create asset: ", [&]() -> Result<void> {
    TRY(db::execute(conn,
                    "INSERT INTO assets (id, tenant_id, branch_id, category_id, name, name_ar, asset_code, "
                    "serial_number, purchase_date, purchase_cost, salvage_value, useful_life_years, "
                    "depreciation_method, notes, created_by) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)",
                    id, ctx.tenant_id, data.branch_id, data.category_id, data.name, data.name_ar, data.asset_code,
                    data.serial_number, data.purchase_date, data.purchase_cost, data.salvage_value,
                    data.useful_life_years, data.depreciation_method, data.notes, ctx.user_id));
    return {};
  }));
  // Built in memory: the category's name is only joined in by the list.
  return Asset{.id = id,
               .name = std::move(data.name),
               .name_ar = std::move(data.name_ar),
               .asset_code = std::move(data.asset_code),
               .serial_number = std::move(data.serial_number),
               .category_id = std::move(data.category_id),
               .category_name = std::nullopt,
               .purchase_date = std::move(data.purchase_date),
               .purchase_cost = data.purchase_cost,
               .salvage_value = data.salvage_value,
               .useful_life_years = data.useful_life_years,
               .depreciation_method = std::move(data.depreciation_method),
               .status = "active",
               .disposal_date = std::nullopt,
               .disposal_value = std::nullopt,
               .notes = std::move(data.notes),
               .current_nbv = data.purchase_cost,
               .total_depreciated = 0,
               .created_at = now_iso_timestamp()};
}

// Edits the descriptive and depreciation fields in any status. The branch (required by the record)
// and the creator are never rewritten, nor the status and disposal: an asset never changes branch.
Result<void> update_asset(Database db, std::string tenant_id, std::string asset_id, AssetData data,
                          AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"accounts"}));
  TRY(check_amounts({data.purchase_cost, data.salvage_value}));
  TRY(check_asset_input(data));
  TRY(require_own_parents(conn, ctx.tenant_id, nullptr, data.category_id));
  const auto changed = TRY(db::with_prefix(
      "Update asset: ",
      db::execute(conn,
                  "UPDATE assets SET name = ?1, name_ar = ?2, asset_code = ?3, serial_number = ?4, category_id = ?5, "
                  "purchase_date = ?6, purchase_cost = ?7, salvage_value = ?8, useful_life_years = ?9, "
                  "depreciation_method = ?10, notes = ?11, updated_at = " +
                      std::string{db::kNowSql} + " WHERE id = ?12 AND tenant_id = ?13 AND deleted_at IS NULL",
                  data.name, data.name_ar, data.asset_code, data.serial_number, data.category_id, data.purchase_date,
                  data.purchase_cost, data.salvage_value, data.useful_life_years, data.depreciation_method, data.notes,
                  asset_id, ctx.tenant_id)));
  if (changed == 0) return fail(std::string{kAssetNotFound});
  return {};
}

// ---- categories ---------------------------------------------------------------------------------

// A category's life, method and rate are stored and listed only: every asset carries its own terms,
// and nothing copies a category's into an asset.
Result<std::vector<AssetCategory>> get_asset_categories(Database db, std::string tenant_id) {
  auto guard = TRY(db.lock());
  return query_all<AssetCategory>(*guard,
                                  "SELECT id, name, name_ar, useful_life_years, depreciation_method, salvage_rate "
                                  "FROM asset_categories WHERE tenant_id = ?1 AND deleted_at IS NULL ORDER BY name",
                                  tenant_id);
}

Result<AssetCategory> create_asset_category(Database db, std::string tenant_id, AssetCategoryData data,
                                            AuthSessionState auth) {
  TRY(check_record_texts(data));
  TRY(check_method(data.depreciation_method));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"accounts"}));
  const std::string id = new_uuid_v4();
  TRY(db::with_prefix("Create category: ",
                      db::execute(conn,
                                  "INSERT INTO asset_categories (id, tenant_id, name, name_ar, useful_life_years, "
                                  "depreciation_method, salvage_rate) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                                  id, ctx.tenant_id, data.name, data.name_ar, data.useful_life_years,
                                  data.depreciation_method, data.salvage_rate)));
  return AssetCategory{.id = id,
                       .name = std::move(data.name),
                       .name_ar = std::move(data.name_ar),
                       .useful_life_years = data.useful_life_years,
                       .depreciation_method = std::move(data.depreciation_method),
                       .salvage_rate = data.salvage_rate};
}

// ---- disposal -----------------------------------------------------------------------------------

// Takes the asset out of the depreciation run. The current status is not tested, so a second
// disposal replaces the first; nothing is posted to any account and no gain or loss is computed.
Result<void> dispose_asset(Database db, std::string tenant_id, std::string asset_id, DisposeAssetData data,
                           AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"accounts"}));
  TRY(check_amounts({data.disposal_value}));
  TRY(check_date(data.disposal_date, kDisposalDateField));
  const std::string_view status = data.write_off ? "written_off" : "disposed";
  const auto changed = TRY(db::with_prefix(
      "Dispose asset: ",
      db::execute(conn,
                  "UPDATE assets SET status = ?1, disposal_date = ?2, disposal_value = ?3, "
                  "updated_at = " +
                      std::string{db::kNowSql} + " WHERE id = ?4 AND tenant_id = ?5 AND deleted_at IS NULL",
                  status, data.disposal_date, data.disposal_value, asset_id, ctx.tenant_id)));
  if (changed == 0) return fail(std::string{kAssetNotFound});
  return {};
}

// ---- depreciation -------------------------------------------------------------------------------

struct DepreciableAsset {
  std::string id;
  std::string name;
  std::int64_t purchase_cost = 0;
  std::int64_t salvage_value = 0;
  std::int64_t useful_life_years = 0;
  std::string depreciation_method;
};
VZ_RECORD(DepreciableAsset, id, name, purchase_cost, salvage_value, useful_life_years, depreciation_method)

// Rounds half away from zero and saturates: a plain cast of NaN or of a value outside int64 is
// undefined. A life of 0 so writes the whole remaining value off in one entry (capped by the caller).
std::int64_t round_saturated(double amount) {
  const double r = std::round(amount);
  if (std::isnan(r)) return 0;
  constexpr double kTwo63 = 9223372036854775808.0;
  if (r >= kTwo63) return std::numeric_limits<std::int64_t>::max();
  if (r <= -kTwo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

// The month's amount before the cap. Declining balance is twice the straight-line rate on the
// current book value; every other method text falls to straight line. The operation order is
// fixed: the stored entries were made with it, and a reordering changes roundings.
double monthly_amount(const DepreciableAsset& a, std::int64_t opening, std::int64_t depreciable) {
  const double life = static_cast<double>(a.useful_life_years);
  if (a.depreciation_method == "declining_balance") return static_cast<double>(opening) * ((2.0 / life) / 12.0);
  return static_cast<double>(depreciable) / (life * 12.0);
}

// The selection of one run, read whole before the first insert. Disposed and deleted assets are
// out; the NOT EXISTS keeps a rerun of a month from touching assets it already did.
Result<std::vector<DepreciableAsset>> depreciable_assets(db::Connection& conn, std::string_view tenant_id,
                                                         std::int64_t year, std::int64_t month) {
  auto stmt = TRY(db::prepare_bound(
      conn,
      "SELECT a.id, a.name, a.purchase_cost, a.salvage_value, a.useful_life_years, a.depreciation_method "
      "FROM assets a WHERE a.tenant_id = ?1 AND a.status = 'active' AND a.deleted_at IS NULL AND NOT EXISTS "
      "(SELECT 1 FROM depreciation_entries d WHERE d.asset_id = a.id AND d.period_year = ?2 AND d.period_month = ?3)",
      tenant_id, year, month));
  std::vector<DepreciableAsset> out;
  // A failing step fails the run: a shortened selection would look like a finished month.
  while (TRY(stmt.step()))
    if (auto row = read_row<DepreciableAsset>(stmt)) out.push_back(std::move(*row));
  return out;
}

// The statements of one run, prepared once and reused for every asset.
struct RunStatements {
  db::Statement to_date;
  db::Statement insert;

  static Result<RunStatements> prepare(db::Connection& conn) {
    return RunStatements{
        .to_date = TRY(conn.prepare(
            "SELECT COALESCE(SUM(depreciation), 0) FROM depreciation_entries WHERE asset_id = ?1 AND tenant_id = ?2")),
        .insert = TRY(conn.prepare(
            "INSERT INTO depreciation_entries (id, tenant_id, asset_id, period_year, period_month, opening_nbv, "
            "depreciation, closing_nbv) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"))};
  }

  // All the asset's depreciation so far, of any period. A failure is never read as 0: that would
  // write the asset down from its full cost again.
  Result<std::int64_t> depreciation_to_date(std::string_view tenant_id, std::string_view asset_id) {
    TRY(to_date.reset());
    TRY(to_date.bind_all(asset_id, tenant_id));
    if (!TRY(money_sum(to_date.step()))) return fail(std::string{db::kNoRows});
    return to_date.i64(0);
  }

  Result<void> insert_entry(std::string_view tenant_id, const DepreciationEntry& e) {
    TRY(insert.reset());
    TRY(insert.bind_all(e.id, tenant_id, e.asset_id, e.period_year, e.period_month, e.opening_nbv, e.depreciation,
                        e.closing_nbv));
    return db::with_prefix("Insert entry: ", insert.run());
  }
};

// The entry one asset gets this month, or none when it has nothing left to write down above its
// salvage value (or its amount rounds to 0).
Result<std::optional<DepreciationEntry>> month_entry(const DepreciableAsset& a, std::int64_t to_date, std::int64_t year,
                                                     std::int64_t month) {
  const std::int64_t opening = TRY(money::sub(a.purchase_cost, to_date));
  const std::int64_t remaining = TRY(money::sub(opening, a.salvage_value));
  if (remaining <= 0) return std::nullopt;
  const std::int64_t depreciable = TRY(money::sub(a.purchase_cost, a.salvage_value));
  // Only the cap keeps the book value at or above the salvage value.
  const std::int64_t dep = std::min(remaining, round_saturated(monthly_amount(a, opening, depreciable)));
  if (dep <= 0) return std::nullopt;
  return DepreciationEntry{.id = new_uuid_v4(),
                           .asset_id = a.id,
                           .asset_name = a.name,
                           .period_year = year,
                           .period_month = month,
                           .opening_nbv = opening,
                           .depreciation = dep,
                           .closing_nbv = TRY(money::sub(opening, dep)),
                           .created_at = now_iso_timestamp()};
}

// One transaction per run: any failure (a read, an insert, an overflow, the commit) rolls every
// entry of the run back, so a month is either done for all its assets or for none. The purchase
// date plays no part: any month may be run, in any order, each continuing from all entries so far.
Result<DepreciationRunResult> run_depreciation(Database db, std::string tenant_id, std::int64_t year,
                                               std::int64_t month, AuthSessionState auth) {
  if (month < 1 || month > 12) return fail(std::string{kMonthOutOfRange});
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"accounts"}));
  auto tx = TRY(db::Transaction::begin(conn));
  const auto assets = TRY(depreciable_assets(conn, ctx.tenant_id, year, month));
  auto stmts = TRY(RunStatements::prepare(conn));
  DepreciationRunResult out;
  for (const auto& a : assets) {
    const std::int64_t to_date = TRY(stmts.depreciation_to_date(ctx.tenant_id, a.id));
    auto entry = TRY(month_entry(a, to_date, year, month));
    if (!entry) continue;
    TRY(stmts.insert_entry(ctx.tenant_id, *entry));
    out.total_depreciation = TRY(money::add(out.total_depreciation, entry->depreciation));
    out.entries.push_back(std::move(*entry));
  }
  stmts = {};  // finished before the commit
  TRY(tx.commit());
  out.processed = static_cast<std::int64_t>(out.entries.size());
  return out;
}

Result<std::vector<DepreciationEntry>> get_depreciation_entries(Database db, std::string tenant_id,
                                                                std::optional<std::string> asset_id,
                                                                std::optional<std::int64_t> year) {
  // The tenant comes from the asset; a soft-deleted asset's entries are still listed.
  db::Filters f{2};
  f.add_given(" AND d.asset_id = ?", asset_id);
  f.add_given(" AND d.period_year = ?", year);
  auto guard = TRY(db.lock());
  return query_filtered<DepreciationEntry>(
      *guard,
      "SELECT d.id, d.asset_id, a.name, d.period_year, d.period_month, d.opening_nbv, d.depreciation, "
      "d.closing_nbv, d.created_at FROM depreciation_entries d JOIN assets a ON a.id = d.asset_id "
      "WHERE a.tenant_id = ?1" +
          f.sql() + " ORDER BY d.period_year DESC, d.period_month DESC, a.name",
      f, tenant_id);
}

// ---- summary ------------------------------------------------------------------------------------

struct SummaryCounts {
  std::int64_t total_assets = 0;
  std::int64_t active_assets = 0;
  std::int64_t total_purchase_cost = 0;
  std::int64_t active_cost = 0;
  std::int64_t disposed_this_year = 0;
};
VZ_RECORD(SummaryCounts, total_assets, active_assets, total_purchase_cost, active_cost, disposed_this_year)

struct SummaryDepreciation {
  std::int64_t total = 0;
  std::int64_t active = 0;
};
VZ_RECORD(SummaryDepreciation, total, active)

// total_nbv is the active assets' own book values: a disposed asset's write-downs are not charged
// to the assets still in service. total_depreciated covers every selected asset.
Result<AssetsSummary> get_assets_summary(Database db, std::string tenant_id, std::optional<std::string> branch_id) {
  const std::string year = utc_today().substr(0, 4);
  db::Filters counts_filter{3};
  counts_filter.add_given(" AND branch_id = ?", branch_id);
  db::Filters entries_filter{2};
  entries_filter.add_given(" AND a.branch_id = ?", branch_id);
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;

  const auto counts = TRY(summed_row<SummaryCounts>(
      conn,
      "SELECT COUNT(*), COALESCE(SUM(status = 'active'), 0), COALESCE(SUM(purchase_cost), 0), "
      "COALESCE(SUM(CASE WHEN status = 'active' THEN purchase_cost ELSE 0 END), 0), "
      "COALESCE(SUM(status IN ('disposed', 'written_off') AND substr(disposal_date, 1, 4) = ?2), 0) "
      "FROM assets WHERE tenant_id = ?1 AND deleted_at IS NULL" +
          counts_filter.sql(),
      counts_filter, tenant_id, year));
  const auto dep = TRY(
      summed_row<SummaryDepreciation>(conn,
                                      "SELECT COALESCE(SUM(d.depreciation), 0), "
                                      "COALESCE(SUM(CASE WHEN a.status = 'active' THEN d.depreciation ELSE 0 END), 0) "
                                      "FROM depreciation_entries d JOIN assets a ON a.id = d.asset_id "
                                      "WHERE a.tenant_id = ?1 AND a.deleted_at IS NULL" +
                                          entries_filter.sql(),
                                      entries_filter, tenant_id));

  return AssetsSummary{.total_assets = counts.total_assets,
                       .active_assets = counts.active_assets,
                       .total_purchase_cost = counts.total_purchase_cost,
                       .total_nbv = TRY(money::sub(counts.active_cost, dep.active)),
                       .total_depreciated = dep.total,
                       .disposed_this_year = counts.disposed_this_year};
}

}  // namespace

void register_asset_commands(Registry& r) {
  r.add("get_assets", get_assets, db(), arg<std::string>("tenantId"), opt<std::string>("branchId"),
        opt<std::string>("status"));
  r.add("create_asset", create_asset, db(), arg<std::string>("tenantId"), arg<AssetData>("data"), auth_session());
  r.add("update_asset", update_asset, db(), arg<std::string>("tenantId"), arg<std::string>("assetId"),
        arg<AssetData>("data"), auth_session());
  r.add("get_asset_categories", get_asset_categories, db(), arg<std::string>("tenantId"));
  r.add("create_asset_category", create_asset_category, db(), arg<std::string>("tenantId"),
        arg<AssetCategoryData>("data"), auth_session());
  r.add("dispose_asset", dispose_asset, db(), arg<std::string>("tenantId"), arg<std::string>("assetId"),
        arg<DisposeAssetData>("data"), auth_session());
  r.add("run_depreciation", run_depreciation, db(), arg<std::string>("tenantId"), arg<std::int64_t>("year"),
        arg<std::int64_t>("month"), auth_session());
  r.add("get_depreciation_entries", get_depreciation_entries, db(), arg<std::string>("tenantId"),
        opt<std::string>("assetId"), opt<std::int64_t>("year"));
  r.add("get_assets_summary", get_assets_summary, db(), arg<std::string>("tenantId"), opt<std::string>("branchId"));
}

}  // namespace vz::cmd
