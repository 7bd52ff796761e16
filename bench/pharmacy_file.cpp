/*
 * Builds a SQLite database holding a made-up pharmacy's trading history, and reads the tenant and
 * branch ids back from such a file. A build opens a new database, takes the ids already seeded in
 * it, draws a Plan in memory, then writes one table after another from that plan. The plan holds
 * the ids, prices and times that several tables share, and its entries point at each other by
 * vector index. The fill functions go on drawing from the plan's generator while they write, so
 * their order is part of the result. Errors travel up through Result and TRY and stop the build at
 * the first failing step.
 */
#include "pharmacy_file.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "db/checkpoints.h"
#include "db/open.h"
#include "db/query.h"

namespace vz::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// "large" differs from "medium" in sales alone, 250,000 against 25,000, so comparing the two shows
// the cost of a longer sales history over the same catalogue.
constexpr PharmacySize kSizes[] = {
    {.name = "small",
     .products = 10'000,
     .sales = 2'500,
     .customers = 500,
     .suppliers = 50,
     .invoices = 500,
     .expenses = 1'000,
     .users = 100},
    {.name = "medium",
     .products = 100'000,
     .sales = 25'000,
     .customers = 5'000,
     .suppliers = 200,
     .invoices = 5'000,
     .expenses = 10'000,
     .users = 1'000},
    {.name = "large",
     .products = 100'000,
     .sales = 250'000,
     .customers = 5'000,
     .suppliers = 200,
     .invoices = 5'000,
     .expenses = 10'000,
     .users = 1'000},
};

// Lines written per supplier invoice: the 5,000 invoices of "medium" give 50,000 rows in
// supplier_invoice_items.
constexpr int kInvoiceLines = 10;
// Times in the plan are Unix seconds, so day offsets are multiplied by this before being added.
constexpr std::int64_t kDay = 86'400;

// Trade names are made of syllables, so that a typed fragment of three letters matches a realistic
// share of the catalogue rather than all of it or none.
constexpr std::array<const char*, 24> kSyllables = {"ba",  "co",  "zen", "tri",  "lo",  "mex", "da",  "vi",
                                                    "ran", "sol", "pra", "ke",   "tor", "nu",  "fen", "xa",
                                                    "mi",  "dol", "ri",  "quin", "ge",  "lan", "sa",  "po"};
// Runs parallel to kSyllables: one drawn index picks from both arrays, so the two must keep the
// same length and order.
constexpr std::array<const char*, 24> kSyllablesAr = {"با",  "كو",  "زين", "تري",  "لو",  "ميكس", "دا",  "في",
                                                      "ران", "سول", "برا", "كي",   "تور", "نو",   "فين", "زا",
                                                      "مي",  "دول", "ري",  "كوين", "جي",  "لان",  "سا",  "بو"};
constexpr std::array<const char*, 12> kGenerics = {"paracetamol",  "amoxicillin", "omeprazole",   "ibuprofen",
                                                   "cetirizine",   "metformin",   "atorvastatin", "losartan",
                                                   "azithromycin", "vitamin c",   "diclofenac",   "salbutamol"};
constexpr std::array<const char*, 6> kForms = {"Tablets", "Capsules", "Syrup", "Cream", "Drops", "Injection"};
constexpr std::array<const char*, 5> kStrengths = {"5mg", "20mg", "250mg", "500mg", "1g"};
// "cash" stands twice so that half of the draws land on it. A "credit" draw may still become cash
// in draw_plan, when there is no customer to owe the money.
constexpr std::array<const char*, 4> kMethods = {"cash", "cash", "bank_transfer", "credit"};

// Everything random comes from one seeded generator, drawn in a fixed order.
class Draw {
 public:
  // Gives 0 to n - 1. n must not be zero, since the remainder would be undefined; callers with a
  // list that may be empty check it first or do not reach the draw.
  std::uint64_t below(std::uint64_t n) { return rng_() % n; }
  // Both ends are included: between(-400, -30) spans 371 values, below(371) gives 0 to 370, and
  // adding lo gives -400 to -30. hi must not be less than lo.
  std::int64_t between(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(hi - lo + 1)));
  }
  // A version-4 UUID in the form the program writes.
  std::string uuid() {
    // Two draws make one id. The version digit 4 is literal in the format, and 0x8000 over 14
    // random bits fixes the variant, so the fourth group runs from 8000 to bfff.
    const std::uint64_t a = rng_(), b = rng_();
    // 36 characters of UUID and the terminating zero.
    char out[37];
    std::snprintf(out, sizeof out, "%08x-%04x-4%03x-%04x-%012llx", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xffff), static_cast<unsigned>(a & 0xfff),
                  static_cast<unsigned>(0x8000 | ((b >> 48) & 0x3fff)),
                  static_cast<unsigned long long>(b & 0xffffffffffffULL));
    return out;
  }

 private:
  // With the seed fixed, adding or removing a single draw anywhere shifts the values of the draws
  // after it, including ids in tables that seem unrelated.
  std::mt19937_64 rng_{20261217};
};

// "YYYY-MM-DDTHH:MM:SS.mmmZ", the program's stamp.
std::string stamp(std::int64_t unix_seconds, int millis = 0) {
  // Broken down as UTC to match the trailing Z. tm counts years from 1900 and months from 0, hence
  // the two corrections: second 0 becomes 1970-01-01T00:00:00.000Z.
  const std::time_t t = unix_seconds;
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
}

// The first ten characters of a stamp are its YYYY-MM-DD part, so a day column and a stamp made
// from the same second agree.
std::string day_of(std::int64_t unix_seconds) { return stamp(unix_seconds).substr(0, 10); }

// Turns the anchor day into the moment where the history ends. An empty string means the current
// time, so stamps then differ from run to run; a given day makes them repeatable.
Result<std::int64_t> anchor_seconds(const std::string& anchor_day) {
  if (anchor_day.empty())
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  std::tm tm{};
  if (!strptime(anchor_day.c_str(), "%Y-%m-%d", &tm)) return fail("anchor day is not YYYY-MM-DD: " + anchor_day);
  // Noon UTC of the given day. timegm reads the fields as UTC, so the machine's time zone does not
  // move the result.
  tm.tm_hour = 12;
  return static_cast<std::int64_t>(timegm(&tm));
}

// One table's rows in one transaction, with a line on standard error when it is done.
template <class Rows>
Result<void> fill_table(db::Connection& conn, const char* table, std::string_view insert, Rows&& rows) {
  // The clock starts before the prepare and is read after the commit, so the printed time covers
  // both as well as the rows.
  const auto started = Clock::now();
  auto stmt = TRY(conn.prepare(insert));
  // Without an open transaction SQLite would commit each insert separately, which is far slower
  // for tables of this size.
  auto tx = TRY(db::Transaction::begin(conn));
  // The callback does the inserts and returns how many rows it wrote; the number goes into the
  // progress line. If it fails, TRY returns here and the commit is not reached.
  const std::int64_t count = TRY(rows(stmt));
  TRY(tx.commit());
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  std::fprintf(stderr, "  %-24s %9lld rows %7lld ms\n", table, static_cast<long long>(count),
               static_cast<long long>(ms));
  return {};
}

// Runs the prepared insert once. Values go to ?1, ?2 and so on in the order given, so the argument
// order at each call must follow the numbers in the SQL, not the column list where a number is
// used twice.
template <class... A>
Result<void> put(db::Statement& s, const A&... values) {
  // SQLite refuses new bindings on a statement that has been stepped and not reset, so the reset
  // comes before the bind.
  TRY(s.reset());
  TRY(s.bind_all(values...));
  return s.run();
}

// Ids and prices are drawn ahead because batches, sale lines, stock movements, returns and invoice
// items refer to them. Batch 0 is the oldest, and batch 1 is the one that sales are booked
// against.
struct Product {
  std::string id;
  std::int64_t price = 0;
  std::int64_t cost = 0;
  std::array<std::string, kBatchesPerProduct> batches;
};

// product is an index into Plan::products, not an id. The sale is not stored: it follows from the
// line's position in Plan::lines.
struct Line {
  int product = 0;
  std::int64_t quantity = 0;
  std::string id;
};

// session, cashier and customer are indexes into the plan's vectors, with -1 as cashier standing
// for the admin user. customer is set exactly when method is "credit", and the sales table relies
// on that to tell owed sales from paid ones.
struct Sale {
  std::string id;
  std::int64_t at = 0;
  int session = 0;
  int cashier = 0;
  std::optional<int> customer;
  const char* method = "cash";
  std::int64_t subtotal = 0;
};

// What is drawn before any row is written, so that every table can be filled in its own pass.
struct Plan {
  // A reference, so the size passed in must outlive the plan.
  const PharmacySize& size;
  std::int64_t anchor = 0;
  std::int64_t start = 0;  // the first day of the two years
  std::string tenant, branch, password_hash;
  Draw draw;
  std::vector<Product> products;
  // sessions holds one id per day of the history. categories is the exception here: its ids are
  // read from the seeded database, not drawn.
  std::vector<std::string> customers, suppliers, users, sessions, invoices, categories;
  std::vector<Sale> sales;
  std::vector<Line> lines;  // kLinesPerSale per sale, in sale order

  // Places item i of n evenly between start and anchor: with n = 4, item 1 falls a quarter of the
  // way through. Item 0 sits on start, and for i below n the result stays before anchor. The max
  // avoids dividing by zero when n is 0.
  std::int64_t spread(int i, int n) const { return start + (anchor - start) * i / std::max(n, 1); }
  const std::string& cashier(const Sale& s) const { return s.cashier < 0 ? admin() : users[s.cashier]; }
  // A static string, so that cashier() can return a reference on both of its branches.
  static const std::string& admin() {
    static const std::string id = "user-admin";
    return id;
  }
};

// Fills the plan in a fixed order: products first, because sale lines need their prices, then the
// id lists, then sales, which index into customers, users and sessions. A size with sales must
// have at least one product.
void draw_plan(Plan& p) {
  const auto& n = p.size;
  p.products.resize(n.products);
  for (auto& pr : p.products) {
    pr.id = p.draw.uuid();
    for (auto& b : pr.batches) b = p.draw.uuid();
    pr.cost = p.draw.between(200, 40'000);
    // A markup of 10 to 60 percent, rounded down by integer division: cost 333 at 25 percent adds
    // 83 and sells at 416. The price is thus always above the cost, which is at least 200.
    pr.price = pr.cost + pr.cost * p.draw.between(10, 60) / 100;
  }
  for (int i = 0; i < n.customers; ++i) p.customers.push_back(p.draw.uuid());
  for (int i = 0; i < n.suppliers; ++i) p.suppliers.push_back(p.draw.uuid());
  for (int i = 0; i < n.users; ++i) p.users.push_back(p.draw.uuid());
  for (int d = 0; d < kPharmacyDays; ++d) p.sessions.push_back(p.draw.uuid());
  for (int i = 0; i < n.invoices; ++i) p.invoices.push_back(p.draw.uuid());
  p.sales.resize(n.sales);
  // Sized once for the whole history; the cast widens the product before it is multiplied, so that
  // it is not computed in int.
  p.lines.resize(static_cast<std::size_t>(n.sales) * kLinesPerSale);
  for (int i = 0; i < n.sales; ++i) {
    Sale& s = p.sales[i];
    s.id = p.draw.uuid();
    // Even spacing with up to 59 seconds of jitter, so sales do not fall on a perfectly regular
    // grid.
    s.at = p.spread(i, n.sales) + p.draw.between(0, 59);
    // The whole days since start give the session. When sales are packed closer than a minute
    // apart, jitter can carry the last ones past the anchor, and the min keeps the index inside
    // sessions.
    s.session = std::min<int>(static_cast<int>((s.at - p.start) / kDay), kPharmacyDays - 1);
    // At most the first eight users work the till, however many accounts exist. With no users the
    // index is -1 and Plan::cashier falls back to the admin.
    s.cashier = p.users.empty() ? -1 : static_cast<int>(p.draw.below(std::min<std::size_t>(8, p.users.size())));
    s.method = kMethods[p.draw.below(kMethods.size())];
    // The string_view makes this a comparison of text, not of pointers. A credit sale needs
    // someone to owe it, so without customers the method is turned back into "cash" below.
    if (s.method == std::string_view{"credit"} && !p.customers.empty())
      s.customer = static_cast<int>(p.draw.below(p.customers.size()));
    else
      s.method = s.method == std::string_view{"credit"} ? "cash" : s.method;
    for (int k = 0; k < kLinesPerSale; ++k) {
      // Lines of sale i start at i * kLinesPerSale, and the fill functions divide by the same
      // constant to get back to the sale. Seven draws in ten go to the first tenth of the products
      // and the rest to the whole range, so that tenth gets about 73 percent of the lines.
      Line& l = p.lines[static_cast<std::size_t>(i) * kLinesPerSale + k];
      // A tenth of the catalogue sells most: the shelf a pharmacist restocks weekly.
      l.product = static_cast<int>(p.draw.below(10) < 7 ? p.draw.below(std::max(n.products / 10, 1))
                                                        : p.draw.below(n.products));
      l.quantity = p.draw.between(1, 3);
      l.id = p.draw.uuid();
      // Summed from the same quantity and price that sale_items writes later, so a sale's subtotal
      // equals the sum of its lines.
      s.subtotal += l.quantity * p.products[l.product].price;
    }
  }
}

// Writes products and their batches. Ids and prices come from the plan; names, stock levels and
// quantities are drawn here, since no later table needs them.
Result<void> fill_catalogue(db::Connection& c, Plan& p) {
  TRY(fill_table(
      c, "products",
      "INSERT INTO products (id, tenant_id, barcode, trade_name, trade_name_ar, generic_name, category, unit,"
      " sale_price, min_sale_price, last_purchase_price, min_stock_level, is_active, created_at, updated_at,"
      " deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'box', ?8, ?9, ?10, ?11, ?12, ?13, ?13, ?14)",
      [&](db::Statement& s) -> Result<std::int64_t> {
        for (std::size_t i = 0; i < p.products.size(); ++i) {
          const auto& pr = p.products[i];
          std::string name, name_ar;
          const int parts = 2 + static_cast<int>(p.draw.below(2));
          for (int k = 0; k < parts; ++k) {
            // One draw serves both names, so they are the same syllables in two scripts: indexes 0
            // and 2 give "bazen" and its Arabic spelling.
            const auto syl = p.draw.below(kSyllables.size());
            name += kSyllables[syl];
            name_ar += kSyllablesAr[syl];
          }
          // Raises the first letter by ASCII arithmetic, which relies on each entry of kSyllables
          // starting with a lowercase letter.
          name[0] = static_cast<char>(name[0] - 'a' + 'A');
          const char* strength = kStrengths[p.draw.below(kStrengths.size())];
          const char* form = kForms[p.draw.below(kForms.size())];
          // Repeats after 1,000 products: 7 and 1007 both end in " 7". A trade name is therefore
          // not guaranteed to be unique; the id and barcode are what tell products apart.
          const std::string suffix = " " + std::to_string(i % 1000);
          const auto created = p.start + static_cast<std::int64_t>(p.draw.below(kPharmacyDays)) * kDay;
          // One product in 500 is marked deleted, a day after it was created: 20 of the 10,000 in
          // "small". Sales are drawn without looking at this mark, so the history can refer to
          // deleted products.
          const std::optional<std::string> deleted =
              i % 500 == 499 ? std::optional<std::string>{stamp(created + kDay)} : std::nullopt;
          // The barcode is "6281" and nine digits, 13 characters, counting up from 100000000. The
          // cost is passed twice, as lowest sale price and as last purchase price. One product in
          // 200 is written as inactive.
          TRY(put(s, pr.id, p.tenant, "6281" + std::to_string(100'000'000 + i),
                  name + " " + strength + " " + form + suffix, name_ar + " " + strength + suffix,
                  std::string{kGenerics[p.draw.below(kGenerics.size())]}, std::string{"general"}, pr.price, pr.cost,
                  pr.cost, p.draw.between(0, 20), std::int64_t{i % 200 == 199 ? 0 : 1}, stamp(created), deleted));
        }
        return static_cast<std::int64_t>(p.products.size());
      }));
  return fill_table(
      c, "batches",
      "INSERT INTO batches (id, tenant_id, product_id, location_id, batch_number, expiry_date, quantity_received,"
      " quantity_current, unit_cost, status, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10,"
      " ?11, ?11)",
      [&](db::Statement& s) -> Result<std::int64_t> {
        std::int64_t count = 0;
        for (std::size_t i = 0; i < p.products.size(); ++i) {
          const auto& pr = p.products[i];
          // A tenth of the products go to the fridge, a tenth to the store and the rest to the
          // shelf, decided by index and not by a draw.
          const char* location = i % 10 == 0 ? "loc-fridge" : i % 10 == 1 ? "loc-store" : "loc-shelf";
          // One product in 25 has no stock in any batch, which gives stock queries some empty
          // products to find.
          const bool out_of_stock = i % 25 == 0;
          for (int k = 0; k < kBatchesPerProduct; ++k) {
            // The oldest batch is sold out; the next expires from three months ago to a year ahead.
            const std::int64_t expiry_days = k == 0   ? p.draw.between(-400, -30)
                                             : k == 1 ? p.draw.between(-90, 400)
                                                      : p.draw.between(300, 900);
            const bool depleted = k == 0 || out_of_stock;
            const std::int64_t received = p.draw.between(10, 120);
            // received is at least 10, so the range starting at 5 is never reversed. The result
            // cannot exceed what was received.
            const std::int64_t current = depleted ? 0 : p.draw.between(k == 1 ? 0 : 5, received);
            // Batches start 240 days apart and move by at most 200, so a later batch is always
            // created after an earlier one. The last one falls 40 to 240 days before the anchor.
            const auto created = p.anchor - (kBatchesPerProduct - k) * 240 * kDay + p.draw.between(0, 200) * kDay;
            // Product 2, batch 1 becomes L100007. The stride of 3 keeps numbers distinct for up to
            // three batches per product and must grow if kBatchesPerProduct goes beyond that.
            TRY(put(s, pr.batches[k], p.tenant, pr.id, std::string{location}, "L" + std::to_string(100000 + i * 3 + k),
                    day_of(p.anchor + expiry_days * kDay), received, current, pr.cost,
                    std::string{depleted ? "depleted" : "active"}, stamp(created)));
            ++count;
          }
        }
        return count;
      });
}

// Writes users, customers and suppliers under the ids drawn in the plan, so row i here is the one
// that index i means in sales and invoices.
Result<void> fill_people(db::Connection& c, Plan& p) {
  TRY(fill_table(
      c, "users",
      "INSERT INTO users (id, tenant_id, branch_id, role_id, username, password_hash, full_name, full_name_ar,"
      " phone, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10)",
      [&](db::Statement& s) -> Result<std::int64_t> {
        // Handed out in turn by index: 100 users give 34 cashiers, 33 pharmacists and 33 managers.
        const char* roles[] = {"role-cashier", "role-pharmacist", "role-manager"};
        for (std::size_t i = 0; i < p.users.size(); ++i) {
          const std::string n = std::to_string(i + 1);
          // Each account gets the hash stored for user-admin, which spares computing one per user.
          // Creation times are a minute apart, in list order.
          TRY(put(s, p.users[i], p.tenant, p.branch, std::string{roles[i % 3]}, "user" + n, p.password_hash,
                  "Staff Member " + n, "موظف " + n, "0912" + std::to_string(100000 + i),
                  stamp(p.start + static_cast<std::int64_t>(i) * 60)));
        }
        return static_cast<std::int64_t>(p.users.size());
      }));
  TRY(fill_table(
      c, "customers",
      "INSERT INTO customers (id, tenant_id, name, name_ar, phone, credit_limit, current_balance, created_at,"
      " updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)",
      [&](db::Statement& s) -> Result<std::int64_t> {
        for (std::size_t i = 0; i < p.customers.size(); ++i) {
          const std::string n = std::to_string(i + 1);
          // Every tenth customer gets -1; the others get a multiple of 50,000 from 0 to 1,000,000.
          const std::int64_t limit = i % 10 == 0 ? -1 : p.draw.between(0, 20) * 50'000;
          // About six customers in ten owe something. The balance is drawn by itself and is not
          // the sum of the customer's credit sales and payments.
          const std::int64_t balance = p.draw.below(10) < 6 ? p.draw.between(1, 1'200'000) : 0;
          TRY(put(s, p.customers[i], p.tenant, "Customer " + n, "عميل " + n, "0915" + std::to_string(100000 + i), limit,
                  balance, stamp(p.start + static_cast<std::int64_t>(i) * 600)));
        }
        return static_cast<std::int64_t>(p.customers.size());
      }));
  return fill_table(c, "suppliers",
                    "INSERT INTO suppliers (id, tenant_id, name, name_ar, phone, created_at, updated_at)"
                    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
                    [&](db::Statement& s) -> Result<std::int64_t> {
                      for (std::size_t i = 0; i < p.suppliers.size(); ++i) {
                        const std::string n = std::to_string(i + 1);
                        TRY(put(s, p.suppliers[i], p.tenant, "Supplier " + n, "مورد " + n,
                                "0918" + std::to_string(100000 + i), stamp(p.start)));
                      }
                      return static_cast<std::int64_t>(p.suppliers.size());
                    });
}

// Writes the daily sessions, the sales, their lines and one stock movement per line. The last two
// walk the same Plan::lines, so they match row for row.
Result<void> fill_sessions_and_sales(db::Connection& c, Plan& p) {
  TRY(fill_table(c, "pos_sessions",
                 "INSERT INTO pos_sessions (id, tenant_id, branch_id, cashier_id, account_id, status, opening_cash,"
                 " expected_cash, actual_cash, cash_difference, opened_at, closed_at, created_at, updated_at)"
                 " VALUES (?1, ?2, ?3, 'user-admin', 'acct-main-cash', ?4, 0, 0, ?5, ?5, ?6, ?7, ?6, ?6)",
                 [&](db::Statement& s) -> Result<std::int64_t> {
                   for (int d = 0; d < kPharmacyDays; ++d) {
                     const bool open = d == kPharmacyDays - 1;  // today's drawer is still open
                     const auto opened = p.start + d * kDay;
                     // ?5 fills both actual_cash and cash_difference: null while the drawer is
                     // open, 0 once closed. A closed session ends one second before the next one
                     // opens, so sessions do not overlap.
                     TRY(put(
                         s, p.sessions[d], p.tenant, p.branch, std::string{open ? "open" : "closed"},
                         open ? std::optional<std::int64_t>{} : std::optional<std::int64_t>{0}, stamp(opened),
                         open ? std::optional<std::string>{} : std::optional<std::string>{stamp(opened + kDay - 1)}));
                   }
                   return std::int64_t{kPharmacyDays};
                 }));
  TRY(fill_table(c, "sales",
                 "INSERT INTO sales (id, tenant_id, branch_id, sale_number, session_id, cashier_id, customer_id,"
                 " subtotal, total, amount_paid, payment_method, payment_status, created_at, updated_at)"
                 " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8, ?9, ?10, ?11, ?12, ?12)",
                 [&](db::Statement& s) -> Result<std::int64_t> {
                   for (std::size_t i = 0; i < p.sales.size(); ++i) {
                     const Sale& sale = p.sales[i];
                     const bool credit = sale.customer.has_value();
                     std::string number = std::to_string(i + 1);
                     // Pads to at least five digits: 42 becomes SAL-00042, while 250000 has six
                     // and is left as it is.
                     if (number.size() < 5) number.insert(0, 5 - number.size(), '0');
                     // A credit sale is written with nothing paid and status "credit", another one
                     // as paid in full. The index supplies the milliseconds, so sale 1234 ends in
                     // .234.
                     TRY(put(s, sale.id, p.tenant, p.branch, "SAL-" + number, p.sessions[sale.session], p.cashier(sale),
                             credit ? std::optional<std::string>{p.customers[*sale.customer]} : std::nullopt,
                             sale.subtotal, credit ? std::int64_t{0} : sale.subtotal, std::string{sale.method},
                             std::string{credit ? "credit" : "paid"}, stamp(sale.at, static_cast<int>(i % 1000))));
                   }
                   return static_cast<std::int64_t>(p.sales.size());
                 }));
  TRY(fill_table(
      c, "sale_items",
      "INSERT INTO sale_items (id, tenant_id, sale_id, product_id, batch_id, quantity, unit_price, unit_cost,"
      " subtotal, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10)",
      [&](db::Statement& s) -> Result<std::int64_t> {
        for (std::size_t i = 0; i < p.lines.size(); ++i) {
          const Line& l = p.lines[i];
          // Undoes the layout from draw_plan: integer division by the lines per sale gives the
          // owner of line i.
          const Sale& sale = p.sales[i / kLinesPerSale];
          const Product& pr = p.products[l.product];
          TRY(put(s, l.id, p.tenant, sale.id, pr.id, pr.batches[1], l.quantity, pr.price, pr.cost,
                  l.quantity * pr.price, stamp(sale.at)));
        }
        return static_cast<std::int64_t>(p.lines.size());
      }));
  return fill_table(
      c, "stock_movements",
      "INSERT INTO stock_movements (id, tenant_id, branch_id, product_id, batch_id, movement_type, quantity_change,"
      " quantity_before, quantity_after, reference_type, reference_id, created_by, created_at, updated_at)"
      " VALUES (?1, ?2, ?3, ?4, ?5, 'sell', ?6, ?7, ?8, 'sale', ?9, ?10, ?11, ?11)",
      [&](db::Statement& s) -> Result<std::int64_t> {
        for (std::size_t i = 0; i < p.lines.size(); ++i) {
          const Line& l = p.lines[i];
          const Sale& sale = p.sales[i / kLinesPerSale];
          const Product& pr = p.products[l.product];
          // Each row adds up by itself: 3 sold is a change of -3, from 53 to 50. The closing 50 is
          // fixed, so the rows do not form a running balance, nor do they lead to quantity_current
          // in batches. The id is drawn on the spot because nothing else refers to it.
          TRY(put(s, p.draw.uuid(), p.tenant, p.branch, pr.id, pr.batches[1], -l.quantity, l.quantity + 50,
                  std::int64_t{50}, sale.id, p.cashier(sale), stamp(sale.at)));
        }
        return static_cast<std::int64_t>(p.lines.size());
      });
}

// One sale in a hundred has one line brought back, a few days later.
Result<void> fill_returns(db::Connection& c, Plan& p) {
  std::vector<std::size_t> returned;
  // Starts at 50 and steps by 100, so the 2,500 sales of "small" give 25 returns.
  for (std::size_t i = 50; i < p.sales.size(); i += 100) returned.push_back(i);
  // Drawn before either table is written, because return_items must name the same return ids as
  // returns.
  std::vector<std::string> ids;
  for (std::size_t k = 0; k < returned.size(); ++k) ids.push_back(p.draw.uuid());
  // Three days after the sale, but held at the anchor so that a late sale is not returned after
  // the history ends.
  const auto when = [&](const Sale& s) { return std::min(s.at + 3 * kDay, p.anchor); };
  TRY(fill_table(c, "returns",
                 "INSERT INTO returns (id, tenant_id, branch_id, return_number, sale_id, session_id, return_type,"
                 " subtotal, total, refund_method, created_by, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'partial',"
                 " ?7, ?7, 'cash', 'user-admin', ?8)",
                 [&](db::Statement& s) -> Result<std::int64_t> {
                   for (std::size_t k = 0; k < returned.size(); ++k) {
                     const Sale& sale = p.sales[returned[k]];
                     // The sale's first line is the one returned, and one unit of it, so the
                     // refund is simply the unit price. return_items picks the same line, which
                     // keeps the two tables in agreement; a drawn quantity is at least 1, so no
                     // more is returned than was sold.
                     const Line& l = p.lines[returned[k] * kLinesPerSale];
                     TRY(put(s, ids[k], p.tenant, p.branch, "RET-" + std::to_string(10000 + k), sale.id,
                             p.sessions[sale.session], p.products[l.product].price, stamp(when(sale))));
                   }
                   return static_cast<std::int64_t>(returned.size());
                 }));
  return fill_table(
      c, "return_items",
      "INSERT INTO return_items (id, tenant_id, return_id, sale_item_id, product_id, batch_id, quantity,"
      " unit_price, subtotal, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, ?7, ?7, ?8)",
      [&](db::Statement& s) -> Result<std::int64_t> {
        for (std::size_t k = 0; k < returned.size(); ++k) {
          const Sale& sale = p.sales[returned[k]];
          const Line& l = p.lines[returned[k] * kLinesPerSale];
          const Product& pr = p.products[l.product];
          TRY(put(s, p.draw.uuid(), p.tenant, ids[k], l.id, pr.id, pr.batches[1], pr.price, stamp(when(sale))));
        }
        return static_cast<std::int64_t>(returned.size());
      });
}

// Writes invoice items first, then invoices, then payments, because each step needs amounts worked
// out by the one before. Items can precede their invoices since foreign keys are off during the
// build. Invoices require at least one product and one supplier.
Result<void> fill_purchases(db::Connection& c, Plan& p) {
  const auto at = [&](std::size_t i) { return p.spread(static_cast<int>(i), static_cast<int>(p.invoices.size())); };
  std::vector<std::int64_t> totals(p.invoices.size(), 0);
  TRY(fill_table(c, "supplier_invoice_items",
                 "INSERT INTO supplier_invoice_items (id, tenant_id, invoice_id, product_id, batch_number, expiry_date,"
                 " quantity, unit_cost, sale_price, subtotal, created_at, updated_at)"
                 " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?11)",
                 [&](db::Statement& s) -> Result<std::int64_t> {
                   for (std::size_t i = 0; i < p.invoices.size(); ++i)
                     for (int k = 0; k < kInvoiceLines; ++k) {
                       const Product& pr = p.products[p.draw.below(p.products.size())];
                       const std::int64_t qty = p.draw.between(5, 100);
                       // Collected while the items are written; the invoice pass below reads it as
                       // subtotal and total.
                       totals[i] += qty * pr.cost;
                       TRY(put(s, p.draw.uuid(), p.tenant, p.invoices[i], pr.id, "L" + std::to_string(i * 10 + k),
                               day_of(at(i) + 700 * kDay), qty, pr.cost, pr.price, qty * pr.cost, stamp(at(i))));
                     }
                   return static_cast<std::int64_t>(p.invoices.size()) * kInvoiceLines;
                 }));
  // Most invoices are settled; the rest are partly paid or owed, the oldest ones overdue.
  std::vector<std::int64_t> paid(p.invoices.size(), 0);
  TRY(fill_table(c, "supplier_invoices",
                 "INSERT INTO supplier_invoices (id, tenant_id, branch_id, supplier_id, invoice_number, invoice_date,"
                 " status, payment_status, subtotal, total, amount_paid, confirmed_at, confirmed_by, created_by,"
                 " created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9, ?10, ?11, ?12,"
                 " 'user-admin', ?13, ?13)",
                 [&](db::Statement& s) -> Result<std::int64_t> {
                   for (std::size_t i = 0; i < p.invoices.size(); ++i) {
                     // One roll decides the invoice's fate: 0 to 6 paid in full, 7 half paid, 8
                     // confirmed but unpaid, 9 a draft with nothing paid.
                     const auto roll = p.draw.below(10);
                     const bool draft = roll == 9;
                     paid[i] = roll < 7 ? totals[i] : roll == 7 ? totals[i] / 2 : 0;
                     if (draft) paid[i] = 0;
                     // Testing for full payment first works because a total is never 0: ten lines
                     // of at least 5 units at a cost of at least 200 come to 10,000 or more.
                     const char* state = paid[i] == totals[i] ? "paid" : paid[i] > 0 ? "partial" : "unpaid";
                     const auto confirmed = draft ? std::optional<std::string>{} : stamp(at(i) + 3600);
                     // Suppliers take invoices in turn. The payment pass repeats the same
                     // remainder, so a payment names the supplier of its invoice.
                     TRY(put(s, p.invoices[i], p.tenant, p.branch, p.suppliers[i % p.suppliers.size()],
                             "INV-" + std::to_string(50000 + i), day_of(at(i)),
                             std::string{draft ? "draft" : "confirmed"}, std::string{state}, totals[i], paid[i],
                             confirmed, draft ? std::optional<std::string>{} : std::optional<std::string>{"user-admin"},
                             stamp(at(i))));
                   }
                   return static_cast<std::int64_t>(p.invoices.size());
                 }));
  return fill_table(c, "supplier_payments",
                    "INSERT INTO supplier_payments (id, tenant_id, supplier_id, invoice_id, amount, account_id,"
                    " payment_date, created_by, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, 'acct-main-cash',"
                    " ?6, 'user-admin', ?7, ?7)",
                    [&](db::Statement& s) -> Result<std::int64_t> {
                      std::int64_t count = 0;
                      for (std::size_t i = 0; i < p.invoices.size(); ++i) {
                        // Unpaid invoices and drafts get no payment row. The others get a single
                        // one for the whole paid amount, a week after the invoice.
                        if (paid[i] == 0) continue;
                        TRY(put(s, p.draw.uuid(), p.tenant, p.suppliers[i % p.suppliers.size()], p.invoices[i], paid[i],
                                day_of(at(i) + 7 * kDay), stamp(at(i) + 7 * kDay)));
                        ++count;
                      }
                      return count;
                    });
}

// Writes customer payments and expenses, then adjusts rows that came with the seed. The sale
// counter is set to the number of sales, which is also the last number written: 2,500 sales end at
// SAL-02500.
Result<void> fill_money(db::Connection& c, Plan& p) {
  TRY(fill_table(
      c, "customer_payments",
      "INSERT INTO customer_payments (id, tenant_id, customer_id, amount, account_id, created_by, created_at,"
      " updated_at) VALUES (?1, ?2, ?3, ?4, 'acct-main-cash', 'user-admin', ?5, ?5)",
      [&](db::Statement& s) -> Result<std::int64_t> {
        // Two payments per customer on average, though the customer is drawn each time, so some
        // have more and some none. With no customers n is 0 and the loop does not draw from an
        // empty list.
        const std::size_t n = p.customers.size() * 2;
        for (std::size_t i = 0; i < n; ++i)
          TRY(put(s, p.draw.uuid(), p.tenant, p.customers[p.draw.below(p.customers.size())],
                  p.draw.between(1, 200) * 1'000, stamp(p.spread(static_cast<int>(i), static_cast<int>(n)) + 1800)));
        return static_cast<std::int64_t>(n);
      }));
  TRY(fill_table(c, "expenses",
                 "INSERT INTO expenses (id, tenant_id, branch_id, category_id, description, amount, account_id,"
                 " expense_date, created_by, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'acct-main-cash',"
                 " ?7, 'user-admin', ?8, ?8)",
                 [&](db::Statement& s) -> Result<std::int64_t> {
                   for (int i = 0; i < p.size.expenses; ++i) {
                     const auto at = p.spread(i, p.size.expenses);
                     // read_seed has already refused an empty category list, so the draw has
                     // something to choose from.
                     const auto& category = p.categories[p.draw.below(p.categories.size())];
                     TRY(put(s, p.draw.uuid(), p.tenant, p.branch, category, "Expense " + std::to_string(i + 1),
                             p.draw.between(1, 500) * 1'000, day_of(at), stamp(at)));
                   }
                   return std::int64_t{p.size.expenses};
                 }));
  // Counters and the drawer follow the history, so a sale made on the file numbers and pays as usual.
  TRY(db::execute(c,
                  "UPDATE sequence_counters SET last_value = ?2 WHERE tenant_id = ?1 AND counter_name = 'sale_number'",
                  p.tenant, static_cast<std::int64_t>(p.sales.size())));
  // Sets each account of the tenant to the same fixed amount, not to a sum of the payments and
  // expenses written above.
  TRY(db::execute(c, "UPDATE accounts SET current_balance = ?2 WHERE tenant_id = ?1", p.tenant,
                  std::int64_t{900'000'000}));
  // A pharmacy in use has been through the first-run wizard: the window opens at sign-in.
  TRY(db::execute(c, "UPDATE tenants SET onboarding_completed = 1 WHERE id = ?1", p.tenant));
  return {};
}

// Picks up the rows the fills attach to. They must be in the database as soon as it is opened: a
// tenant, its main branch, user-admin and at least one expense category.
Result<void> read_seed(db::Connection& c, Plan& p) {
  p.tenant = TRY(db::query_one<std::string>(c, "SELECT id FROM tenants ORDER BY created_at LIMIT 1"));
  p.branch =
      TRY(db::query_one<std::string>(c, "SELECT id FROM branches WHERE tenant_id = ?1 AND is_main = 1", p.tenant));
  p.password_hash = TRY(db::query_one<std::string>(c, "SELECT password_hash FROM users WHERE id = 'user-admin'"));
  // Sorted, so that a drawn index means the same category whenever the seeded ids are the same.
  auto cats = TRY(db::prepare_bound(c, "SELECT id FROM expense_categories WHERE tenant_id = ?1 ORDER BY id", p.tenant));
  while (TRY(cats.step())) p.categories.push_back(TRY(cats.text(0)));
  if (p.categories.empty()) return fail("the seed has no expense categories");
  return {};
}

// The seed must be read before expenses can pick a category, and the plan drawn before any fill
// reads it. The fills share the generator, so swapping two of them changes the values in both.
Result<void> fill_all(db::Connection& c, Plan& p) {
  TRY(read_seed(c, p));
  draw_plan(p);
  TRY(fill_catalogue(c, p));
  TRY(fill_people(c, p));
  TRY(fill_sessions_and_sales(c, p));
  TRY(fill_returns(c, p));
  TRY(fill_purchases(c, p));
  return fill_money(c, p);
}

}  // namespace

// The name must match exactly, including case; an unknown one gives nullopt, left for the caller
// to report.
std::optional<PharmacySize> pharmacy_size(std::string_view name) {
  for (const auto& s : kSizes)
    if (s.name == name) return s;
  return std::nullopt;
}

// Creates the file, fills it and returns the ids of the tenant and branch the rows belong to.
// anchor_day is the last day of the history, or empty for now.
Result<PharmacyIds> make_pharmacy_file(const fs::path& path, const PharmacySize& size, std::string anchor_day) {
  // An existing file is never added to or overwritten. One left behind by a failed run has to be
  // removed before trying again.
  if (fs::exists(path)) return fail("already exists: " + path.string());
  // A bare file name has no parent path, so the current directory is used in its place.
  const fs::path dir = path.parent_path().empty() ? fs::path{"."} : path.parent_path();
  auto database = TRY(db::open_database(path, db::DbSettings{kPharmacyPassword, dir}));
  Plan plan{.size = size};
  plan.anchor = TRY(anchor_seconds(anchor_day));
  plan.start = plan.anchor - kPharmacyDays * kDay;
  // The guard gives access to the connection that c refers to, so it has to stay alive until the
  // last use of c.
  auto guard = TRY(database.lock());
  db::Connection& c = *guard;
  // Only the making is hurried: the rows are consistent by construction, and the file ends in the
  // program's own settings (WAL, foreign keys on) with the log folded in.
  TRY(c.exec("PRAGMA foreign_keys=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-400000;"));
  TRY(fill_all(c, plan));
  // SQLite ignores a change of foreign_keys inside a transaction; here each table's transaction
  // has already been committed. Switching it on does not check the rows already written. The
  // enlarged cache needs no undoing, as that setting ends with the connection.
  TRY(c.exec("PRAGMA foreign_keys=ON; PRAGMA synchronous=FULL;"));
  // Copies the write-ahead log into the main file and cuts the log to zero length, so the main
  // file holds the data by itself.
  TRY(db::checkpoint(c, "TRUNCATE"));
  return PharmacyIds{plan.tenant, plan.branch};
}

// Runs the same two queries as read_seed, so it returns the ids that make_pharmacy_file gave for
// this file. The open flag does not include creation, so a missing file is an error and not a new
// empty database.
Result<PharmacyIds> pharmacy_ids(const fs::path& path) {
  auto conn = TRY(db::Connection::open(path.string(), 0x00000002 /* SQLITE_OPEN_READWRITE */));
  PharmacyIds ids;
  ids.tenant = TRY(db::query_one<std::string>(conn, "SELECT id FROM tenants ORDER BY created_at LIMIT 1"));
  ids.branch =
      TRY(db::query_one<std::string>(conn, "SELECT id FROM branches WHERE tenant_id = ?1 AND is_main = 1", ids.tenant));
  return ids;
}

}  // namespace vz::bench
