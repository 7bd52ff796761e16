// The program as a user starts it: the real binary with its own data folder, HOME and runtime
// folder, its start-up failures, first start, single instance and loopback bridge; and the lookup
// of the embedded interface files.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "frame/stream.h"
#include "shape.h"
#include "test_app.h"

#ifndef VZ_APP_BINARY
// Keeps the suite visible in a build without the program: the results show a skipped test, not an
// unexplained gap.
TEST(Shell, NeedsTheProgram) { GTEST_SKIP() << "built without the shell"; }
#else
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <httplib.h>

#include "app/assets.h"
#include "build_settings.h"
#include "shell/bridge_server.h"
#include "spawned_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vz::test::search_match;
using vz::test::slurp;
using vz::test::TempDir;
using vz::test::whole_match;

fs::path binary() { return fs::path{VZ_APP_BINARY}; }

// A launch of the program. stdout and stderr go to files in the sandbox, so a chatty child never
// blocks on a full pipe.
class Launch {
 public:
  Launch(const fs::path& sandbox, std::vector<std::string> args, std::map<std::string, std::string> env) {
    // Shared by the launches of this process, so several of them in one sandbox write to different
    // out-N and err-N files.
    static int counter = 0;
    const std::string tag = std::to_string(++counter);
    out_ = sandbox / ("out-" + tag);
    err_ = sandbox / ("err-" + tag);
    // By convention argv[0] is the program itself; the real arguments start at index 1.
    std::vector<std::string> argv{binary().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envv;
    for (auto& [k, v] : env) envv.push_back(k + "=" + v);
    pid_ = vz::test::spawn_program(std::move(argv), std::move(envv), out_, err_);
  }
  ~Launch() {
    // A test that stops at a failed ASSERT leaves through here, so no server outlives it. Once
    // status_ is set the child has been reaped and its pid may belong to another process, and a
    // pid of -1 would signal every process the user may reach; hence both conditions.
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The exit status, or nullopt when it is still running after the wait.
  std::optional<int> wait(std::chrono::milliseconds limit = 60s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    // With the status already known the loop is skipped, so waiting a second time gives the same
    // answer.
    while (!status_) {
      int st = 0;
      // WNOHANG gives 0 while the child runs. A child can be reaped only once, so the status has
      // to be stored the moment it comes.
      const pid_t r = ::waitpid(pid_, &st, WNOHANG);
      // A normal exit gives its own code, and death by a signal 128 plus its number, as shells
      // report it: SIGKILL becomes 137.
      if (r == pid_)
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      else if (std::chrono::steady_clock::now() > until)
        return std::nullopt;
      else
        std::this_thread::sleep_for(10ms);
    }
    return status_;
  }
  // The first stdout line (without its newline), or "" when the program ended or took too long.
  std::string first_line(std::chrono::milliseconds limit = 60s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // Reads the whole file again each round. A line counts only once its newline is there, so a
      // half-written one is not returned.
      const std::string out = slurp(out_);
      if (auto nl = out.find('\n'); nl != std::string::npos) return out.substr(0, nl);
      int st = 0;
      // Looking for the exit also reaps the child, so the status is kept here for a later wait()
      // or the destructor.
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return "";
      }
      if (std::chrono::steady_clock::now() > until) return "";
      std::this_thread::sleep_for(10ms);
    }
  }
  void kill9() {
    ::kill(pid_, SIGKILL);
    // Without this wait, a next launch could still meet the dying process and the locks it holds.
    wait();
  }
  // Gives what has been written so far, so it can also be polled while the program runs.
  std::string err() const { return slurp(err_); }
  std::string out() const { return slurp(out_); }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  // Empty until the child is reaped; after that pid_ must be neither signalled nor waited for.
  std::optional<int> status_;
  fs::path out_, err_;
};

// A sandbox: HOME, XDG_RUNTIME_DIR and a data folder of its own.
struct Sandbox {
  // Has to stay the first member: the three paths below are initialised from it, in the order of
  // declaration.
  TempDir dir;
  fs::path home = dir.path() / "home";
  fs::path run = dir.path() / "run";
  // Only a path: the constructor does not make this folder, since many tests check that the
  // program made it or left it absent.
  fs::path data = dir.path() / "data";
  // The runtime folder gets mode 0700, which the XDG base directory specification demands of it.
  Sandbox() {
    fs::create_directories(home);
    fs::create_directories(run);
    ::chmod(run.c_str(), 0700);
  }
  // An entry with an empty value takes the variable away, so a case can run without HOME. Others
  // are added or replace the base values.
  std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) const {
    // The admin password is configured, so a test can sign in without looking for a generated one.
    // XDG_DATA_HOME and XDG_STATE_HOME are absent, which leaves the program to its defaults below
    // HOME.
    std::map<std::string, std::string> e{{"HOME", home.string()},
                                         {"XDG_RUNTIME_DIR", run.string()},
                                         {"PATH", "/usr/bin:/bin"},
                                         {"QEV_INITIAL_ADMIN_PASSWORD", "shell-test-pw1"}};
    for (auto& [k, v] : extra) {
      if (v.empty())
        e.erase(k);
      else
        e[k] = v;
    }
    return e;
  }
  // With port 0 the kernel picks a free one, so parallel runs do not collide; the test learns the
  // number from the start line.
  std::vector<std::string> serve_args(const fs::path& folder) const {
    return {"--serve", "127.0.0.1:0", "--data-dir", folder.string()};
  }
};

struct Served {
  // 0 means that no start line was read; the Bridge fixture checks for it before each test.
  int port = 0;
  std::string token;
};
// Group 1 is the port, group 2 the optional query and group 3 the 64 hex digits inside it. Without
// the query the token is left empty. The "" that first_line() gives for a failed start does not
// match and becomes nullopt.
std::optional<Served> parse_start_line(const std::string& line) {
  const auto m = whole_match(line, "serving http://127[.]0[.]0[.]1:([0-9]+)/([?]token=([0-9a-f]{64}))?");
  if (!m) return std::nullopt;
  return Served{std::stoi((*m)[1]), (*m)[3]};
}

int mode_of(const fs::path& p) {
  struct stat st {};
  // -1 equals no real mode, so a missing file fails the comparison instead of passing for one
  // without permissions.
  return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// ---- start-up -------------------------------------------------------------------------------------

TEST(Startup, FailuresStopWithOneLineAndStatus101) {
  struct Case {
    const char* name;
    // Runs on the new sandbox before the launch to plant the obstacle; nullptr when the
    // environment alone causes the failure.
    std::function<void(Sandbox&)> prepare;
    std::map<std::string, std::string> env;  // "" removes a variable
    bool serve;
    const char* data_flag;  // --data-dir below the sandbox; nullptr: none
    std::string stderr_prefix;
    // A function, because the path depends on a sandbox that is made only inside the loop; nullptr
    // skips the check.
    fs::path (*db_must_not_exist)(const Sandbox&);
  };
  // Each case breaks a different step, and the Arabic prefix tells which: making the data folder,
  // finding it, setting up the database, storing the backup key, or starting the window. The last
  // one also expects no database, so the missing display must be noticed before the database is
  // made.
  const Case cases[] = {
      {"a file where the folder goes",
       [](Sandbox& s) { std::ofstream(s.dir.path() / "blocker") << "x"; },
       {},
       true,
       "blocker/data",
       "فشل إنشاء مجلد بيانات التطبيق: ",
       [](const Sandbox& s) { return s.dir.path() / "blocker" / "data" / "vavarazi.db"; }},
      {"no HOME, XDG_DATA_HOME or flag",
       nullptr,
       {{"HOME", ""}, {"XDG_DATA_HOME", ""}},
       true,
       nullptr,
       "فشل الحصول على مجلد بيانات التطبيق: ",
       nullptr},
      {"vavarazi.db holds text",
       [](Sandbox& s) {
         // SQLite does not read the file when it opens it, so foreign content shows up at the
         // first statement. That is why the expected text speaks of the database settings.
         fs::create_directories(s.data);
         std::ofstream(s.data / "vavarazi.db") << "this is plainly not a database file, just words";
       },
       {},
       true,
       "data",
       "فشل تهيئة قاعدة البيانات: فشل تعيين إعدادات قاعدة البيانات: ",
       nullptr},
      {"backup_config_secret.key is a folder",
       [](Sandbox& s) { fs::create_directories(s.data / "backup_config_secret.key"); },
       {},
       true,
       "data",
       "فشل حفظ المفتاح السري للنسخ الاحتياطي: ",
       nullptr},
      {"window mode without a display",
       nullptr,
       {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
       false,
       "data",
       "خطأ أثناء تشغيل التطبيق: ",
       [](const Sandbox& s) { return s.data / "vavarazi.db"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox s;
    if (c.prepare) c.prepare(s);
    std::vector<std::string> args;
    if (c.serve) args = {"--serve", "127.0.0.1:0"};
    // The flag is left out altogether for nullptr, so the program has to work out the folder from
    // its environment.
    if (c.data_flag) {
      args.push_back("--data-dir");
      args.push_back((s.dir.path() / c.data_flag).string());
    }
    Launch p(s.dir.path(), args, s.env(c.env));
    // Waiting first also means that stderr is complete when it is read below.
    EXPECT_EQ(p.wait(), 101);
    const std::string err = p.err();
    EXPECT_TRUE(err.starts_with(c.stderr_prefix)) << err;
    // Exactly one newline, and with the next check it is the last character: one message, with
    // nothing before or after it.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(err.ends_with("\n"));
    if (c.db_must_not_exist) {
      EXPECT_FALSE(fs::exists(c.db_must_not_exist(s)));
    }
  }
}

TEST(Startup, RefusesAnotherBindAddress) {
  // Another interface, a name in place of the address, a port above 65535 and a missing port. Each
  // is a usage error with status 2, not a failed start with 101.
  for (const char* address : {"0.0.0.0:0", "localhost:0", "127.0.0.1:99999", "127.0.0.1:"}) {
    SCOPED_TRACE(address);
    Sandbox s;
    Launch p(s.dir.path(), {"--serve", address, "--data-dir", s.data.string()}, s.env());
    EXPECT_EQ(p.wait(), 2);
    EXPECT_NE(p.err().find("usage: vavarazi"), std::string::npos) << p.err();
    // The address is judged before anything is made on disk.
    EXPECT_FALSE(fs::exists(s.data));
  }
}

TEST(Startup, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> out;  // each in stdout
    std::vector<std::string> err;  // each in stderr
  };
  const std::string version = "vavarazi " + std::string{vz::build::kVersion} + "\n";
  // The two exit codes are searched for together with the line break and indent before them, so
  // that a 3 or 101 elsewhere in the help does not count.
  const Case cases[] = {
      {{"--help"},
       0,
       {"usage: vavarazi", "--data-dir DIR", "--serve 127.0.0.1:PORT", "QEV_LOG", "QEV_INITIAL_ADMIN_PASSWORD",
        "~/.local/share/com.kav.vavarazi", "~/.local/state/vavarazi/", "Exit status:", "\n  3 ", "\n  101 "},
       {}},
      {{"-h"}, 0, {"usage: vavarazi"}, {}},
      {{"--version"}, 0, {version}, {}},
      {{"--bogus"}, 2, {}, {"unknown argument: --bogus", "usage: vavarazi"}},
      {{"--serve", "127.0.0.1:0", "--sreve"}, 2, {}, {"unknown argument: --sreve"}},
      {{"stray.txt"}, 2, {}, {"unknown argument: stray.txt"}},
      {{"--data-dir"}, 2, {}, {"--data-dir needs a value", "usage: vavarazi"}},
      {{"--serve"}, 2, {}, {"--serve needs a value"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    Sandbox s;
    // The folder first, so that a flag under test may come last without its value.
    std::vector<std::string> args{"--data-dir", s.data.string()};
    // The order matters for "--serve" and "--data-dir" alone: as the last argument they have
    // nothing behind them that could be taken for their value.
    args.insert(args.end(), c.args.begin(), c.args.end());
    Launch p(s.dir.path(), args, s.env());
    EXPECT_EQ(p.wait(), c.status);
    const std::string out = p.out(), err = p.err();
    for (const auto& text : c.out) EXPECT_NE(out.find(text), std::string::npos) << text << " in\n" << out;
    for (const auto& text : c.err) EXPECT_NE(err.find(text), std::string::npos) << text << " in\n" << err;
    // An answered request must leave stderr empty, so that scripts can rely on it.
    if (c.status == 0) {
      EXPECT_EQ(err, "");
    }
    // Compared as a whole, because the search above would let extra lines through.
    if (c.args.front() == "--version") {
      EXPECT_EQ(out, version);
    }
    // Neither the data nor the log is touched by a run that only answers or refuses its arguments.
    EXPECT_FALSE(fs::exists(s.data));
    EXPECT_FALSE(fs::exists(s.home / ".local"));
  }
}

// A socket that holds a loopback port, as another program would.
class PortHolder {
 public:
  // reuse_port: with SO_REUSEPORT, which a second socket with the same option could share.
  explicit PortHolder(bool reuse_port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int yes = 1;
    // Has to come before bind to have an effect on the port.
    if (reuse_port) ::setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof(yes));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The port is left at 0, so the kernel picks a free one.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    // getsockname then overwrites addr with the port that was picked. If one of the three calls
    // fails, port_ stays 0, which the test checks for.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(fd_, 4) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port_ = ntohs(addr.sin_port);
  }
  ~PortHolder() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

TEST(Startup, APortInUseIsRefused) {
  // The first program on the port keeps answering; the second, on a data folder of its own, ends
  // with status 3 before it makes its folder.
  Sandbox first_box;
  Launch first(first_box.dir.path(), first_box.serve_args(first_box.data), first_box.env());
  const auto served = parse_start_line(first.first_line());
  ASSERT_TRUE(served) << first.err();
  // Linux lets two sockets of one user share a port when both carry SO_REUSEPORT. If the program
  // set that option on its own socket, it would start here instead of refusing.
  PortHolder plain(true);
  ASSERT_GT(plain.port(), 0);
  const struct {
    const char* holder;
    int port;
  } cases[] = {{"another vavarazi", served->port}, {"a socket with SO_REUSEPORT", plain.port()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.holder);
    Sandbox s;
    Launch second(s.dir.path(), {"--serve", "127.0.0.1:" + std::to_string(c.port), "--data-dir", s.data.string()},
                  s.env());
    // A status of its own, apart from 2 for bad arguments and 101 for a failed start, so a caller
    // can tell that the port was the reason.
    EXPECT_EQ(second.wait(), 3);
    const std::string err = second.err();
    EXPECT_NE(err.find("127.0.0.1:" + std::to_string(c.port) + " is already in use"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // No start line may appear, since a reader would take it for a running server.
    EXPECT_EQ(second.out(), "");
    EXPECT_FALSE(fs::exists(s.data));
  }
  httplib::Client cl("127.0.0.1", served->port);
  // Asks the first program after both refusals, to show that the later launch on its port took
  // nothing away from it.
  auto res = cl.Post("/invoke/get_db_tenant_id", {{"X-Bridge-Token", served->token}}, "", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST(Startup, FirstStartMakesTheFolderDatabaseAndKeys) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    bool config_key_file;
  };
  // With the secret in the environment no configuration key file is written; the backup key comes
  // from a file in both cases.
  const Case cases[] = {
      {"keys from files", {}, true},
      {"configuration key from the environment", {{"QEV_CLOUD_CONFIG_SECRET", "  a pass phrase  "}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox s;
    // Two missing levels, so the mode of the folder made on the way is checked as well as that of
    // the last one.
    const fs::path folder = s.data / "nested" / "folder";
    Launch p(s.dir.path(), s.serve_args(folder), s.env(c.env));
    // The start line comes after the files are made, so they can be checked while the program is
    // running. That is also when -wal and -shm exist; SQLite normally removes them at the last
    // close.
    ASSERT_TRUE(parse_start_line(p.first_line())) << p.err();
    EXPECT_EQ(mode_of(folder), 0700);
    EXPECT_EQ(mode_of(s.data / "nested"), 0700);
    EXPECT_TRUE(fs::is_regular_file(folder / "vavarazi.db"));
    // The database holds password hashes; its log and index files are as readable as it is.
    for (const char* name : {"vavarazi.db", "vavarazi.db-wal", "vavarazi.db-shm"})
      EXPECT_EQ(mode_of(folder / name), 0600) << name;
    const fs::path backup = folder / "backup_backup_secret.key", config = folder / "backup_config_secret.key";
    EXPECT_EQ(mode_of(backup), 0600);
    // The key is stored as 32 raw bytes; hex digits or a trailing newline would make the file
    // longer.
    EXPECT_EQ(fs::file_size(backup), 32u);
    if (c.config_key_file) {
      EXPECT_EQ(mode_of(config), 0600);
      EXPECT_EQ(fs::file_size(config), 32u);
    } else {
      EXPECT_FALSE(fs::exists(config));
    }
  }
}

TEST(Startup, DatabaseFilesLeftReadableAreTightened) {
  Sandbox s;
  const char* names[] = {"vavarazi.db", "vavarazi.db-wal", "vavarazi.db-shm"};
  {
    Launch first(s.dir.path(), s.serve_args(s.data), s.env());
    ASSERT_TRUE(parse_start_line(first.first_line())) << first.err();
    first.kill9();  // leaves the -wal and -shm files behind
  }
  // ASSERT, because a file missing here would leave nothing to tighten. The killed run's files are
  // still in place, so the next start meets them as they are and has to change their mode.
  for (const char* name : names) ASSERT_EQ(::chmod((s.data / name).c_str(), 0644), 0) << name;
  Launch again(s.dir.path(), s.serve_args(s.data), s.env());
  ASSERT_TRUE(parse_start_line(again.first_line())) << again.err();
  for (const char* name : names) EXPECT_EQ(mode_of(s.data / name), 0600) << name;
}

TEST(Startup, DataFolderFromTheEnvironment) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    fs::path (*expect)(const Sandbox&);
  };
  // The second case follows the XDG rule that a relative path in these variables is to be ignored,
  // so the folder ends up in the default place below HOME.
  const Case cases[] = {
      {"XDG_DATA_HOME",
       {{"XDG_DATA_HOME", "@/xdg"}},
       [](const Sandbox& s) { return s.dir.path() / "xdg" / "com.kav.vavarazi"; }},
      {"relative XDG_DATA_HOME is ignored",
       {{"XDG_DATA_HOME", "relative/xdg"}},
       [](const Sandbox& s) { return s.home / ".local" / "share" / "com.kav.vavarazi"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox s;
    // A copy, because the table is const. A leading "@" stands for the sandbox's folder, which
    // does not exist yet when the table is written: "@/xdg" becomes that folder plus "/xdg".
    auto env = c.env;
    for (auto& [k, v] : env)
      if (v.starts_with("@")) v = s.dir.path().string() + v.substr(1);
    // No --data-dir here: the flag would settle the folder and the environment would go untested.
    Launch p(s.dir.path(), {"--serve", "127.0.0.1:0"}, s.env(env));
    ASSERT_TRUE(parse_start_line(p.first_line())) << p.err();
    EXPECT_TRUE(fs::is_regular_file(c.expect(s) / "vavarazi.db"));
  }
}

// ---- the log file ---------------------------------------------------------------------------------

// One command over the bridge of a served run: (HTTP status, answer).
std::pair<int, nlohmann::json> call(const Served& served, const std::string& name, const nlohmann::json& args) {
  // A new client, and so a new connection, for each call; a failed one leaves nothing behind for
  // the next.
  httplib::Client c("127.0.0.1", served.port);
  c.set_read_timeout(60, 0);
  c.set_write_timeout(60, 0);
  auto res = c.Post(("/invoke/" + name).c_str(), {{"X-Bridge-Token", served.token}}, args.dump(), "application/json");
  // 0 is not an HTTP status, so a call without an answer fails any comparison a caller makes.
  if (!res) return {0, nullptr};
  // With exceptions off, a body that is not JSON gives a discarded value, and the test can still
  // report the status.
  return {res->status, nlohmann::json::parse(res->body, nullptr, false)};
}

TEST(LogFile, RecordsTheRunAndNoSecret) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    fs::path (*folder)(const Sandbox&);
  };
  // The same "@" notation as for the data folder. The first case shows the default below HOME, the
  // second the override.
  const Case cases[] = {
      {"below HOME", {}, [](const Sandbox& s) { return s.home / ".local" / "state" / "vavarazi"; }},
      {"XDG_STATE_HOME",
       {{"XDG_STATE_HOME", "@/state"}},
       [](const Sandbox& s) { return s.dir.path() / "state" / "vavarazi"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox s;
    auto env = c.env;
    for (auto& [k, v] : env)
      if (v.starts_with("@")) v = s.dir.path().string() + v.substr(1);
    Launch p(s.dir.path(), s.serve_args(s.data), s.env(env));
    const auto served = parse_start_line(p.first_line());
    ASSERT_TRUE(served) << p.err();
    const auto [ids_status, ids] = call(*served, "get_db_tenant_id", nlohmann::json::object());
    ASSERT_EQ(ids_status, 200) << ids.dump();
    // Each call needs something from the one before: the login takes this tenant id, and the
    // backup takes the user id from the session.
    const std::string tenant = ids.value("tenant_id", "");
    const auto [login_status, session] =
        call(*served, "login", {{"username", "admin"}, {"password", "shell-test-pw1"}, {"tenantId", tenant}});
    ASSERT_EQ(login_status, 200) << session.dump();
    const std::string session_token = session.value("token", "");
    ASSERT_FALSE(session_token.empty()) << session.dump();
    const std::string user = session["user"].value("id", "");
    EXPECT_EQ(call(*served, "create_backup", {{"tenantId", tenant}, {"userId", user}}).first, 200);
    // Confirmed but with an unknown backup id, so the restore begins and then fails; that gives
    // the log its warning line.
    EXPECT_EQ(
        call(*served, "restore_from_local", {{"tenantId", tenant}, {"backupId", "no-such"}, {"confirm", true}}).first,
        400);
    // A preview changes nothing and is not an event of the log.
    (void)call(*served, "restore_from_local", {{"tenantId", tenant}, {"backupId", "no-such"}, {"confirm", false}});
    ::kill(p.pid(), SIGTERM);
    // 0 shows that the program handled SIGTERM and stopped in order; killed by the signal, it
    // would be reported as 128 + 15 = 143.
    EXPECT_EQ(p.wait(), 0);

    const fs::path file = c.folder(s) / "vavarazi.log";
    ASSERT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(mode_of(c.folder(s)), 0700);
    // Read after the program has ended, so the closing line can be expected as well.
    const std::string log = slurp(file);
    for (const std::string& line :
         {"[app] [info] vavarazi " + std::string{vz::build::kVersion} +
              " started: serving 127.0.0.1:" + std::to_string(served->port) + ", data folder " + s.data.string(),
          std::string{"[activity] [info] backup: done"},
          std::string{"[activity] [warning] restore from a local backup failed: "},
          std::string{"[app] [info] stopped (SIGTERM)"}})
      EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
    // Finds the entry of the confirmed restore; the search below starts one character later and
    // must find no second one.
    const auto restores = log.find("restore from a local backup: started");
    EXPECT_EQ(log.find("restore from a local backup: started", restores + 1), std::string::npos)
        << "the preview was logged:\n"
        << log;
    // The three secrets of this run: the bridge token, the admin password and the token of the
    // login session.
    for (const std::string& secret : {served->token, std::string{"shell-test-pw1"}, session_token})
      EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
  }
}

TEST(LogFile, AFailedStartIsRecorded) {
  Sandbox s;
  std::ofstream(s.dir.path() / "blocker") << "x";
  Launch p(s.dir.path(), {"--serve", "127.0.0.1:0", "--data-dir", (s.dir.path() / "blocker" / "data").string()},
           s.env());
  EXPECT_EQ(p.wait(), 101);
  const std::string log = slurp(s.home / ".local" / "state" / "vavarazi" / "vavarazi.log");
  // The last character of stderr is its newline. Without it, the message must stand in the log
  // right behind the prefix, so both places give the same reason.
  EXPECT_NE(log.find("[app] [error] start-up failed (exit status 101): " + p.err().substr(0, p.err().size() - 1)),
            std::string::npos)
      << log;
}

// ---- single instance ------------------------------------------------------------------------------

TEST(SingleInstance, SecondLaunchHandsOverAndAKilledFirstIsReplaced) {
  Sandbox s;
  // The hand-over is looked for on the first program's stderr, so the log level is set to info for
  // it to show there.
  const auto env = s.env({{"QEV_LOG", "info"}});
  Launch first(s.dir.path(), s.serve_args(s.data), env);
  ASSERT_TRUE(parse_start_line(first.first_line())) << first.err();

  Launch second(s.dir.path(), s.serve_args(s.data), env);
  // Handing over counts as success, though this launch never serves; only the first one does.
  EXPECT_EQ(second.wait(), 0);
  bool logged = false;
  // Up to 500 looks, 10 ms apart: the second program may be gone before the first has written its
  // line.
  for (int i = 0; i < 500 && !logged; ++i, std::this_thread::sleep_for(10ms))
    logged = first.err().find("another launch handed over") != std::string::npos;
  EXPECT_TRUE(logged) << first.err();

  // kill -9 leaves the socket file behind; the next launch must still become the first.
  first.kill9();
  Launch third(s.dir.path(), s.serve_args(s.data), env);
  ASSERT_TRUE(parse_start_line(third.first_line())) << third.err();
  third.kill9();

  // The lock is held (here by the test) but nobody listens: start as an ordinary instance.
  fs::path lock;
  // The name of the lock file is not assumed; it is found by its extension in the runtime folder.
  for (const auto& e : fs::directory_iterator(s.run))
    if (e.path().extension() == ".lock") lock = e.path();
  ASSERT_FALSE(lock.empty());
  // O_CLOEXEC keeps the descriptor out of the launched program. An flock belongs to the open file,
  // so an inherited copy would share the lock.
  const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
  // Must succeed at once: the kernel dropped the third program's lock when it was killed and
  // reaped.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  Launch fourth(s.dir.path(), s.serve_args(s.data), env);
  EXPECT_TRUE(parse_start_line(fourth.first_line())) << fourth.err();
  ::close(fd);
}

// ---- loopback bridge ------------------------------------------------------------------------------

class Bridge : public ::testing::Test {
 protected:
  // One server for the whole suite, since each start makes a new database. The tests share that
  // program, so none of them may stop it or rely on being the first to call it.
  static void SetUpTestSuite() {
    sandbox_ = new Sandbox();
    launch_ = new Launch(sandbox_->dir.path(), sandbox_->serve_args(sandbox_->data), sandbox_->env());
    auto served = parse_start_line(launch_->first_line());
    // A failed start leaves the port at 0, and SetUp then reports it in each test along with the
    // program's stderr.
    if (served) served_ = *served;
  }
  static void TearDownTestSuite() {
    // The launch goes first, because its destructor kills the program; the sandbox must not vanish
    // under a running one.
    delete launch_;
    delete sandbox_;
    launch_ = nullptr;
    sandbox_ = nullptr;
  }
  void SetUp() override { ASSERT_GT(served_.port, 0) << launch_->err(); }
  // Each caller gets a client of its own, so settings such as set_decompress do not carry over to
  // other tests.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", served_.port);
    // Patience for a loaded machine: the client's defaults are five seconds per read and per write.
    c.set_read_timeout(60, 0);
    c.set_write_timeout(60, 0);
    return c;
  }
  static inline Sandbox* sandbox_ = nullptr;
  static inline Launch* launch_ = nullptr;
  static inline Served served_;
};

TEST_F(Bridge, Invoke) {
  const std::string port = std::to_string(served_.port);
  // One byte above the 64 MiB cap, the smallest body that has to be refused.
  const std::string big(64u * 1024 * 1024 + 1, ' ');
  struct Case {
    const char* name;
    std::string path;
    std::string body;
    std::optional<std::string> token;  // nullopt: the run's token
    httplib::Headers headers;
    int status;
    std::optional<std::string> answer;  // the JSON text of the body, when checked
  };
  // Most cases ask for a command that does not exist: 404 then proves that the request got past
  // the host, origin and token checks, while 403 and 401 show where it was stopped. "%20login" is
  // decoded to " login", hence the two spaces in its message. The https origin differs from the
  // bridge's own only in its scheme and is still foreign.
  const Case cases[] = {
      {"unknown name", "/invoke/Login", "", {}, {}, 404, "\"Command Login not found\""},
      {"decoded name", "/invoke/%20login", "{}", {}, {}, 404, "\"Command  login not found\""},
      {"32-byte name", "/invoke/abcdefghijklmnopqrstuvwxyz012345", "", {}, {}, 404, std::nullopt},
      {"a command", "/invoke/get_db_tenant_id", "", {}, {}, 200, std::nullopt},
      {"body not an object",
       "/invoke/get_unit_measures",
       "[1]",
       {},
       {},
       400,
       "\"invalid args: the argument text is not a JSON object\""},
      {"no token", "/invoke/Login", "", std::string{}, {}, 401, std::nullopt},
      {"wrong token", "/invoke/Login", "", std::string(64, 'a'), {}, 401, std::nullopt},
      {"foreign host", "/invoke/Login", "", {}, {{"Host", "example.test:" + port}}, 403, std::nullopt},
      {"foreign origin", "/invoke/Login", "", {}, {{"Origin", "http://evil.test"}}, 403, std::nullopt},
      {"own origin by name",
       "/invoke/Login",
       "",
       {},
       {{"Host", "localhost:" + port}, {"Origin", "http://localhost:" + port}},
       404,
       std::nullopt},
      {"https origin", "/invoke/Login", "", {}, {{"Origin", "https://127.0.0.1:" + port}}, 403, std::nullopt},
      {"body over 64 MiB", "/invoke/Login", big, {}, {}, 413, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cl = client();
    httplib::Headers headers = c.headers;
    const std::string token = c.token.value_or(served_.token);
    // An empty token leaves the header out altogether, which is the "no token" case; a wrong one
    // is sent as it stands.
    if (!token.empty()) headers.emplace("X-Bridge-Token", token);
    headers.emplace("Accept-Encoding", "br, gzip");
    // Otherwise the client would unpack a compressed answer itself, and the check on
    // Content-Encoding would tell less.
    cl.set_decompress(false);
    auto res = cl.Post(c.path.c_str(), headers, c.body, "application/json");
    // The bridge answers 413 from the declared length and closes: a client still sending the rest
    // (a loaded machine's) meets the closed connection instead of the answer. Either is the refusal;
    // the next call shows the bridge still serving.
    if (!res && c.status == 413 && res.error() == httplib::Error::Write) {
      auto after =
          client().Post("/invoke/get_db_tenant_id", {{"X-Bridge-Token", served_.token}}, "", "application/json");
      ASSERT_TRUE(after) << httplib::to_string(after.error());
      EXPECT_EQ(after->status, 200);
      continue;
    }
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status) << res->body;
    EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin"));
    // Answers are never compressed: it costs far more than it saves on loopback.
    EXPECT_FALSE(res->has_header("Content-Encoding"));
    if (c.answer) {
      EXPECT_EQ(res->body, *c.answer);
    }
  }
}

TEST_F(Bridge, ServesTheInterface) {
  auto cl = client();
  // No file has this name. Paths unknown to the server get the entry page, so an address inside
  // the interface still works after a reload.
  auto page = cl.Get("/purchases/12/edit");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html");
  // The page names the stylesheet to load, so it has to be asked for again each time, while the
  // sheet itself may be kept.
  EXPECT_EQ(page->get_header_value("Cache-Control"), "no-cache");
  EXPECT_NE(page->body.find("<html lang=\"ar\" dir=\"rtl\">"), std::string::npos);

  // Takes the sheet's name from the page instead of fixing it here; group 1 is the path inside the
  // quotes.
  const auto css = search_match(page->body, "href=\"(/assets/[^\"]+[.]css)\"");
  ASSERT_TRUE(css);
  auto sheet = cl.Get((*css)[1].c_str());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->status, 200);
  EXPECT_EQ(sheet->get_header_value("Content-Type"), "text/css");
  EXPECT_NE(sheet->get_header_value("Cache-Control").find("immutable"), std::string::npos);
  EXPECT_TRUE(search_match(sheet->body, "--color-primary-500:[[:space:]]*#0fa3a6"));

  // A client that takes Brotli gets the stored bytes, which decode to the same sheet.
  auto raw_client = client();
  raw_client.set_decompress(false);
  // gzip is listed first, yet the answer must be Brotli, the form in which the sheet is stored.
  auto packed = raw_client.Get((*css)[1].c_str(), {{"Accept-Encoding", "gzip, br"}});
  ASSERT_TRUE(packed);
  EXPECT_EQ(packed->get_header_value("Content-Encoding"), "br");
  EXPECT_EQ(packed->get_header_value("Content-Type"), "text/css");
  std::string unpacked(sheet->body.size(), '\0');
  // Going in, the room in the buffer; coming out, the bytes written. A sheet longer than the plain
  // one would not fit, and the decoder would report an error.
  std::size_t produced = unpacked.size();
  ASSERT_EQ(BrotliDecoderDecompress(packed->body.size(), reinterpret_cast<const std::uint8_t*>(packed->body.data()),
                                    &produced, reinterpret_cast<std::uint8_t*>(unpacked.data())),
            BROTLI_DECODER_RESULT_SUCCESS);
  EXPECT_EQ(unpacked.substr(0, produced), sheet->body);

  std::optional<std::string> logo;
  for (const char* path : {"/kav-logo.svg", "/favicon.svg", "/kav-logo-reversed.svg", "/kav-logo-mark-reversed.svg",
                           "/kav-logo-full.svg", "/kav-favicon.svg", "/icons.svg"}) {
    SCOPED_TRACE(path);
    auto r = cl.Get(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->get_header_value("Content-Type"), "image/svg+xml");
    // The first answer becomes the reference, and the other paths have to give the same bytes.
    if (!logo) logo = r->body;
    EXPECT_EQ(r->body, *logo);
  }
  // Searches the shared picture once for both colours, which is enough because the loop has shown
  // the paths to be equal.
  EXPECT_NE(logo->find("#001f49"), std::string::npos);
  EXPECT_NE(logo->find("#0fa3a6"), std::string::npos);
}

// ---- bridge under abuse ---------------------------------------------------------------------------

// A raw client socket on 127.0.0.1, for requests no well-behaved client sends.
class RawSocket {
 public:
  // A failed socket or connect leaves fd_ at -1, so callers check fd() before using it.
  explicit RawSocket(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  // A copy would close the same descriptor a second time.
  RawSocket(const RawSocket&) = delete;
  ~RawSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  bool send_text(std::string_view text) const {
    // MSG_NOSIGNAL turns a closed peer into an error; otherwise SIGPIPE would end the whole test
    // program. Sending only a part counts as a failure.
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // Everything the server sends until it closes; nullopt when it is still open at `until`.
  std::optional<std::string> read_to_close(std::chrono::steady_clock::time_point until) const {
    std::string got;
    for (;;) {
      // Worked out anew each round, so `until` limits the whole read and a server that drips bytes
      // cannot stretch it.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof(buf), 0);
      // 0 is an orderly close and a negative value an error such as a reset; both end the answer,
      // and what came before is kept.
      if (n <= 0) return got;
      got.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
};

// Reads the VmRSS line of /proc, which looks like "VmRSS:   12345 kB": stol skips the blanks and
// stops at the unit. -1 when the process is gone.
long resident_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return -1;
}

TEST_F(Bridge, SlowSocketsNeitherStallCallsNorStayOpen) {
  using Clock = std::chrono::steady_clock;
  // A request that never finishes its headers, sent one byte at a time.
  const std::string head = "POST /invoke/get_db_tenant_id HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(served_.port) +
                           "\r\nX-Bridge-Token: " + served_.token + "\r\n";
  // Makes one ordinary call on a connection of its own and returns how long it took, whether or
  // not the check inside it passed.
  auto call = [&] {
    auto cl = client();
    const auto start = Clock::now();
    auto res = cl.Post("/invoke/get_db_tenant_id", {{"X-Bridge-Token", served_.token}}, "", "application/json");
    const auto took = Clock::now() - start;
    EXPECT_TRUE(res && res->status == 200) << (res ? res->body : httplib::to_string(res.error()));
    return took;
  };
  call();  // the first call of a run pays for warming up
  // Each round, 64 sockets begin a request and send nothing more; a call made meanwhile must be
  // answered while every one of them is still held. A bridge whose workers they occupied would
  // answer only after the header time-out had let them go, in every round. A call slower than the
  // time-out on a loaded machine proves nothing either way, so its round is made again.
  std::vector<std::unique_ptr<RawSocket> > slow;
  // When the current round began. The sockets of the last round stay open after the loop, so it is
  // used for the final checks too.
  Clock::time_point opened;
  const auto all_still_held = [&] {
    for (auto& s : slow) {
      pollfd p{s->fd(), POLLIN, 0};
      // A zero time-out only looks without waiting. Any event counts, since a socket the server
      // has left alone shows none.
      if (::poll(&p, 1, 0) != 0) return false;  // answered (408) or closed
    }
    return true;
  };
  int held_rounds = 0, rounds = 0;
  for (; held_rounds < 3 && rounds < 30; ++rounds) {
    // Closes the previous round's sockets before new ones are opened, so the server has no more
    // than 64 slow ones from this test in hand.
    slow.clear();
    for (int i = 0; i < 64; ++i) {
      slow.push_back(std::make_unique<RawSocket>(served_.port));
      ASSERT_GE(slow.back()->fd(), 0);
    }
    opened = Clock::now();
    // The single byte "P" is enough to begin a request without letting it get any further.
    for (auto& s : slow) ASSERT_TRUE(s->send_text(head.substr(0, 1)));
    const auto took = call();
    if (all_still_held()) {
      ++held_rounds;
      continue;
    }
    // Sockets that went early, before the time-out had passed, were ended by something else, and
    // that is a real failure, not a slow machine.
    ASSERT_GE(Clock::now() - opened, vz::shell::kHeaderTimeout)
        << "round " << rounds << ": the slow sockets went before the header time-out";
    std::fprintf(stderr, "round %d: the call took %lld ms, past the time-out; made again\n", rounds,
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  }
  // Fewer than three means that the 30 tries ran out with the slow sockets gone before the call
  // was answered.
  EXPECT_EQ(held_rounds, 3) << "no call was answered while the slow sockets held their connections, in " << rounds
                            << " rounds";
  // None is let in past the header time-out: each is told 408 and closed (the bound is only how
  // long a loaded machine may take to say so).
  for (auto& s : slow) {
    const auto answer = s->read_to_close(opened + 60s);
    // nullopt here means still open 60 s after the round began, far beyond the header time-out.
    ASSERT_TRUE(answer) << "a slow socket stayed open";
    EXPECT_TRUE(answer->starts_with("HTTP/1.1 408 ")) << *answer;
  }
  EXPECT_GE(Clock::now() - opened, vz::shell::kHeaderTimeout);
}

// One request on an open connection and its whole answer, head and body (by its Content-Length);
// nullopt when the connection ends first or nothing comes for 10 s.
std::optional<std::string> exchange(int fd, const std::string& request) {
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
    return std::nullopt;
  std::string got;
  // The full length is unknown until the head has arrived; npos keeps the loop reading up to then.
  std::size_t want = std::string::npos;
  while (got.size() < want) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10'000) <= 0) return std::nullopt;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    // An end before the full answer is a failure here, unlike in read_to_close, because the
    // connection is meant to stay open.
    if (n <= 0) return std::nullopt;
    got.append(buf, static_cast<std::size_t>(n));
    const auto head_end = got.find("\r\n\r\n");
    if (want == std::string::npos && head_end != std::string::npos) {
      const auto at = got.find("Content-Length: ");
      want = head_end + 4 + (at < head_end ? std::stoul(got.substr(at + 16)) : 0);
    }
  }
  return got;
}

// A browser keeps its connection: 40 ms stalls (a header segment and a body segment meeting the
// peer's delayed acknowledgement) showed on most small answers, and the connection used to end
// after five requests.
TEST_F(Bridge, KeepAliveCallsDoNotStall) {
  // The one connection for the 200 calls below; a new one each time would hide both the stall and
  // an early close.
  RawSocket sock(served_.port);
  ASSERT_GE(sock.fd(), 0);
  // Head and body go out in one send, so a delay measured here is not caused by the client
  // splitting its request.
  const std::string request =
      "POST /invoke/get_db_tenant_id HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(served_.port) +
      "\r\nX-Bridge-Token: " + served_.token + "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
  std::vector<double> took_ms;
  for (int i = 0; i < 200; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto answer = exchange(sock.fd(), request);
    took_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    ASSERT_TRUE(answer) << "the connection ended after " << i << " calls";
    ASSERT_TRUE(answer->starts_with("HTTP/1.1 200 ")) << *answer;
    // The server must not announce a close either, since a client would then give up the
    // connection.
    EXPECT_EQ(answer->find("Connection: close"), std::string::npos) << "call " << i;
  }
  std::sort(took_ms.begin(), took_ms.end());
  // Loosely: the median, since a loaded test machine has hiccups of its own; a stall is 40 ms. The
  // sanitizers slow every hop between the connection and the command thread a few times over.
#ifdef __SANITIZE_ADDRESS__
  constexpr double kMedianMs = 15.0;
#else
  constexpr double kMedianMs = 5.0;
#endif
  // With 200 sorted times, index 100 is the median and index 180 the 90th percentile shown in the
  // message.
  EXPECT_LT(took_ms[took_ms.size() / 2], kMedianMs)
      << "fastest " << took_ms.front() << " ms, p90 " << took_ms[took_ms.size() * 9 / 10] << " ms";
}

// Sends `head`, then `pieces` pieces from `piece`, and stops as soon as the server answers.
struct Streamed {
  std::string answer;
  long peak_growth_kib = 0;  // the server's resident memory, most above its start
};
// Feeds the request while watching for an answer and sampling the server's memory. The socket does
// not block while sending: once a server has stopped reading, a blocking send would hang and the
// early refusal would go unseen.
Streamed stream_request(int port, pid_t server, const std::string& head, int pieces,
                        const std::function<std::string(int)>& piece, const std::string& tail) {
  Streamed out;
  // Taken before the connection is made, so whatever the request costs counts as growth.
  const long base = resident_kib(server);
  RawSocket sock(port);
  if (sock.fd() < 0) return out;
  ::fcntl(sock.fd(), F_SETFL, O_NONBLOCK);
  std::string pending = head;
  // With 3 pieces, next hands out pieces 0, 1 and 2, then the tail at 3, and stands at 4, where
  // the loop ends. An empty tail passes through the same steps and sends nothing.
  for (int next = 0;;) {  // next: pieces handed out, the tail counting as the last
    if (pending.empty()) {
      if (next > pieces) break;
      pending = next < pieces ? piece(next) : tail;
      // Looks at the memory after every second piece, as each look reads a file in /proc.
      if (++next % 2 == 0) out.peak_growth_kib = std::max(out.peak_growth_kib, resident_kib(server) - base);
      continue;
    }
    pollfd p{sock.fd(), POLLIN | POLLOUT, 0};
    // Something to read, or a hang-up, before the request is complete means that the server has
    // already answered.
    if (::poll(&p, 1, 30'000) <= 0 || (p.revents & (POLLIN | POLLHUP | POLLERR))) break;
    const ssize_t n = ::send(sock.fd(), pending.data(), pending.size(), MSG_NOSIGNAL);
    if (n < 0) break;  // refused: the answer may be waiting
    // A non-blocking send may take only a part; the rest stays in front for the next round.
    pending.erase(0, static_cast<std::size_t>(n));
  }
  ::fcntl(sock.fd(), F_SETFL, 0);
  // "(no close)" matches no status line, so a connection left open fails its case with a readable
  // reason.
  out.answer = sock.read_to_close(std::chrono::steady_clock::now() + 30s).value_or("(no close)");
  out.peak_growth_kib = std::max(out.peak_growth_kib, resident_kib(server) - base);
  return out;
}

// Waits (at most 10 s) until the server's resident memory holds still after its start.
void settle(pid_t server) {
  long last = resident_kib(server);
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(200ms);
    const long now = resident_kib(server);
    // Less than 256 KiB of change in 200 ms counts as still. After 50 rounds the test goes on
    // anyway.
    if (std::abs(now - last) < 256) return;
    last = now;
  }
}

TEST(BridgeBodies, TheCapHoldsForEveryBodyWithoutHoldingIt) {
  // A program of its own, not the shared one, so other tests' requests do not blur the memory
  // figures.
  Sandbox s;
  Launch p(s.dir.path(), s.serve_args(s.data), s.env());
  const auto served = parse_start_line(p.first_line());
  ASSERT_TRUE(served) << p.err();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(served->port) + "\r\n";
  const std::string token = "X-Bridge-Token: " + served->token + "\r\n";
  const std::string mib(1u << 20, ' ');
  // Chunk sizes are hexadecimal: 100000 is 1048576 bytes, exactly the 1 MiB that follows.
  auto chunk = [&](int) { return "100000\r\n" + mib + "\r\n"; };
  struct Case {
    const char* name;
    std::string head;
    int pieces;
    std::function<std::string(int)> piece;
    std::string tail;
    std::string status;   // the status line's start
    bool memory_checked;  // refused bodies must never sit in the server's memory
  };
  const std::string invoke = "POST /invoke/get_db_tenant_id HTTP/1.1\r\n" + host + token;
  // 65 MiB is one above the cap. The two cases without a token, on an unknown path and with PUT,
  // still get 413, so the cap comes before the token and the route. The endless size line is 32
  // pieces of 64 KiB, all digits. The last case wraps 3 MiB of blanks in braces, which is still an
  // empty JSON object, hence 200.
  const Case cases[] = {
      {"65 MiB chunked to a command", invoke + "Transfer-Encoding: chunked\r\n\r\n", 65, chunk, "0\r\n\r\n",
       "HTTP/1.1 413 ", true},
      {"65 MiB chunked to a path no route takes",
       "POST /nowhere HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n", 65, chunk, "0\r\n\r\n",
       "HTTP/1.1 413 ", true},
      {"65 MiB chunked with another method",
       "PUT /invoke/get_db_tenant_id HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n", 65, chunk,
       "0\r\n\r\n", "HTTP/1.1 413 ", true},
      {"65 MiB declared", invoke + "Content-Length: " + std::to_string(65u << 20) + "\r\n\r\n", 65,
       [&](int) { return mib; }, "", "HTTP/1.1 413 ", true},
      {"a chunk-size line that never ends", invoke + "Transfer-Encoding: chunked\r\n\r\n", 32,
       [](int) { return std::string(1u << 16, '1'); }, "", "HTTP/1.1 400 ", true},
      {"3 MiB chunked under the cap", invoke + "Transfer-Encoding: chunked\r\n\r\n1\r\n{\r\n", 3, chunk,
       "1\r\n}\r\n0\r\n\r\n", "HTTP/1.1 200 ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lets the effect of the start or the previous case fade, so that it is not counted as growth
    // of this one.
    settle(p.pid());
    const auto r = stream_request(served->port, p.pid(), c.head, c.pieces, c.piece, c.tail);
    EXPECT_TRUE(r.answer.starts_with(c.status)) << r.answer.substr(0, 200);
    EXPECT_EQ(r.answer.find("Access-Control-Allow-Origin"), std::string::npos);
    if (c.memory_checked) {
      // 8 MiB of growth against 65 MiB sent: the body has to be dropped as it arrives and not
      // collected before it is refused.
      EXPECT_LT(r.peak_growth_kib, 8 * 1024);
    }
  }
}

// ---- asset lookup ---------------------------------------------------------------------------------

// A small table built the way the embedder builds one.
struct Fixture {
  std::vector<std::string> paths;
  std::string data;
  std::vector<vz::app::AssetEntry> entries;
  std::map<std::string, std::string> contents;
  explicit Fixture(std::map<std::string, std::string> files) : contents(std::move(files)) {
    for (auto& [path, bytes] : contents) paths.push_back(path);  // std::map: already sorted
    for (const auto& path : paths) {
      const std::string& bytes = contents[path];
      // The encoder's own bound for this input, with a little to spare, so the compression does
      // not run out of room.
      std::string packed(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
      // In: the room in the buffer; out: the bytes used, which is what the entry records and what
      // is copied below.
      std::size_t size = packed.size();
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                            reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                            reinterpret_cast<std::uint8_t*>(packed.data()));
      // The offset is the size of the data so far, so it has to be taken before the append. If the
      // first file packs to 40 bytes, the second starts at 40.
      entries.push_back({"", data.size(), size, bytes.size()});
      data.append(packed.data(), size);
    }
    // Entry i belongs to path i, because the loop above went through the paths in this same order.
    for (std::size_t i = 0; i < paths.size(); ++i) entries[i].path = paths[i];
  }
  // The table gets a pointer into this object's data, so the Fixture must outlive it and stay
  // unchanged.
  vz::app::AssetTable table() const { return {entries, reinterpret_cast<const std::uint8_t*>(data.data())}; }
};

TEST(Assets, Lookup) {
  const Fixture f({{"/index.html", "<html>entry</html>"},
                   {"/about.html", "about"},
                   {"/docs/index.html", "docs"},
                   {"/assets/app-1.js", "console.log(1)"},
                   {"/assets/app-1.css", "body{}"},
                   {"/font.woff2", "wOF2"},
                   {"/data.bin", "\x01\x02"}});
  struct Case {
    const char* request;
    const char* served;
    const char* mime;
  };
  // An exact path wins; "/about" finds its .html file and "/docs" the index page of its folder.
  // Anything unknown gets the entry page. A query or fragment plays no part in the lookup.
  const Case cases[] = {
      {"/assets/app-1.js", "/assets/app-1.js", "text/javascript"},
      {"/assets/app-1.css", "/assets/app-1.css", "text/css"},
      {"/about", "/about.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/docs/", "/docs/index.html", "text/html"},
      {"/purchases/12/edit", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/assets/app-1.js?v=2#top", "/assets/app-1.js", "text/javascript"},
      {"/about#x", "/about.html", "text/html"},
      {"/Assets/App-1.js", "/index.html", "text/html"},    // case-sensitive
      {"/assets/missing.js", "/index.html", "text/html"},  // MIME of the file served
      {"/font.woff2", "/font.woff2", "font/woff2"},
      {"/data.bin", "/data.bin", "application/octet-stream"},
  };
  const auto table = f.table();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const auto* e = vz::app::resolve_asset(table, c.request);
    // ASSERT, because the entry is dereferenced right below.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->path, c.served);
    EXPECT_EQ(vz::app::asset_mime_type(e->path), c.mime);
    // Goes the whole way back to the original bytes, which also checks the offsets and sizes the
    // fixture recorded.
    auto bytes = vz::app::decode_asset(table, *e);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(*bytes, f.contents.at(c.served));
  }
  // A table without an entry page answers nothing for unknown paths.
  const Fixture bare(std::map<std::string, std::string>{{"/a.js", "a"}});
  // nullptr is the caller's sign that there is nothing to serve, not even the entry page.
  EXPECT_EQ(vz::app::resolve_asset(bare.table(), "/b"), nullptr);
}

}  // namespace
#endif
