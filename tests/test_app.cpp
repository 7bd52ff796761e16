/*
 * Gives each test its own running application on a private copy of a database that is seeded once
 * per process. Both constructors end in start(), which copies and opens the file before it makes
 * the task runtime and then the dispatcher, since the dispatcher is built from the state and the
 * runtime. invoke() turns the dispatcher's answer into a Reply, while sign_in() and the SQL
 * helpers go straight to the database, taking its lock for each call. Setup and SQL failures are
 * thrown as std::runtime_error, so a broken fixture stops the test where it happens.
 */
#include "test_app.h"

#include <cstdlib>
#include <future>
#include <mutex>
#include <stdexcept>

#include "core/random.h"
#include "db/checkpoints.h"

namespace vz::test {
namespace fs = std::filesystem;

TempDir::TempDir() {
  path_ = fs::temp_directory_path() / ("vz-test-" + new_uuid_v4());
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form reports a failed removal through ec instead of throwing, because an
  // exception leaving a destructor would end the whole test process.
  fs::remove_all(path_, ec);
}

namespace {

// Seeding hashes a password (tens of milliseconds), so one seeded file is made per process and
// every TestApp starts from a copy of it.
const fs::path& seeded_template() {
  static std::once_flag once;
  static fs::path file;
  // If the setup throws, the flag stays unset and the next caller runs it again.
  std::call_once(once, [] {
    // Static so that the folder outlives this lambda: a plain local would delete the template on
    // return, before any TestApp could copy it.
    static TempDir dir;
    file = dir.path() / "vavarazi.db";
    db::DbSettings settings{kAdminPassword, dir.path()};
    auto database = db::open_database(file, settings);
    if (!database) throw std::runtime_error("template database: " + database.error());
    auto guard = database->lock();
    if (!guard) throw std::runtime_error(guard.error());
    // Fold the write-ahead log into the main file so a plain copy holds everything.
    if (auto r = db::checkpoint(**guard, "TRUNCATE"); !r) throw std::runtime_error(r.error());
  });
  return file;
}

}  // namespace

TestApp::TestApp() {
  auto registry = cmd::build_registry();
  if (!registry) throw std::runtime_error("registry: " + registry.error());
  start(std::move(*registry));
}

TestApp::TestApp(cmd::Registry registry) { start(std::move(registry)); }

// Members are destroyed in reverse order, so without the reset dispatcher_ would go before tasks_,
// while commands might still be running.
TestApp::~TestApp() {
  tasks_.reset();  // let pending asynchronous commands finish first
}

void TestApp::start(cmd::Registry registry) {
  const fs::path file = dir_.path() / "vavarazi.db";
  fs::copy_file(seeded_template(), file);
  db::DbSettings settings{kAdminPassword, dir_.path()};
  auto database = db::open_database(file, settings);
  if (!database) throw std::runtime_error("database: " + database.error());
  state_.db = *database;
  state_.app.data_dir = dir_.path();
  tasks_ = std::make_unique<TaskRuntime>(2);
  dispatcher_ = std::make_unique<cmd::Dispatcher>(std::move(registry), state_, *tasks_);
}

Reply TestApp::invoke(std::string_view name, std::string_view args_json) {
  auto answer = dispatcher_->call(name, args_json);
  // No answer at all means the name matched no command. That becomes an error string here, so
  // tests see it in the same shape as a command's own error.
  if (!answer) return Reply{false, nullptr, Json(cmd::not_found_text(name))};
  if (answer->ok) return Reply{true, answer->value(), nullptr};
  return Reply{false, nullptr, answer->value()};
}

// The earliest created tenant counts as the seeded one, so tenants added with a later created_at
// do not change the answer.
std::string TestApp::tenant_id() { return query_text(state_.db, "SELECT id FROM tenants ORDER BY created_at LIMIT 1"); }

std::string TestApp::branch_id() {
  return query_text(state_.db, "SELECT id FROM branches ORDER BY created_at LIMIT 1");
}

void TestApp::sign_in(const std::string& user_id) {
  auto guard = state_.db.lock();
  if (!guard) throw std::runtime_error(guard.error());
  // The columns are in the order in which AuthSession is filled below. COALESCE turns a missing
  // branch into an empty string, and the inner join means that a user without a role row is
  // reported as no user.
  auto s = (**guard).prepare(
      "SELECT u.id, u.tenant_id, COALESCE(u.branch_id, ''), r.name, u.username FROM users u "
      "JOIN roles r ON r.id = u.role_id WHERE u.id = ?1");
  if (!s) throw std::runtime_error(s.error());
  (void)s->bind(1, user_id);
  auto row = s->step();
  if (!row || !*row) throw std::runtime_error("sign_in: no user " + user_id);
  AuthSession session{*s->text(0), *s->text(1), *s->text(2), *s->text(3), *s->text(4)};
  if (auto r = state_.auth.replace(std::move(session)); !r) throw std::runtime_error(r.error());
}

void TestApp::sign_out() { (void)state_.auth.replace(std::nullopt); }

namespace {
db::Statement prepared(db::Connection& c, const std::string& sql) {
  auto s = c.prepare(sql);
  if (!s) throw std::runtime_error(sql + ": " + s.error());
  return std::move(*s);
}
}  // namespace

std::string query_text(Database& db, const std::string& sql) {
  auto guard = db.lock();
  if (!guard) throw std::runtime_error(guard.error());
  auto s = prepared(**guard, sql);
  auto row = s.step();
  if (!row) throw std::runtime_error(sql + ": " + row.error());
  // No row and a NULL value both come back as an empty string, so a test cannot tell them apart
  // here.
  if (!*row || s.is_null(0)) return "";
  auto t = s.blob(0);
  if (t) return *t;
  return std::to_string(*s.i64(0));
}

// Unlike query_text(), a query without a row is an error here, as no number could stand for it.
std::int64_t query_i64(Database& db, const std::string& sql) {
  auto guard = db.lock();
  if (!guard) throw std::runtime_error(guard.error());
  auto s = prepared(**guard, sql);
  auto row = s.step();
  if (!row || !*row) throw std::runtime_error(sql + ": no row");
  auto v = s.i64(0);
  if (!v) throw std::runtime_error(sql + ": " + v.error());
  return *v;
}

void exec_sql(Database& db, const std::string& sql) {
  auto guard = db.lock();
  if (!guard) throw std::runtime_error(guard.error());
  if (auto r = (**guard).exec(sql); !r) throw std::runtime_error(sql + ": " + r.error());
}

}  // namespace vz::test
