// What every benchmark program shares: run the registered benchmarks, keep each one's time per
// iteration, and print the ratio of a command against the bare statement it wraps; and the set-up
// of a large database (a failed step stops the program, so no figure is taken of a half-filled file).
#pragma once
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/result.h"
#include "db/sqlite.h"
#include "shape.h"

namespace vz::bench {

// Per-iteration times (ns, or the benchmark's own unit) by benchmark name. Every heavy query warms
// up first: the first pass over a cold page cache is not what a user waits for twice.
struct Times {
  std::map<std::string, double> real, cpu;
  // a / b in real time; 0 when either is missing.
  double ratio(const std::string& a, const std::string& b) const { return pick(real, a, b); }
  double cpu_ratio(const std::string& a, const std::string& b) const { return pick(cpu, a, b); }

 private:
  static double pick(const std::map<std::string, double>& m, const std::string& a, const std::string& b) {
    const auto ia = m.find(a), ib = m.find(b);
    if (ia == m.end() || ib == m.end() || ib->second <= 0) return 0;
    return ia->second / ib->second;
  }
};

class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  Times times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      // Known by name without the warm-up setting, so a warm-up never changes what the ratios ask.
      auto name = r.run_name;
      name.min_warmup_time.clear();
      times.real[name.str()] = r.GetAdjustedRealTime();
      times.cpu[name.str()] = r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// Initialises Google Benchmark from the command line and runs every registered benchmark.
inline Times run_all(int& argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  CollectingReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  return rep.times;
}

// The goals printed so far, for the summary printed when the program ends.
struct GoalTally {
  int met = 0;
  std::vector<std::string> missed;
};
inline GoalTally& goal_tally() {
  static GoalTally tally;
  return tally;
}
inline void print_goal_summary() {
  const auto& t = goal_tally();
  std::printf("summary: %zu goals, %d met, %zu MISSED\n", t.met + t.missed.size(), t.met, t.missed.size());
  for (const auto& m : t.missed) std::printf("  missed: %s\n", m.c_str());
}

// "<what>: figure (goal …): met" or "MISSED", and a summary of them all at exit. A miss never fails
// the run: machines are noisy.
inline void print_goal(const std::string& what, const std::string& figure, const std::string& goal, bool met) {
  // The tally is made first: one made after the handler is registered is gone before it runs.
  static const bool summary_at_exit = ((void)goal_tally(), std::atexit(print_goal_summary), true);
  (void)summary_at_exit;
  std::printf("%s: %s (goal %s): %s\n", what.c_str(), figure.c_str(), goal.c_str(), met ? "met" : "MISSED");
  if (met)
    ++goal_tally().met;
  else
    goal_tally().missed.push_back(what + ": " + figure + " (goal " + goal + ")");
}

// "<what>: 1.23x (goal <= 3x): met", or nothing when a side is missing.
inline void print_ratio(const char* what, double ratio, double goal) {
  if (ratio <= 0) return;
  char figure[32], limit[32];
  std::snprintf(figure, sizeof figure, "%.2fx", ratio);
  std::snprintf(limit, sizeof limit, "<= %gx", goal);
  print_goal(what, figure, limit, ratio <= goal);
}

// "<what>: 12.3 ms (goal < 100 ms): met".
inline void print_under(const char* what, double ms, double goal_ms) {
  char figure[32], limit[32];
  std::snprintf(figure, sizeof figure, "%.3f ms", ms);
  std::snprintf(limit, sizeof limit, "< %g ms", goal_ms);
  print_goal(what, figure, limit, ms < goal_ms);
}

// The value, or an exception with the error's text.
template <class T>
T check(Result<T> r) {
  if (!r) throw std::runtime_error(r.error());
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

// Runs a prepared insert once more, with these values.
template <class... A>
void insert(db::Statement& s, const A&... values) {
  check(s.reset());
  check(s.bind_all(values...));
  check(s.run());
}

// Fills the database in one transaction (`rows(conn)`) and leaves it as the program leaves its
// file: without planner statistics, which no pharmacy's file has. Read the tenant's and branch's ids
// before: they take the lock.
template <class Db, class Rows>
void fill(Db& db, Rows&& rows) {
  auto guard = check(db.lock());
  db::Connection& c = *guard;
  check(c.exec("BEGIN"));
  rows(c);
  check(c.exec("COMMIT"));
}

// A credit sale by the admin, numbered by its id: bind (id, tenant, branch, customer, total, unix
// seconds of created_at).
inline db::Statement prepare_credit_sale(db::Connection& c) {
  return check(c.prepare(
      "INSERT INTO sales (id, tenant_id, branch_id, sale_number, cashier_id, customer_id, total, payment_method, "
      "payment_status, created_at) VALUES (?1, ?2, ?3, ?1, 'user-admin', ?4, ?5, 'credit', 'credit', "
      "strftime('%Y-%m-%dT%H:%M:%fZ', ?6, 'unixepoch'))"));
}

// The app that rows(conn, tenant_id, branch_id) fills through fill(), made at the first call and
// kept for the program's life, so the large database is built once whichever benchmark runs first.
// One call site, one app: the static belongs to the lambda's own type.
template <class App, class Rows>
App& filled_once(Rows rows) {
  static std::unique_ptr<App> app = [&] {
    auto a = std::make_unique<App>();
    const std::string tenant = a->tenant_id(), branch = a->branch_id();
    fill(a->db(), [&](db::Connection& conn) { rows(conn, tenant, branch); });
    return a;
  }();
  return *app;
}

// A program started as `<binary> --serve 127.0.0.1:0 …` and the address its first line names.
struct Serving {
  pid_t pid = 0;
  int port = 0;
  std::string token;
};

// Starts argv[0] with exactly `env` as its environment and standard error discarded, reads its first
// output line and takes the port and token from "serving http://127.0.0.1:<port>/?token=<hex>".
// Throws when it cannot start or the line says anything else; the caller kills the program.
inline Serving start_serving(std::vector<std::string> argv, std::vector<std::string> env) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> a, e;
  for (auto& x : argv) a.push_back(x.data());
  a.push_back(nullptr);
  for (auto& x : env) e.push_back(x.data());
  e.push_back(nullptr);
  Serving s;
  if (posix_spawn(&s.pid, a[0], &fa, nullptr, a.data(), e.data()) != 0) throw std::runtime_error("spawn");
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  const auto m = test::whole_match(line, "serving http://127[.]0[.]0[.]1:([0-9]+)/[?]token=([0-9a-f]+)");
  if (!m) throw std::runtime_error("no start line: " + line);
  s.port = std::stoi((*m)[1]);
  s.token = (*m)[2];
  return s;
}

}  // namespace vz::bench
