// The product search index: which live products of a tenant match a typed text, without reading
// every product row.
//
// Getting matching product ids in order with a limit (the caller holds the connection's Database
// lock; on a read connection, inside the read transaction of its command):
//
//   ProductQuery q{.tenant_id = tenant,
//                  .text = typed,  // matches as `column LIKE '%' || typed || '%'` does
//                  .fields = kTradeName | kTradeNameAr | kGenericName,
//                  .barcode_equals = typed,  // OR barcode = typed, through the barcode index
//                  .is_active = true,
//                  .limit = 20};
//   auto hits = TRY(find_products(conn, q));
//   if (!hits) { /* the index cannot answer this one exactly: run the plain statement */ }
//   for (const ProductHit& h : (*hits)->hits) ...  // ordered by trade_name (byte order), then rowid
//
// Products of equal trade_name come in rowid order. A plain `ORDER BY trade_name` leaves that order
// to SQLite's sorter, which gives them in the order it read them: a caller whose answer must equal
// such a statement's row for row (get_products) takes the hits in this order.
//
// One index serves every connection of a file (the writer and the read lane's), one per tenant
// built at first use, and reads share it at once. It is kept exact by the writer's changes as
// db/row_changes.h records them: rows changed since an entry was read are read again by the next
// search that meets them, on its own snapshot, and a read whose snapshot may be older or newer than
// some entries (those of rows changed around it) reads those rows itself, so each answer is the one
// the plain statement gives on that read's snapshot. Another program's product writes, which no hook
// hears of, are counted in the file itself (db/row_changes.h): a search whose snapshot holds more of
// them than the index builds it again, one that holds fewer is answered by the plain statement, and
// so is a read-only connection outside a transaction, or whose snapshot started before the search.
// The first build may run in the background from sign-in (build_product_index_soon).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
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
// so the next search that finds it neither reads nor encodes it again. Searches on several
// connections share the entries, so a caller claims an empty one before it fills it and publishes
// it once filled; until then other callers see it empty and encode the row for themselves.
class ProductHitCache {
 public:
  enum State : unsigned char { kEmpty, kFilling, kKept, kUnlisted };
  ProductHitCache() = default;
  // Only while no search can reach either (the index moves entries under its exclusive hold).
  ProductHitCache(ProductHitCache&& o) noexcept
      : split(o.split), bytes(std::move(o.bytes)), state_(o.state_.load(std::memory_order_relaxed)) {}
  ProductHitCache& operator=(ProductHitCache&& o) noexcept {
    split = o.split;
    bytes = std::move(o.bytes);
    state_.store(o.state_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
  }
  // kKept or kUnlisted once published; kEmpty before (kFilling reads as kEmpty).
  State state() const {
    const auto s = static_cast<State>(state_.load(std::memory_order_acquire));
    return s == kFilling ? kEmpty : s;
  }
  // True for the one caller that may fill this empty entry.
  bool claim() {
    unsigned char empty = kEmpty;
    return state_.compare_exchange_strong(empty, kFilling, std::memory_order_acquire);
  }
  // After a claim, with split and bytes set: kKept or kUnlisted for every reader from now on.
  void publish(State s) { state_.store(s, std::memory_order_release); }

  std::uint32_t split = 0;  // where the caller's computed part goes into `bytes`
  std::string bytes;

 private:
  std::atomic<unsigned char> state_{kEmpty};
};

struct ProductHit {
  std::int64_t rowid = 0;
  std::string id;
  // The product's entry: valid while the ProductHits that holds it lives.
  ProductHitCache* cache = nullptr;
};

// A search's hits in order, and what keeps their entries valid (a shared hold on the index, and the
// rows this search read for itself). Drop it soon: a change to the index waits for it.
struct ProductHits {
  std::vector<ProductHit> hits;
  std::shared_ptr<const void> hold;
};

// The live (not deleted) products of the tenant that match, as the connection's snapshot holds them,
// or nullopt when the index cannot answer exactly: the writer inside a transaction before the index
// exists, a read connection outside a transaction or whose snapshot had started, a tenant whose index
// is being built by another search, or a text longer than SQLite's LIKE pattern limit (the plain
// statement then fails or answers as it always did).
Result<std::optional<ProductHits>> find_products(db::Connection& conn, const ProductQuery& q);

// The distinct non-empty category texts of the tenant's live products in byte order, as
// get_product_categories answers them; nullopt as for find_products.
Result<std::optional<std::vector<std::string>>> product_categories(db::Connection& conn, std::string_view tenant_id);

// Starts building the tenant's index on a read-only connection of its own (the caller holds the
// Database lock), so the first search after sign-in need not wait seconds for it. Until it is in
// place, find_products and product_categories answer nullopt for that tenant and the plain statements
// answer instead; rows changed meanwhile are read again by the searches after. Nothing happens for a
// memory database, inside a transaction, or when the index exists or a build already runs.
void build_product_index_soon(db::Connection& conn, const std::string& tenant_id);
// Whether a build started by build_product_index_soon for the connection's file is still running.
bool product_index_building(db::Connection& conn);
// Marks every indexed product changed, for a writer that replaced the file's pages without row
// changes the update hook hears of (a restore): the next use builds the index again.
void forget_product_index(db::Connection& conn);
// While held, background builds wait before they read anything (tests look at the time in between).
void hold_product_index_builds_for_tests(bool hold);

// SQLite's built-in LIKE without ESCAPE, case folding ASCII letters only: whether `value` matches
// `pattern`. Both end at their first NUL, as they do inside SQLite.
bool sqlite_like(std::string_view pattern, std::string_view value);

}  // namespace vz::cmd
