// The embedded interface files: a read-only table from an absolute path ("/index.html") to that
// file's Brotli-compressed bytes. Identical files share one stored copy. The table is sorted by path
// (byte order) so lookups are a binary search; the build generates it from web/dist.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vz::app {

struct AssetEntry {
  std::string_view path;
  std::size_t offset;        // into AssetTable::data
  std::size_t size;          // compressed bytes
  std::size_t decoded_size;  // bytes once decompressed
};

struct AssetTable {
  std::span<const AssetEntry> entries;  // sorted by path
  const std::uint8_t* data = nullptr;

  // The entry of exactly this path (case-sensitive), or nullptr.
  const AssetEntry* find(std::string_view path) const;
};

// The table compiled into the program (defined by the generated sources of the build).
AssetTable embedded_assets();

inline constexpr std::string_view kEntryPage = "/index.html";

// Which file answers a request path: the query and fragment are dropped, then the exact path, the
// path + ".html", the path + "/index.html", and at last the entry page. nullptr only when the
// table has no entry page either.
const AssetEntry* resolve_asset(const AssetTable& table, std::string_view request_path);

// The content type of a served file, by its extension.
std::string_view asset_mime_type(std::string_view path);

// The file's bytes, decompressed. Error: the decoder's complaint (a corrupt table).
Result<std::string> decode_asset(const AssetTable& table, const AssetEntry& entry);

// The stored (Brotli-compressed) bytes of an entry.
inline std::string_view asset_bytes(const AssetTable& table, const AssetEntry& entry) {
  return {reinterpret_cast<const char*>(table.data + entry.offset), entry.size};
}

}  // namespace vz::app
