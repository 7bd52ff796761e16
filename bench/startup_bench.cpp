// Cold start of `vavarazi --serve 127.0.0.1:0` on an already-seeded data folder, up to the first
// answered POST /invoke/<unknown> (which travels the same command queue as every command, after
// the setup step). An absolute figure: there is no bare statement to compare it with.
#include <benchmark/benchmark.h>

#include <cstdio>

#ifdef VZ_APP_BINARY
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <stdexcept>
#include <vector>

#include <httplib.h>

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
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args{VZ_APP_BINARY, "--serve", "127.0.0.1:0", "--data-dir",
                                (s.dir.path() / "data").string()};
  std::vector<char*> a, e;
  for (auto& x : args) a.push_back(x.data());
  a.push_back(nullptr);
  auto env = s.env;
  for (auto& x : env) e.push_back(x.data());
  e.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, a[0], &fa, nullptr, a.data(), e.data()) != 0) throw std::runtime_error("spawn");
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  std::smatch m;
  static const std::regex re(R"(^serving http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+)$)");
  if (!std::regex_match(line, m, re)) throw std::runtime_error("no start line: " + line);
  httplib::Client client("127.0.0.1", std::stoi(m[1]));
  auto res = client.Post("/invoke/no_such_command", {{"X-Bridge-Token", m[2]}}, "{}", "application/json");
  const auto t1 = std::chrono::steady_clock::now();
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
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
    std::printf("cold start to first answer: median %.1f ms of %zu (goal < 300 ms)\n", median * 1000, n);
  }
  return 0;
}
#else
int main() {
  std::puts("startup_bench: built without the shell, nothing to measure");
  return 0;
}
#endif
