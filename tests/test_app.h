// The in-process application for tests: a temp data folder, a fresh seeded database, every command
// module, a task runtime, and invoke() on the same dispatcher path that the transports use.
#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "db/open.h"
#include "frame/dispatcher.h"

namespace vz::test {

using Json = nlohmann::ordered_json;

struct Reply {
  bool ok = false;
  Json value;  // the value when ok
  Json error;  // the error (a JSON string) when not ok
  std::string error_text() const { return error.is_string() ? error.get<std::string>() : error.dump(); }
};

// A temporary folder removed at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The password the test database's administrator gets.
inline constexpr const char* kAdminPassword = "test-admin-pass1";

class TestApp {
 public:
  // A fresh seeded database (copied from a template seeded once per process) and every module.
  TestApp();
  // Same, with a registry of the test's own (for frame tests that declare their own commands).
  explicit TestApp(cmd::Registry registry);
  ~TestApp();

  // Runs a command from its argument text; asynchronous commands are awaited.
  Reply invoke(std::string_view name, std::string_view args_json = "{}");
  Reply invoke(std::string_view name, const char* args_json) { return invoke(name, std::string_view{args_json}); }
  Reply invoke(std::string_view name, const std::string& args_json) {
    return invoke(name, std::string_view{args_json});
  }
  Reply invoke(std::string_view name, const Json& args) { return invoke(name, args.dump()); }

  const cmd::State& state() const { return state_; }
  // The seeded tenant's id and its main branch's id (fresh UUIDs per seed).
  std::string tenant_id();
  std::string branch_id();
  // Stores the session of an existing user directly (as a sign-in would), skipping the password.
  void sign_in(const std::string& user_id = "user-admin");
  void sign_out();
  Database& db() { return state_.db; }
  const std::filesystem::path& data_dir() const { return dir_.path(); }
  cmd::Dispatcher& dispatcher() { return *dispatcher_; }

 private:
  void start(cmd::Registry registry);
  TempDir dir_;
  cmd::State state_;
  std::unique_ptr<TaskRuntime> tasks_;
  std::unique_ptr<cmd::Dispatcher> dispatcher_;
};

// Runs one SQL statement on the app's database and returns the first column of the first row as text
// (empty when no row): a short way for tests to look at stored data.
std::string query_text(Database& db, const std::string& sql);
std::int64_t query_i64(Database& db, const std::string& sql);
void exec_sql(Database& db, const std::string& sql);

}  // namespace vz::test
