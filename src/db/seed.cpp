// First-run data: one tenant with its main branch, the system roles, the administrator, and the
// starter rows the screens expect (locations, accounts, units, payment methods, counters, a sample
// supplier, sample products, expense categories). Everything is written in one transaction, so a
// failed seed leaves no tenant behind and the next start seeds again from scratch.
#include "db/seed.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/log.h"
#include "core/random.h"
#include "crypto/password.h"

namespace vz::db {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPasswordFileName = "initial-admin-password.txt";

// Runs one INSERT with its values bound as ?1, ?2, ... and prefixes a failure with the step's text.
template <class... V>
Result<void> insert_row(Connection& conn, const std::string& prefix, std::string_view sql, const V&... values) {
  auto run = [&]() -> Result<void> {
    auto stmt = TRY(conn.prepare(sql));
    TRY(stmt.bind_all(values...));
    return stmt.run();
  };
  if (auto r = run(); !r) return fail(prefix + r.error());
  return {};
}

// 16 characters drawn uniformly from 32 (80 bits): lower-case letters and digits without the ones
// read alike on paper (l and 1, o and 0).
std::string random_initial_password() {
  static constexpr std::string_view kAlphabet = "abcdefghijkmnpqrstuvwxyz23456789";
  static_assert(kAlphabet.size() == 32);
  std::string p;
  for (int i = 0; i < 16; ++i) p += kAlphabet[random_below(static_cast<std::uint32_t>(kAlphabet.size()))];
  return p;
}

// Holds a clear password and wipes it when done.
struct SecretText {
  std::string value;
  ~SecretText() {
    if (!value.empty()) OPENSSL_cleanse(value.data(), value.size());
  }
};

std::string errno_text() { return std::strerror(errno); }

// Writes "<password>\n" readable by the owner only, through a temp file and a rename so a reader
// never sees a half-written file and a stale file of an earlier failed seed is replaced whole.
Result<void> write_password_file(const fs::path& dir, const std::string& password) {
  const std::string prefix = "Seed admin password file: ";
  if (dir.empty()) return fail(prefix + "no data folder");
  const fs::path target = dir / kPasswordFileName;
  const fs::path temp = dir / (std::string(kPasswordFileName) + ".tmp");
  ::unlink(temp.c_str());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(prefix + errno_text());
  SecretText content{password + "\n"};
  std::size_t done = 0;
  while (done < content.value.size()) {
    const ssize_t n = ::write(fd, content.value.data() + done, content.value.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string cause = errno_text();
      ::close(fd);
      ::unlink(temp.c_str());
      return fail(prefix + cause);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd, 0600) != 0 || ::fsync(fd) != 0) {
    const std::string cause = errno_text();
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(prefix + cause);
  }
  ::close(fd);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const std::string cause = errno_text();
    ::unlink(temp.c_str());
    return fail(prefix + cause);
  }
  return {};
}

// A seed row known by its name alone (a role, a unit).
struct NamedRow {
  const char* id;
  const char* name;
  const char* name_ar;
};
constexpr NamedRow kRoles[] = {
    {"role-owner", "owner", "مالك"},
    {"role-manager", "manager", "مدير"},
    {"role-pharmacist", "pharmacist", "صيدلاني"},
    {"role-cashier", "cashier", "كاشير"},
};

struct LocationRow {
  const char* id;
  const char* name;
  const char* name_ar;
  const char* type;
  const char* code;
};
constexpr LocationRow kLocations[] = {
    {"loc-shelf", "Products Shelf", "رف المنتجات", "shelf", "SHELF-A"},
    {"loc-fridge", "Fridge", "الثلاجة", "fridge", "FRIDGE-1"},
    {"loc-store", "Warehouse", "المخزن", "warehouse", "STORE-1"},
};

constexpr NamedRow kUnits[] = {
    {"unit-box", "Box", "علبة"},        {"unit-strip", "Strip", "شريط"}, {"unit-ampoule", "Ampoule", "امبول"},
    {"unit-bottle", "Bottle", "زجاجة"}, {"unit-piece", "Piece", "حبة"},
};

struct PaymentMethodRow {
  const char* id;
  const char* name;
  const char* name_ar;
  const char* type;
  const char* account_id;
  int is_default;
  int is_active;
  int sort_order;
};
constexpr PaymentMethodRow kPaymentMethods[] = {
    {"pm-cash", "Cash", "نقد", "cash", "acct-main-cash", 1, 1, 0},
    {"pm-bankak", "Bankak", "بنكك", "bank_transfer", "acct-main-bank", 0, 1, 10},
    {"pm-fawry", "Fawry", "فوري", "bank_transfer", "acct-main-bank", 0, 1, 20},
    {"pm-credit", "Credit", "آجل", "credit", nullptr, 0, 1, 30},
};

struct CounterRow {
  const char* id;
  const char* counter_name;
  const char* prefix;
};
constexpr CounterRow kCounters[] = {
    {"seq-sale", "sale_number", "SAL-"},
    {"seq-purchase", "purchase_number", "PUR-"},
    {"seq-return", "return_number", "RET-"},
};

struct ProductRow {
  const char* id;
  const char* barcode;
  const char* trade_name;
  const char* trade_name_ar;
  const char* generic_name;
  const char* generic_name_ar;
  const char* category;
  const char* unit;
  const char* unit_id;
  std::int64_t sale_price;
  std::int64_t min_sale_price;
  std::int64_t min_stock_level;
};
constexpr ProductRow kProducts[] = {
    {"prod-1", "6281001210013", "Paracetamol Extra", "باراسيتامول إكسترا", "paracetamol", "باراسيتامول", "painkillers",
     "box", "unit-box", 15000, 12000, 10},
    {"prod-2", "6281001210020", "Amoxicillin 500mg", "أموكسيسيلين 500 مج", "amoxicillin", "أموكسيسيلين", "antibiotics",
     "box", "unit-box", 25000, 20000, 5},
    {"prod-3", "6281001210037", "Omeprazole 20mg", "أوميبرازول 20 مج", "omeprazole", "أوميبرازول", "stomach", "box",
     "unit-box", 18000, 15000, 8},
    {"prod-4", "6281001210044", "Vitamin C 1000mg", "فيتامين سي 1000 مج", "vitamin c", "فيتامين سي", "vitamins",
     "bottle", "unit-bottle", 12000, 10000, 15},
    {"prod-5", "6281001210051", "Ibuprofen 400mg", "إيبوبروفين 400 مج", "ibuprofen", "إيبوبروفين", "painkillers",
     "strip", "unit-strip", 8000, 6000, 10},
};

struct CategoryRow {
  const char* id;
  const char* name;
  const char* name_ar;
  const char* color;
};
constexpr CategoryRow kExpenseCategories[] = {
    {"cat-rent", "Rent", "إيجار", "#1A5D3E"},
    {"cat-salaries", "Salaries", "رواتب", "#237A52"},
    {"cat-utilities", "Utilities", "كهرباء ومياه", "#D97706"},
    {"cat-supplies", "Supplies", "مستلزمات", "#5E6C64"},
    {"cat-maintenance", "Maintenance", "صيانة", "#DC2626"},
    {"cat-other", "Other", "أخرى", "#9CA3AF"},
};

std::optional<std::string> opt(const char* s) { return s ? std::optional<std::string>(s) : std::nullopt; }

Result<void> insert_seed_rows(Connection& c, const std::string& tenant, const std::string& branch,
                              const std::string& password_hash) {
  TRY(insert_row(c, "Seed tenant: ",
                 "INSERT INTO tenants (id, tenant_id, name, name_ar, currency_code, timezone) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                 tenant, tenant, "QEV Vavarazi", "صيدلية QEV", "SDG", "Africa/Khartoum"));
  TRY(insert_row(
      c, "Seed branch: ", "INSERT INTO branches (id, tenant_id, name, name_ar, is_main) VALUES (?1, ?2, ?3, ?4, 1)",
      branch, tenant, "Main Branch", "الفرع الرئيسي"));
  for (const auto& r : kRoles)
    TRY(insert_row(c, std::string("Seed role ") + r.name + ": ",
                   "INSERT INTO roles (id, tenant_id, name, name_ar, is_system) VALUES (?1, ?2, ?3, ?4, 1)", r.id,
                   tenant, r.name, r.name_ar));
  TRY(insert_row(c, "Seed admin user: ",
                 "INSERT INTO users (id, tenant_id, branch_id, role_id, username, password_hash, full_name, "
                 "full_name_ar) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                 "user-admin", tenant, branch, "role-owner", "admin", password_hash, "System Administrator",
                 "مدير النظام"));
  for (const auto& r : kLocations)
    TRY(insert_row(c, std::string("Seed location ") + r.name + ": ",
                   "INSERT INTO storage_locations (id, tenant_id, branch_id, name, name_ar, location_type, "
                   "location_code) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                   r.id, tenant, branch, r.name, r.name_ar, r.type, r.code));
  TRY(insert_row(c, "Seed account: ",
                 "INSERT INTO accounts (id, tenant_id, branch_id, name, name_ar, account_type, is_default, "
                 "current_balance) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, 0)",
                 "acct-main-cash", tenant, branch, "Main Cash Register", "الصندوق الرئيسي", "cash"));
  TRY(insert_row(c, "Seed bank account: ",
                 "INSERT INTO accounts (id, tenant_id, branch_id, name, name_ar, account_type, current_balance, "
                 "is_default, is_active, bank_provider, internal_fee, external_fee, phone_label) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, 0, 1, ?7, 0, 0, ?8)",
                 "acct-main-bank", tenant, branch, "Main Bank Account", "الحساب البنكي الرئيسي", "bank", "bok",
                 "Bnkak"));
  for (const auto& r : kUnits)
    TRY(insert_row(c, std::string("Seed unit ") + r.name + ": ",
                   "INSERT INTO unit_measures (id, tenant_id, name, name_ar, is_active) VALUES (?1, ?2, ?3, ?4, 1)",
                   r.id, tenant, r.name, r.name_ar));
  for (const auto& r : kPaymentMethods)
    TRY(insert_row(c, std::string("Seed payment method ") + r.name + ": ",
                   "INSERT INTO payment_methods (id, tenant_id, name, name_ar, method_type, account_id, is_default, "
                   "is_active, sort_order) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                   r.id, tenant, r.name, r.name_ar, r.type, opt(r.account_id), r.is_default, r.is_active,
                   r.sort_order));
  for (const auto& r : kCounters)
    TRY(insert_row(c, std::string("Seed counter ") + r.counter_name + ": ",
                   "INSERT INTO sequence_counters (id, tenant_id, counter_name, last_value, prefix) "
                   "VALUES (?1, ?2, ?3, 0, ?4)",
                   r.id, tenant, r.counter_name, r.prefix));
  TRY(insert_row(c, "Seed supplier: ",
                 "INSERT INTO suppliers (id, tenant_id, name, name_ar, phone, is_active) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, 1)",
                 "sup-test-1", tenant, "Test Supplier", "مورد تجريبي", "0900000000"));
  for (const auto& r : kProducts)
    TRY(insert_row(c, std::string("Seed product ") + r.trade_name + ": ",
                   "INSERT INTO products (id, tenant_id, barcode, trade_name, trade_name_ar, generic_name, "
                   "generic_name_ar, category, unit, unit_id, sale_price, min_sale_price, last_purchase_price, "
                   "min_stock_level) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, 0, ?13)",
                   r.id, tenant, r.barcode, r.trade_name, r.trade_name_ar, r.generic_name, r.generic_name_ar,
                   r.category, r.unit, r.unit_id, r.sale_price, r.min_sale_price, r.min_stock_level));
  for (const auto& r : kExpenseCategories)
    TRY(insert_row(c, std::string("Seed expense category ") + r.name + ": ",
                   "INSERT INTO expense_categories (id, tenant_id, name, name_ar, color) "
                   "VALUES (?1, ?2, ?3, ?4, ?5)",
                   r.id, tenant, r.name, r.name_ar, r.color));
  return {};
}

Result<std::int64_t> count_tenants(Connection& conn) {
  auto stmt = TRY(conn.prepare("SELECT COUNT(*) FROM tenants"));
  if (!TRY(stmt.step())) return fail(std::string(kNoRows));
  return stmt.i64(0);
}

// The seed proper, inside the caller's transaction. Returns false when the database already has a
// tenant. `started` tells the caller that seeding began, so a failure must take back the password file.
Result<bool> seed_in_transaction(Connection& conn, const DbSettings& settings, bool& started) {
  if (TRY(count_tenants(conn)) > 0) {
    log::get("seed")->info("Database already seeded, skipping");
    return false;
  }
  started = true;
  log::get("seed")->info("Seeding database...");
  // A file left by an earlier seed that never committed names a password no hash matches.
  remove_initial_password_file(settings.data_dir);
  const std::string tenant = new_uuid_v4();
  const std::string branch = new_uuid_v4();

  // A configured password is known to whoever configured it; a generated one is handed over once,
  // in a file only the owner of the data folder can read.
  const bool generated = settings.initial_admin_password.empty();
  SecretText password{generated ? random_initial_password() : settings.initial_admin_password};
  auto hash = crypto::hash_password(password.value);
  if (!hash) return fail("Hash password: " + hash.error());

  TRY(insert_seed_rows(conn, tenant, branch, *hash));
  if (generated) TRY(write_password_file(settings.data_dir, password.value));
  return true;
}

}  // namespace

void remove_initial_password_file(const fs::path& dir) {
  if (dir.empty()) return;
  std::error_code ec;
  fs::remove(dir / kPasswordFileName, ec);
}

Result<void> seed_database(Connection& conn, const DbSettings& settings) {
  auto tx = TRY(Transaction::begin(conn));
  bool started = false;
  auto seeded = seed_in_transaction(conn, settings, started);
  Result<void> committed;
  if (seeded) committed = tx.commit();  // a failed COMMIT rolls back inside commit()
  if (!seeded || !committed) {
    // Nothing of this seed stays (the transaction rolls back), so neither may its password file.
    if (started) remove_initial_password_file(settings.data_dir);
    return fail(seeded ? committed.error() : seeded.error());
  }
  if (*seeded) log::get("seed")->info("Database seeded successfully");
  return {};
}

}  // namespace vz::db
