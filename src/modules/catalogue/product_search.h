// The product search index: which live products of a tenant match a typed text, without reading
// every product row.
//
// Getting matching product ids in order with a limit (the caller holds the Database lock):
//
//   ProductQuery q{.tenant_id = tenant,
//                  .text = typed,  // matches as `column LIKE '%' || typed || '%'` does
//                  .fields = kTradeName | kTradeNameAr | kGenericName,
//                  .barcode_equals = typed,  // OR barcode = typed, through the barcode index
//                  .is_active = true,
//                  .limit = 20};
//   auto hits = TRY(find_products(conn, q));
//   if (!hits) { /* the index cannot answer this one exactly: run the plain statement */ }
//   for (const ProductHit& h : *hits) ...  // ordered by trade_name (byte order), then rowid
//
// Products of equal trade_name come in rowid order. A plain `ORDER BY trade_name` leaves that order
// to SQLite's sorter, which gives them in the order it read them: a caller whose answer must equal
// such a statement's row for row (get_products) takes the hits in this order.
//
// The index lives beside the connection, one part per tenant built at first use. The connection's
// update hook marks changed product rows, which are read again before the next answer, so every
// writer (commands, sync, outside statements on this connection) keeps it exact without calling it.
// Another connection's commit is seen through PRAGMA data_version and rebuilds it. The first build
// may run in the background from sign-in (build_product_index_soon).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "db/sqlite.h"

namespace vz::cmd {

// The searchable text columns of products.
enum ProductField : unsigned {
  kTradeName = 1u << 0,
  kTradeNameAr = 1u << 1,
  kBarcode = 1u << 2,
  kGenericName = 1u << 3,
  kManufacturer = 1u << 4,
  kActiveIngredient = 1u << 5,
};
// The six columns the product list searches.
inline constexpr unsigned kProductListFields =
    kTradeName | kTradeNameAr | kBarcode | kGenericName | kManufacturer | kActiveIngredient;

struct ProductQuery {
  std::string tenant_id;
  // A product matches when one of `fields` is LIKE '%' + text + '%' (SQLite's LIKE: ASCII letters
  // fold, "%" and "_" are wildcards, a NULL column never matches), or when barcode_equals is given
  // and equals its barcode. With neither given every product matches.
  std::optional<std::string> text;
  unsigned fields = kProductListFields;
  std::optional<std::string> barcode_equals;
  std::optional<std::string> category;  // category = this, exactly
  std::optional<bool> is_active;        // is_active = 1 or 0
  std::size_t limit = 0;                // 0: every match
  bool ordered = true;                  // false (no limit only): the hits in any order, for a caller that sorts
};

// Bytes a caller keeps beside an indexed product until its row changes (the index then reads the row
// again into a fresh entry) or leaves the index: the product list keeps each hit's encoded row there,
// so the next search that finds it neither reads nor encodes it again. Empty until a caller fills it.
struct ProductHitCache {
  enum State : unsigned char { kEmpty, kKept, kUnlisted };
  State state = kEmpty;
  std::uint32_t split = 0;  // where the caller's computed part goes into `bytes`
  std::string bytes;
};

struct ProductHit {
  std::int64_t rowid = 0;
  std::string id;
  // The product's entry in the index: valid while the caller holds the Database lock and nothing
  // writes through the connection.
  ProductHitCache* cache = nullptr;
};

// The live (not deleted) products of the tenant that match, or nullopt when the index cannot answer
// exactly: inside a transaction before the index exists, or a text longer than SQLite's LIKE
// pattern limit (the plain statement then fails or answers as it always did).
Result<std::optional<std::vector<ProductHit>>> find_products(db::Connection& conn, const ProductQuery& q);

// The distinct non-empty category texts of the tenant's live products in byte order, as
// get_product_categories answers them; nullopt as for find_products.
Result<std::optional<std::vector<std::string>>> product_categories(db::Connection& conn, std::string_view tenant_id);

// Starts building the tenant's index on a read-only connection of its own (the caller holds the
// Database lock), so the first search after sign-in need not wait seconds for it. Until it is taken
// over, find_products and product_categories answer nullopt for that tenant and the plain statements
// answer instead; changes made meanwhile are read again at the take-over. Nothing happens for a
// memory database, inside a transaction, or when the index exists or a build already runs.
void build_product_index_soon(db::Connection& conn, const std::string& tenant_id);
// Whether a build started by build_product_index_soon is still running (under the Database lock).
bool product_index_building(db::Connection& conn);
// Marks every indexed product changed, for a writer that replaced the file's pages without row
// changes the update hook hears of (a restore): the next use reads everything again.
void forget_product_index(db::Connection& conn);
// While held, background builds wait before they read anything (tests look at the time in between).
void hold_product_index_builds_for_tests(bool hold);

// SQLite's built-in LIKE without ESCAPE, case folding ASCII letters only: whether `value` matches
// `pattern`. Both end at their first NUL, as they do inside SQLite.
bool sqlite_like(std::string_view pattern, std::string_view value);

}  // namespace vz::cmd
