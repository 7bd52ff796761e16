// Makes a pharmacy's file for the benchmarks:
//   make_pharmacy small|medium|large PATH [ANCHOR-DAY]
// PATH must not exist. The large file is about 1 GB and takes a few minutes.
#include <cstdio>
#include <string>

#include "pharmacy_file.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s small|medium|large PATH [YYYY-MM-DD]\n", argv[0]);
    return 2;
  }
  const auto size = vz::bench::pharmacy_size(argv[1]);
  if (!size) {
    std::fprintf(stderr, "unknown size: %s\n", argv[1]);
    return 2;
  }
  const auto made = vz::bench::make_pharmacy_file(argv[2], *size, argc == 4 ? argv[3] : "");
  if (!made) {
    std::fprintf(stderr, "make_pharmacy: %s\n", made.error().c_str());
    return 1;
  }
  std::printf("%s: tenant %s, branch %s\n", argv[2], made->tenant.c_str(), made->branch.c_str());
  return 0;
}
