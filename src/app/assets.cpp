/*
 * Finds the embedded file that answers a request path, names its content type and unpacks its
 * Brotli bytes. resolve_asset tries several spellings of the path in turn, each a binary search
 * over the sorted table, and the entry it returns is what decode_asset expects. Entries are
 * returned as pointers into the table's storage, so they last only as long as that storage.
 */
#include "app/assets.h"

#include <algorithm>

#include <brotli/decode.h>

namespace vz::app {

namespace {

// Orders x against the text a + b without building it: lookups of a path plus a suffix stay
// free of allocations, which matters for the entry page (served for every history path).
int compare_joined(std::string_view x, std::string_view a, std::string_view b) {
  // With x "/about.html", a "/about" and b ".html", the first six bytes match and the rest equals
  // b, giving 0. An x that ends inside a is a prefix of the joined text and sorts before it.
  const std::size_t head = std::min(x.size(), a.size());
  if (int c = x.substr(0, head).compare(a.substr(0, head)); c != 0) return c;
  if (x.size() < a.size()) return -1;
  return x.substr(head).compare(b);
}

const AssetEntry* find_joined(const AssetTable& table, std::string_view a, std::string_view b) {
  // The 0 is a dummy key; the real one is the captured a and b. lower_bound gives the first entry
  // not below the key, so equality still has to be checked.
  auto it = std::lower_bound(table.entries.begin(), table.entries.end(), 0,
                             [&](const AssetEntry& e, int) { return compare_joined(e.path, a, b) < 0; });
  return it != table.entries.end() && compare_joined(it->path, a, b) == 0 ? &*it : nullptr;
}

}  // namespace

const AssetEntry* AssetTable::find(std::string_view path) const { return find_joined(*this, path, {}); }

const AssetEntry* resolve_asset(const AssetTable& table, std::string_view request_path) {
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.empty()) path = "/";
  if (const auto* e = table.find(path)) return e;
  if (const auto* e = find_joined(table, path, ".html")) return e;
  // A path already ending in a slash gets no second one: "/a/" becomes "/a/index.html".
  if (const auto* e = find_joined(table, path, path.ends_with('/') ? "index.html" : "/index.html")) return e;
  // History paths of the interface's router (/purchases/12/edit) load the entry page.
  return table.find(kEntryPage);
}

std::string_view asset_mime_type(std::string_view path) {
  struct Kind {
    std::string_view ext, mime;
  };
  static constexpr Kind kKinds[] = {
      {".html", "text/html"},   {".js", "text/javascript"}, {".css", "text/css"},  {".svg", "image/svg+xml"},
      {".woff2", "font/woff2"}, {".woff", "font/woff"},     {".png", "image/png"}, {".json", "application/json"},
  };
  for (const auto& k : kKinds)
    if (path.ends_with(k.ext)) return k.mime;
  return "application/octet-stream";
}

Result<std::string> decode_asset(const AssetTable& table, const AssetEntry& entry) {
  std::string out(entry.decoded_size, '\0');
  // Holds the buffer's capacity going in and the bytes written coming out, so output shorter than
  // the recorded size is caught too.
  std::size_t produced = out.size();
  const auto rc = BrotliDecoderDecompress(entry.size, table.data + entry.offset, &produced,
                                          reinterpret_cast<std::uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || produced != entry.decoded_size)
    return fail("corrupt embedded file " + std::string{entry.path});
  return out;
}

}  // namespace vz::app
