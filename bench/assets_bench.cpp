// Serving an embedded interface file: path lookup plus Brotli decompression into a fresh buffer,
// for the largest script bundle and for a history path (/purchases/12/edit, which resolves to the
// entry page), against a bare BrotliDecoderDecompress of the same bytes into a fresh buffer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#ifdef VZ_HAVE_ASSETS
#include <brotli/decode.h>

#include "app/assets.h"
#include "bench_support.h"

namespace {

using vz::app::AssetEntry;
using vz::app::AssetTable;

// Kept for the program's life because largest_script holds a pointer into its entries.
const AssetTable& table() {
  static const AssetTable t = vz::app::embedded_assets();
  return t;
}

// Picks by decoded size, and the first entry wins a tie. The search runs once; the table must hold
// at least one .js path, since the result is dereferenced.
const AssetEntry& largest_script() {
  static const AssetEntry* best = [] {
    const AssetEntry* b = nullptr;
    for (const auto& e : table().entries)
      if (e.path.ends_with(".js") && (!b || e.decoded_size > b->decoded_size)) b = &e;
    return b;
  }();
  return *best;
}

std::string path_of_largest() { return std::string{largest_script().path}; }

// The path is resolved in each pass, so lookup is timed along with decoding. It must resolve to an
// entry that decodes.
void served(benchmark::State& st, const std::string& path) {
  for (auto _ : st) {
    const AssetEntry* e = vz::app::resolve_asset(table(), path);
    auto bytes = vz::app::decode_asset(table(), *e);
    benchmark::DoNotOptimize(bytes->data());
  }
}

void bare(benchmark::State& st, const AssetEntry& e) {
  for (auto _ : st) {
    // Allocating and clearing the buffer stays inside the loop, to match the fresh buffer on the
    // served side.
    std::string out(e.decoded_size, '\0');
    // Works in both directions: the capacity going in, the bytes written coming out, so it is set
    // again for each pass.
    std::size_t n = out.size();
    BrotliDecoderDecompress(e.size, table().data + e.offset, &n, reinterpret_cast<std::uint8_t*>(out.data()));
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_ServeLargestScript(benchmark::State& st) { served(st, path_of_largest()); }
void BM_BareLargestScript(benchmark::State& st) { bare(st, largest_script()); }
void BM_ServeHistoryPath(benchmark::State& st) { served(st, "/purchases/12/edit"); }
void BM_BareEntryPage(benchmark::State& st) { bare(st, *table().find(vz::app::kEntryPage)); }
BENCHMARK(BM_ServeLargestScript);
BENCHMARK(BM_BareLargestScript);
BENCHMARK(BM_ServeHistoryPath);
BENCHMARK(BM_BareEntryPage);

class Collect : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;
  // No unit is set on these benchmarks, so the times are in nanoseconds. The base call still
  // prints the usual table.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) ns[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collect rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  std::printf("largest script %s: %zu bytes stored, %zu decoded\n", path_of_largest().c_str(), largest_script().size,
              largest_script().decoded_size);
  const struct {
    const char *served, *bare, *what;
  } pairs[] = {{"BM_ServeLargestScript", "BM_BareLargestScript", "largest script"},
               {"BM_ServeHistoryPath", "BM_BareEntryPage", "/purchases/12/edit"}};
  // operator[] gives 0 for a name that did not run, so a pair with a filtered-out side is skipped.
  for (const auto& p : pairs)
    if (rep.ns[p.served] > 0 && rep.ns[p.bare] > 0)
      vz::bench::print_ratio((std::string{p.what} + " served/bare").c_str(), rep.ns[p.served] / rep.ns[p.bare], 1.1);
  return 0;
}
#else
int main() {
  std::puts("assets_bench: built without the shell, nothing to measure");
  return 0;
}
#endif
