// A pharmacy's file as the program itself leaves it after years of use, made on demand for the
// benchmarks: the program's own schema and seed (open_database), then every table filled through
// its own columns with bound statements, one transaction per table. Nothing here runs ANALYZE: a
// real file has no statistics unless the program keeps them itself.
//
// The rows are the same on every run of one size (a fixed seed); only the dates follow the anchor
// day, so that "today" and "this month" hold sales whenever the file is made.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vz::bench {

struct PharmacySize {
  std::string_view name;
  int products = 0;
  int sales = 0;  // four lines each; every line also writes its stock movement
  int customers = 0;
  int suppliers = 0;
  int invoices = 0;  // ten lines each
  int expenses = 0;
  int users = 0;
};

// small: 10,000 products and 10,000 sale lines; medium: 100,000 products and 100,000 lines; large:
// 100,000 products, 300,000 batches, 250,000 sales with 1,000,000 lines and as many movements, 5,000
// customers, 5,000 supplier invoices with 50,000 lines, 10,000 expenses and 1,000 users (about 1 GB).
// Medium and large differ only in their sales, so a figure that should not grow with the sales can
// be compared between them.
std::optional<PharmacySize> pharmacy_size(std::string_view name);

inline constexpr int kPharmacyDays = 730;  // the sales, purchases and expenses span two years
inline constexpr int kLinesPerSale = 4;
inline constexpr int kBatchesPerProduct = 3;  // the oldest depleted, two active

// What the benchmarks look up in a made file.
struct PharmacyIds {
  std::string tenant;
  std::string branch;
};

// Makes the file at `path` (which must not exist yet). `anchor_day` ("YYYY-MM-DD", UTC) is the last
// day of the two years; empty means today. Progress lines go to standard error.
Result<PharmacyIds> make_pharmacy_file(const std::filesystem::path& path, const PharmacySize& size,
                                       std::string anchor_day = "");

// The tenant and branch of a made file.
Result<PharmacyIds> pharmacy_ids(const std::filesystem::path& path);

// The password the made file's administrator has (every user shares its hash).
inline constexpr const char* kPharmacyPassword = "bench-admin-pass1";

}  // namespace vz::bench
