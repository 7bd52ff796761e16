// Sign-in cost: `login` through the dispatcher against one bare Argon2id verification of the same
// stored hash. The password check dominates by design; everything else must stay small beside it.
#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <argon2.h>

#include <cstdio>
#include <map>

#include "auth_support.h"

namespace {

using namespace vz;

struct Fixture {
  test::TestApp app;
  std::string args;
  std::string phc;
  Fixture() {
    test::ensure_token_secret();
    args = test::login_args(app, "admin", test::kAdminPassword).dump();
    phc = test::query_text(app.db(), "SELECT password_hash FROM users WHERE id = 'user-admin'");
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_Login(benchmark::State& st) {
  auto& f = fixture();
  for (auto _ : st) {
    auto r = f.app.invoke("login", f.args);
    if (!r.ok) st.SkipWithError(r.error_text().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Login)->Unit(benchmark::kMillisecond);

void BM_BareArgon2Verify(benchmark::State& st) {
  auto& f = fixture();
  const std::string password = test::kAdminPassword;
  for (auto _ : st) {
    const int rc = argon2id_verify(f.phc.c_str(), password.data(), password.size());
    if (rc != ARGON2_OK) st.SkipWithError("argon2id_verify failed");
    benchmark::DoNotOptimize(rc);
  }
}
BENCHMARK(BM_BareArgon2Verify)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const auto times = vz::bench::run_all(argc, argv);
  vz::bench::print_ratio("login/argon2id_verify", times.ratio("BM_Login", "BM_BareArgon2Verify"), 1.2);
  // Wall time also holds the wait for the disk to confirm the sign-in time's commit.
  const double cpu = times.cpu_ratio("BM_Login", "BM_BareArgon2Verify");
  if (cpu > 0) std::printf("cpu-time ratio: %.2fx\n", cpu);
  return 0;
}
