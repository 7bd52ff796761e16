// Cold start of `vavarazi --serve 127.0.0.1:0` on an already-seeded data folder, up to the first
// answered POST /invoke/<unknown> (which travels the same command queue as every command, after
// the setup step). An absolute figure: there is no bare statement to compare it with.
#include <benchmark/benchmark.h>

#include <cstdio>

#ifdef VZ_APP_BINARY
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <vector>

#include <httplib.h>

#include "bench_support.h"
#include "test_app.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Sandbox {
  vz::test::TempDir dir;
  std::vector<std::string> env{"HOME=" + (dir.path() / "home").string(), "XDG_RUNTIME_DIR=" + dir.path().string(),
                               "PATH=/usr/bin:/bin", "QEV_INITIAL_ADMIN_PASSWORD=bench-pass-1"};
};

// Starts the program, waits for its start line, asks for an unknown command, and kills it.
// Value: seconds from spawn to the answer.
double cold_start(const Sandbox& s) {
  const auto t0 = std::chrono::steady_clock::now();
  const auto served = vz::bench::start_serving(
      {VZ_APP_BINARY, "--serve", "127.0.0.1:0", "--data-dir", (s.dir.path() / "data").string()}, s.env);
  httplib::Client client("127.0.0.1", served.port);
  auto res = client.Post("/invoke/no_such_command", {{"X-Bridge-Token", served.token}}, "{}", "application/json");
  const auto t1 = std::chrono::steady_clock::now();
  ::kill(served.pid, SIGKILL);
  ::waitpid(served.pid, nullptr, 0);
  if (!res || res->status != 404) throw std::runtime_error("unexpected answer");
  return std::chrono::duration<double>(t1 - t0).count();
}

std::vector<double> samples;

void BM_ColdStartToFirstAnswer(benchmark::State& st) {
  static Sandbox sandbox;
  static bool seeded = (cold_start(sandbox), true);  // first start creates and seeds the folder
  benchmark::DoNotOptimize(seeded);
  for (auto _ : st) {
    const double secs = cold_start(sandbox);
    samples.push_back(secs);
    st.SetIterationTime(secs);
  }
}
BENCHMARK(BM_ColdStartToFirstAnswer)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (!samples.empty()) {
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    const double median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    char what[64];
    std::snprintf(what, sizeof what, "cold start to first answer, median of %zu", n);
    vz::bench::print_under(what, median * 1000, 300);
  }
  return 0;
}
#else
int main() {
  std::puts("startup_bench: built without the shell, nothing to measure");
  return 0;
}
#endif
