// What every benchmark program shares: run the registered benchmarks, keep each one's time per
// iteration, and print the ratio of a command against the bare statement it wraps; and the set-up
// of a large database (a failed step stops the program, so no figure is taken of a half-filled file).
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/result.h"
#include "db/sqlite.h"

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

// "<what>: 1.23x (goal <= 3x)", or nothing when a side is missing.
inline void print_ratio(const char* what, double ratio, double goal) {
  if (ratio > 0) std::printf("%s: %.2fx (goal <= %gx)\n", what, ratio, goal);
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

// Fills the database in one transaction (`rows(conn)`), then analyses it so that the planner sees
// the sizes a large pharmacy has. Read the tenant's and branch's ids before: they take the lock.
template <class Db, class Rows>
void fill(Db& db, Rows&& rows) {
  auto guard = check(db.lock());
  db::Connection& c = *guard;
  check(c.exec("BEGIN"));
  rows(c);
  check(c.exec("COMMIT"));
  check(c.exec("ANALYZE"));
}

}  // namespace vz::bench
