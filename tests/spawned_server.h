// The real program as a child process for the crash suites: `vavarazi --serve 127.0.0.1:0
// --data-dir <data>` in a sandbox of its own, commands over the loopback bridge, and a plain
// connection to the data file for reading it while no server runs. Include it only where the build
// defines VZ_APP_BINARY and links cpp-httplib and SQLite.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include "shape.h"

namespace vz::test {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Starts argv[0] with exactly `envv` as its environment, standard input from /dev/null and standard
// output into the file `out`; standard error goes into the file `err`, or nowhere when it is empty.
// Files rather than pipes, so a chatty child never blocks on a full pipe. Answers the child's pid,
// or -1 when it could not start.
inline pid_t spawn_program(std::vector<std::string> argv, std::vector<std::string> envv,
                           const std::filesystem::path& out, const std::filesystem::path& err = {}) {
  std::vector<char*> a, e;
  for (auto& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  for (auto& s : envv) e.push_back(s.data());
  e.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (err.empty())
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  else
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  if (posix_spawn(&pid, a[0], &fa, nullptr, a.data(), e.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

struct SpawnOptions {
  // Added to HOME, XDG_RUNTIME_DIR and PATH; the child sees no other variable.
  std::vector<std::string> env;
  int read_timeout_s = 30;
};

// One run of the program, its standard output in a file of the sandbox. The constructor waits (up
// to a minute) for the first line; the destructor kills what still runs with SIGKILL.
class SpawnedServer {
 public:
  SpawnedServer(const std::filesystem::path& sandbox, const std::filesystem::path& data, SpawnOptions options)
      : read_timeout_s_(options.read_timeout_s) {
    using namespace std::chrono_literals;
    static int n = 0;
    const std::filesystem::path out = sandbox / ("out-" + std::to_string(++n));
    std::filesystem::create_directories(sandbox / "home");
    std::filesystem::create_directories(sandbox / "run");
    ::chmod((sandbox / "run").c_str(), 0700);
    std::vector<std::string> argv{VZ_APP_BINARY, "--serve", "127.0.0.1:0", "--data-dir", data.string()};
    std::vector<std::string> envv{"HOME=" + (sandbox / "home").string(),
                                  "XDG_RUNTIME_DIR=" + (sandbox / "run").string(), "PATH=/usr/bin:/bin"};
    envv.insert(envv.end(), options.env.begin(), options.env.end());
    pid_ = spawn_program(std::move(argv), std::move(envv), out);
    for (auto until = std::chrono::steady_clock::now() + 60s; pid_ > 0 && std::chrono::steady_clock::now() < until;) {
      const std::string text = slurp(out);
      if (auto nl = text.find('\n'); nl != std::string::npos) {
        const std::string line = text.substr(0, nl);
        serving_ = line.starts_with("serving ");
        if (auto m = whole_match(line, "serving http://127[.]0[.]0[.]1:([0-9]+)/([?]token=([0-9a-f]{64}))?")) {
          port_ = std::stoi((*m)[1]);
          token_ = (*m)[3];
        }
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
  }
  ~SpawnedServer() { kill9(); }
  SpawnedServer(const SpawnedServer&) = delete;
  SpawnedServer& operator=(const SpawnedServer&) = delete;

  // Sends the signal and waits for the child; later calls do nothing.
  void stop(int sig) {
    if (pid_ <= 0) return;
    ::kill(pid_, sig);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  void kill9() { stop(SIGKILL); }
  bool serving() const { return serving_; }
  int port() const { return port_; }

  // One command over the bridge: (HTTP status, answer); status 0 when no answer came.
  std::pair<int, nlohmann::ordered_json> invoke(const std::string& name, const nlohmann::ordered_json& args) const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(read_timeout_s_, 0);
    c.set_write_timeout(read_timeout_s_, 0);
    auto res = c.Post(("/invoke/" + name).c_str(), {{"X-Bridge-Token", token_}}, args.dump(), "application/json");
    if (!res) return {0, nullptr};
    return {res->status, nlohmann::ordered_json::parse(res->body, nullptr, false)};
  }

 private:
  pid_t pid_ = -1;
  bool serving_ = false;
  int port_ = 0;
  std::string token_;
  int read_timeout_s_;
};

// A plain connection to the data file while no server runs; a failed statement is a test failure.
class DataFile {
 public:
  explicit DataFile(const std::filesystem::path& db) : open_rc_(sqlite3_open(db.c_str(), &db_)) {}
  ~DataFile() { sqlite3_close(db_); }
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  int open_rc() const { return open_rc_; }
  void exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << (err ? err : "");
      sqlite3_free(err);
    }
  }
  std::int64_t i64(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    std::int64_t v = -1;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
      v = sqlite3_column_int64(s, 0);
    else
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
    sqlite3_finalize(s);
    return v;
  }
  // The first column of the first row, or "" when there is none.
  std::string text(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    std::string v;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW &&
        sqlite3_column_text(s, 0))
      v = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    return v;
  }

 private:
  sqlite3* db_ = nullptr;
  int open_rc_;
};

}  // namespace vz::test
