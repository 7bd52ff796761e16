// The product search index: per tenant, the searchable columns of every live product, a posting list
// of the byte trigrams (ASCII letters folded) that occur in them, and the category counts.
//
// A search takes the trigrams of the literal runs of its pattern, walks the shortest posting list
// and checks each candidate with the LIKE predicate itself, so the trigrams only narrow the rows and
// never decide a match. Rows whose text is not valid UTF-8 (or holds a NUL) are checked on every
// search: SQLite compares such text by decoded characters, not by bytes.
//
// One index serves every connection of a file. Its entries are read on some snapshot; a search on
// another snapshot trusts an entry only when the row cannot differ between the two:
//   - "dirty" rows were changed by a commit after their entry was read;
//   - rows changed by commits counted after the commit count taken just before the search's snapshot
//     started, or by commits under way, may be newer or older in this snapshot than in the index.
// The search reads those rows itself, on its own snapshot, and takes them in place of their entries
// (their "overlay"). A dirty row is written back into the index by the next search that reads it and
// whose snapshot surely holds its last change. Entries change only under the exclusive hold; searches
// and their answers share it.
#include "modules/catalogue/product_search.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/text.h"
#include "db/query.h"
#include "db/row_changes.h"

namespace vz::cmd {
namespace {

constexpr int kFieldCount = 6;
// Column order of the index reads: the field bits in order.
constexpr std::string_view kIndexColumns =
    "SELECT rowid, id, is_active, category, trade_name, trade_name_ar, barcode, generic_name, manufacturer, "
    "active_ingredient, tenant_id, deleted_at IS NULL FROM products ";
// More dirty rows than this: building again is cheaper than reading each.
constexpr std::size_t kMaxDirty = 20000;
// Dirty rows past which a search waits for the exclusive hold to write them back, rather than
// leaving them to a search that finds the index free.
constexpr std::size_t kWaitToWriteBack = 64;

// ---- SQLite's LIKE ---------------------------------------------------------------------------------

// Character decoding as SQLite does it for LIKE: bad sequences decode, they do not stop the text.
constexpr unsigned char kUtf8Lead[64] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00,
};

std::uint32_t read_char(const unsigned char*& z) {
  std::uint32_t c = *z++;
  if (c >= 0xc0) {
    c = kUtf8Lead[c - 0xc0];
    while ((*z & 0xc0) == 0x80) c = (c << 6) + (0x3f & *z++);
    if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE) c = 0xFFFD;
  }
  return c;
}

constexpr unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
constexpr unsigned char upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

enum class Like { kMatch, kNoMatch, kNoWildcardMatch };

Like like_compare(const unsigned char* p, const unsigned char* s) {
  std::uint32_t c;
  while ((c = *p ? read_char(p) : 0) != 0) {
    if (c == '%') {
      // Runs of "%" and "_" after a "%": each "_" still takes one character.
      while ((c = *p ? read_char(p) : 0) == '%' || c == '_') {
        if (c == '_' && (*s ? read_char(s) : 0) == 0) return Like::kNoWildcardMatch;
      }
      if (c == 0) return Like::kMatch;
      if (c < 0x80) {
        const char stop[3] = {static_cast<char>(upper(c)), static_cast<char>(fold(c)), 0};
        for (;;) {
          s += std::strcspn(reinterpret_cast<const char*>(s), stop);
          if (*s == 0) break;
          ++s;
          const Like r = like_compare(p, s);
          if (r != Like::kNoMatch) return r;
        }
      } else {
        std::uint32_t c2;
        while ((c2 = *s ? read_char(s) : 0) != 0) {
          if (c2 != c) continue;
          const Like r = like_compare(p, s);
          if (r != Like::kNoMatch) return r;
        }
      }
      return Like::kNoWildcardMatch;
    }
    const std::uint32_t c2 = *s ? read_char(s) : 0;
    if (c == c2) continue;
    if (c < 0x80 && c2 < 0x80 && fold(c) == fold(c2)) continue;
    if (c == '_' && c2 != 0) continue;
    return Like::kNoMatch;
  }
  return *s == 0 ? Like::kMatch : Like::kNoMatch;
}

// ---- the index --------------------------------------------------------------------------------------

// One product row as the searches see it. A column read back as NULL is absent.
// The searchable columns share one text, each followed by a NUL: a hundred thousand products'
// columns as separate strings cost about twice the memory of the index's lists.
struct Row {
  std::int64_t rowid = 0;
  std::string id;
  std::optional<std::int64_t> is_active;                // only an INTEGER ever equals the bound 0 or 1
  std::optional<std::string> category;                  // only TEXT ever equals the bound category
  std::string texts;                                    // the fields in order, each NUL-terminated
  std::array<std::uint32_t, kFieldCount + 1> starts{};  // field f is texts[starts[f], starts[f + 1] - 1)
  std::uint8_t present = 0;                             // bit f: field f is not NULL
  std::uint8_t name_class = 0;                          // trade_name's storage class, which BINARY orders first
  bool odd = false;                                     // some field is not valid UTF-8 or holds a NUL
  ProductHitCache cache;

  bool has(int f) const { return (present >> f) & 1; }
  // The field's bytes (a NULL field reads as empty); data() ends at a NUL, as the stored text does.
  std::string_view field(int f) const {
    return std::string_view{texts}.substr(starts[f], starts[f + 1] - starts[f] - 1);
  }
  // trade_name is both the sort key and field 0.
  std::string_view trade_name() const { return field(0); }
};

// Trigram -> ascending slots, in one open-addressing table: a build files some 90 trigrams per row,
// and a node-based map's lookup per trigram was most of the build's time.
class Postings {
 public:
  // The list of the trigram, added empty when it has none.
  std::vector<std::uint32_t>& at(std::uint32_t gram) {
    if (2 * (lists_.size() + 1) > keys_.size()) grow();
    std::size_t i = probe(gram);
    if (keys_[i] == kFree) {
      keys_[i] = gram;
      index_[i] = static_cast<std::uint32_t>(lists_.size());
      lists_.emplace_back();
    }
    return lists_[index_[i]];
  }
  // The list of the trigram, or null when no row has it.
  const std::vector<std::uint32_t>* find(std::uint32_t gram) const {
    if (keys_.empty()) return nullptr;
    const std::size_t i = probe(gram);
    return keys_[i] == kFree ? nullptr : &lists_[index_[i]];
  }
  void clear() {
    keys_.clear();
    index_.clear();
    lists_.clear();
  }
  // After a whole build: the lists grew by doubling, and a hundred thousand products' lists left
  // about a third of their room unused for as long as the index lives.
  void fit() {
    for (auto& l : lists_) l.shrink_to_fit();
    lists_.shrink_to_fit();
  }

 private:
  static constexpr std::uint32_t kFree = 0xFFFFFFFF;  // a trigram has 24 bits
  std::size_t probe(std::uint32_t gram) const {
    const std::size_t mask = keys_.size() - 1;
    std::size_t i = (gram * 0x9E3779B1u) & mask;
    while (keys_[i] != kFree && keys_[i] != gram) i = (i + 1) & mask;
    return i;
  }
  void grow() {
    std::vector<std::uint32_t> keys = std::move(keys_), index = std::move(index_);
    keys_.assign(std::max<std::size_t>(1024, 2 * keys.size()), kFree);
    index_.assign(keys_.size(), 0);
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (keys[k] == kFree) continue;
      const std::size_t i = probe(keys[k]);
      keys_[i] = keys[k];
      index_[i] = index[k];
    }
  }
  std::vector<std::uint32_t> keys_;   // kFree or a trigram
  std::vector<std::uint32_t> index_;  // its list in lists_
  std::vector<std::vector<std::uint32_t>> lists_;
};

// One tenant's index. `places` maps a live row's rowid to its slot.
struct TenantIndex {
  std::vector<Row> rows;  // by slot; a changed row gets a new slot and its old one dies
  std::vector<char> alive;
  std::size_t live = 0;
  Postings postings;
  std::vector<std::uint32_t> odd;                  // ascending slots
  std::map<std::string, std::int64_t> categories;  // listed text -> live rows
  // Slots in answer order (by_name), dead ones skipped by readers; slots added since are in
  // `unordered` until ensure_order files them, before the exclusive hold ends.
  std::vector<std::uint32_t> order;
  std::vector<std::uint32_t> unordered;
  std::vector<std::uint32_t> grams;  // add_row's scratch, kept so a build allocates it once
  std::unordered_map<std::int64_t, std::uint32_t> places;
  std::uint64_t built_at = 0;  // the commit count taken before the snapshot it was built on
  std::int64_t foreign = 0;    // the product writes of other programs in that snapshot
};

std::atomic<bool> g_hold_builds{false};

std::uint32_t trigram(const unsigned char* b) {
  return std::uint32_t{fold(b[0])} << 16 | std::uint32_t{fold(b[1])} << 8 | fold(b[2]);
}

// Whether SQLite's character comparison of this text agrees with comparing its folded bytes.
// U+FFFD, U+FFFE and U+FFFF all decode to U+FFFD there, so they are not byte-exact either.
bool byte_exact(std::string_view s) {
  if (s.find('\0') != std::string_view::npos || !is_valid_utf8(s)) return false;
  for (auto at = s.find("\xEF\xBF"); at != std::string_view::npos; at = s.find("\xEF\xBF", at + 1))
    if (at + 2 < s.size() && static_cast<unsigned char>(s[at + 2]) >= 0xBD) return false;
  return true;
}

// A category get_product_categories lists: non-empty TEXT that reads back as valid UTF-8.
bool listed_category(const std::optional<std::string>& c) { return c && !c->empty() && is_valid_utf8(*c); }

void add_row(TenantIndex& t, Row row) {
  const auto slot = static_cast<std::uint32_t>(t.rows.size());
  std::vector<std::uint32_t>& grams = t.grams;
  grams.clear();
  for (int k = 0; k < kFieldCount; ++k) {
    if (!row.has(k)) continue;
    const std::string_view f = row.field(k);
    if (!byte_exact(f)) row.odd = true;
    const auto* b = reinterpret_cast<const unsigned char*>(f.data());
    for (std::size_t i = 0; i + 3 <= f.size(); ++i) grams.push_back(trigram(b + i));
  }
  std::sort(grams.begin(), grams.end());
  grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
  for (auto g : grams) t.postings.at(g).push_back(slot);
  if (row.odd) t.odd.push_back(slot);
  if (listed_category(row.category)) ++t.categories[*row.category];
  t.places[row.rowid] = slot;
  t.rows.push_back(std::move(row));
  t.alive.push_back(1);
  t.unordered.push_back(slot);
  ++t.live;
}

// Rebuilds the postings from the live rows once dead slots outnumber them.
void compact(TenantIndex& t) {
  std::vector<Row> rows;
  rows.reserve(t.live);
  for (std::size_t i = 0; i < t.rows.size(); ++i)
    if (t.alive[i]) rows.push_back(std::move(t.rows[i]));
  t.rows.clear();
  t.alive.clear();
  t.live = 0;
  t.postings.clear();
  t.odd.clear();
  t.categories.clear();
  t.order.clear();
  t.unordered.clear();
  t.places.clear();
  for (auto& r : rows) add_row(t, std::move(r));
  t.postings.fit();
}

void kill(TenantIndex& t, std::int64_t rowid) {
  const auto it = t.places.find(rowid);
  if (it == t.places.end()) return;
  const auto slot = it->second;
  t.places.erase(it);
  if (!t.alive[slot]) return;
  t.alive[slot] = 0;
  --t.live;
  t.rows[slot].cache = {};  // a dead row's bytes are never read again
  const auto& c = t.rows[slot].category;
  if (listed_category(c)) {
    const auto ct = t.categories.find(*c);
    if (ct != t.categories.end() && --ct->second == 0) t.categories.erase(ct);
  }
  if (t.rows.size() > 1024 && t.rows.size() > 2 * t.live) compact(t);
}

// A column's bytes as the engine gives them as text (NULL: none); valid until the row moves on.
std::optional<std::string_view> column_view(const db::Statement& s, sqlite3_stmt* raw, int col) {
  if (s.is_null(col)) return std::nullopt;
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(raw, col));
  return std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(raw, col)));
}

std::optional<std::string> column_bytes(const db::Statement& s, sqlite3_stmt* raw, int col) {
  const auto v = column_view(s, raw, col);
  if (!v) return std::nullopt;
  return std::string{*v};
}

// The row of an index read (kIndexColumns), columns 0 .. 9.
Row read_index_row(const db::Statement& s, sqlite3_stmt* raw) {
  Row r;
  r.rowid = sqlite3_column_int64(raw, 0);
  r.id = column_bytes(s, raw, 1).value_or("");
  if (sqlite3_column_type(raw, 2) == SQLITE_INTEGER) r.is_active = sqlite3_column_int64(raw, 2);
  if (sqlite3_column_type(raw, 3) == SQLITE_TEXT) r.category = column_bytes(s, raw, 3);
  const int name_type = sqlite3_column_type(raw, 4);
  r.name_class = name_type == SQLITE_NULL ? 0 : name_type == SQLITE_TEXT ? 2 : name_type == SQLITE_BLOB ? 3 : 1;
  std::array<std::optional<std::string_view>, kFieldCount> columns;
  std::size_t size = 0;
  for (int f = 0; f < kFieldCount; ++f) {
    columns[f] = column_view(s, raw, 4 + f);
    size += (columns[f] ? columns[f]->size() : 0) + 1;
  }
  r.texts.reserve(size);
  for (int f = 0; f < kFieldCount; ++f) {
    r.starts[f] = static_cast<std::uint32_t>(r.texts.size());
    if (columns[f]) {
      r.present |= static_cast<std::uint8_t>(1u << f);
      r.texts.append(*columns[f]);
    }
    r.texts.push_back('\0');
  }
  r.starts[kFieldCount] = static_cast<std::uint32_t>(r.texts.size());
  return r;
}

// One row as a snapshot holds it: its owner when it is a live product.
struct ReadRow {
  std::optional<std::string> owner;
  Row row;
};

// The rows on the connection's view, ascending rowids in, one entry each out.
Result<std::vector<ReadRow>> read_rows(db::Connection& conn, const std::vector<std::int64_t>& rowids) {
  std::vector<ReadRow> out;
  if (rowids.empty()) return out;
  out.reserve(rowids.size());
  auto stmt = TRY(conn.prepare(std::string{kIndexColumns} + "WHERE rowid = ?1"));
  for (const auto rowid : rowids) {
    TRY(stmt.reset());
    TRY(stmt.bind(1, rowid));
    ReadRow r;
    r.row.rowid = rowid;
    if (TRY(stmt.step())) {
      sqlite3_stmt* raw = stmt.raw();
      if (sqlite3_column_int64(raw, 11) != 0 && sqlite3_column_type(raw, 10) == SQLITE_TEXT) {
        r.owner = column_bytes(stmt, raw, 10);
        r.row = read_index_row(stmt, raw);
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

// BINARY order of trade_name, then rowid.
bool by_name(const Row* a, const Row* b) {
  if (a->name_class != b->name_class) return a->name_class < b->name_class;
  if (const int c = a->trade_name().compare(b->trade_name()); c != 0) return c < 0;
  return a->rowid < b->rowid;
}

// Files the slots added since into `order`: a few one by one, many (or the first build) by sorting
// every live slot again.
void ensure_order(TenantIndex& t) {
  if (t.unordered.empty()) return;
  auto before = [&t](std::uint32_t a, std::uint32_t b) { return by_name(&t.rows[a], &t.rows[b]); };
  if (t.order.empty() || t.unordered.size() > 64) {
    std::vector<std::uint32_t> all;
    all.reserve(t.live);
    for (const auto slot : t.order)
      if (t.alive[slot]) all.push_back(slot);
    for (const auto slot : t.unordered)
      if (t.alive[slot]) all.push_back(slot);
    std::sort(all.begin(), all.end(), before);
    t.order = std::move(all);
  } else {
    for (const auto slot : t.unordered) {
      if (!t.alive[slot]) continue;
      t.order.insert(std::upper_bound(t.order.begin(), t.order.end(), slot, before), slot);
    }
  }
  t.unordered.clear();
}

Result<std::unique_ptr<TenantIndex>> build_tenant(db::Connection& conn, const std::string& tenant) {
  auto t = std::make_unique<TenantIndex>();
  t->foreign = TRY(db::RowChanges::foreign_writes(conn));
  // Room for every row once, instead of growing through copies of all that was read.
  const auto count = TRY(db::query_one<std::int64_t>(
      conn, "SELECT count(*) FROM products WHERE tenant_id = ?1 AND deleted_at IS NULL", tenant));
  const auto expected = static_cast<std::size_t>(std::max<std::int64_t>(count, 0));
  t->rows.reserve(expected);
  t->alive.reserve(expected);
  t->unordered.reserve(expected);
  t->places.reserve(expected);
  auto stmt =
      TRY(db::prepare_bound(conn, std::string{kIndexColumns} + "WHERE tenant_id = ?1 AND deleted_at IS NULL", tenant));
  sqlite3_stmt* raw = stmt.raw();
  while (TRY(stmt.step())) add_row(*t, read_index_row(stmt, raw));
  t->postings.fit();
  t->grams = {};
  ensure_order(*t);
  return t;
}

// ---- the index of a file ------------------------------------------------------------------------------

// The shared hold of the index: searches and their answers share it, changes to the entries take it
// whole. A waiting change goes before new searches (so a stream of searches cannot keep it out), except
// for a thread that already shares it, which would otherwise wait for itself.
thread_local int t_shared = 0;

class EntriesLock {
 public:
  void lock_shared() {
    std::unique_lock lock{mu_};
    cv_.wait(lock, [&] { return !whole_ && (waiting_ == 0 || t_shared > 0); });
    ++sharing_;
    ++t_shared;
  }
  void unlock_shared() {
    --t_shared;
    std::lock_guard lock{mu_};
    if (--sharing_ == 0) cv_.notify_all();
  }
  void lock() {
    std::unique_lock lock{mu_};
    ++waiting_;
    cv_.wait(lock, [&] { return !whole_ && sharing_ == 0; });
    --waiting_;
    whole_ = true;
  }
  bool try_lock() {
    std::lock_guard lock{mu_};
    if (whole_ || sharing_ > 0) return false;
    whole_ = true;
    return true;
  }
  void unlock() {
    std::lock_guard lock{mu_};
    whole_ = false;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int sharing_ = 0;
  int waiting_ = 0;
  bool whole_ = false;
};

struct BackgroundBuild {
  std::string tenant;
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
  std::thread thread;
};

struct FileIndex {
  explicit FileIndex(std::shared_ptr<db::RowChanges> c) : changes(std::move(c)), consumed(changes->commits()) {}
  ~FileIndex() {
    std::unique_ptr<BackgroundBuild> b;
    {
      std::lock_guard lock{marks};
      b = std::move(background);
    }
    if (b) {
      b->stop = true;  // a running build stops at its next progress check
      if (b->thread.joinable()) b->thread.join();
    }
  }

  std::shared_ptr<db::RowChanges> changes;
  EntriesLock entries;
  std::unordered_map<std::string, std::unique_ptr<TenantIndex>> tenants;  // under entries

  std::mutex marks;  // the rest; taken after `entries` when both are
  std::unordered_set<std::int64_t> dirty;
  std::uint64_t consumed = 0;    // the commit count `dirty` is marked up to
  std::uint64_t valid_from = 0;  // a tenant's index built before this count is void
  // The product writes of other programs that every valid tenant's index holds; -1 when none is valid.
  std::int64_t foreign = -1;
  std::unordered_set<std::string> building;
  std::unique_ptr<BackgroundBuild> background;
};

// Marks dirty the rows of the commits counted since the last look (under f.marks). When the record no
// longer reaches back that far, or too many are dirty, every tenant's index is void from now on.
void pull_marks(FileIndex& f) {
  std::vector<std::int64_t> rows;
  std::uint64_t upto = 0;
  const bool reached = f.changes->logged_since(f.consumed, rows, upto);
  f.dirty.insert(rows.begin(), rows.end());
  if (!reached || f.dirty.size() > kMaxDirty) {
    f.dirty.clear();
    f.valid_from = upto;
    f.foreign = -1;
  }
  f.consumed = upto;
}

// The tenant's index when it is there and not void (under f.entries and f.marks).
TenantIndex* valid_index(FileIndex& f, const std::string& tenant) {
  const auto it = f.tenants.find(tenant);
  return it != f.tenants.end() && it->second->built_at >= f.valid_from ? it->second.get() : nullptr;
}

// Puts a tenant's index built on a snapshot taken after commit count `built_at` in place, its rows changed since
// marked dirty; dropped when void, when those rows cannot be named, or when the kept ones hold later writes of
// another program. Kept ones that miss some of this one's are dropped instead. Takes the exclusive hold.
void install(FileIndex& f, const std::string& tenant, std::unique_ptr<TenantIndex> t) {
  std::lock_guard whole{f.entries};
  std::lock_guard lock{f.marks};
  pull_marks(f);
  std::vector<std::int64_t> since;
  if (t->built_at < f.valid_from || t->foreign < f.foreign || !f.changes->changed_since(t->built_at, since)) return;
  std::erase_if(f.tenants,
                [&](const auto& e) { return e.second->built_at < f.valid_from || e.second->foreign != t->foreign; });
  f.foreign = t->foreign;
  f.dirty.insert(since.begin(), since.end());
  f.tenants[tenant] = std::move(t);
}

// Writes dirty rows back into the index from this view (the writer outside a transaction, or a read
// transaction whose snapshot started after commit count `before`, holding `foreign` writes of other
// programs), for those whose last change it surely holds. Skipped when the exclusive hold is not free
// at once, unless many rows wait, and when the index holds other programs' writes this view does not.
Result<void> write_back(db::Connection& conn, FileIndex& f, std::uint64_t before, std::int64_t foreign) {
  std::vector<std::int64_t> rowids;
  {
    std::lock_guard lock{f.marks};
    pull_marks(f);
    if (f.dirty.empty() || foreign != f.foreign) return {};
    rowids.assign(f.dirty.begin(), f.dirty.end());
  }
  std::vector<std::int64_t> newer;
  if (!f.changes->changed_since(before, newer)) return {};
  std::sort(newer.begin(), newer.end());
  std::erase_if(rowids, [&](std::int64_t r) { return std::binary_search(newer.begin(), newer.end(), r); });
  if (rowids.empty()) return {};
  std::sort(rowids.begin(), rowids.end());
  // The writer outside a transaction reads in one of its own, whose other programs' writes must be
  // the view's; a read transaction's are.
  const bool own_snapshot = !conn.in_transaction();
  auto read = TRY(db::in_one_snapshot(conn, [&]() -> Result<std::vector<ReadRow>> {
    if (own_snapshot && TRY(db::RowChanges::foreign_writes(conn)) != foreign) return std::vector<ReadRow>{};
    return read_rows(conn, rowids);
  }));
  if (rowids.size() >= kWaitToWriteBack)
    f.entries.lock();
  else if (!f.entries.try_lock())
    return {};
  std::lock_guard whole{f.entries, std::adopt_lock};
  std::lock_guard lock{f.marks};
  pull_marks(f);
  newer.clear();
  if (foreign != f.foreign || !f.changes->changed_since(before, newer)) return {};
  std::sort(newer.begin(), newer.end());
  for (ReadRow& r : read) {
    const auto rowid = r.row.rowid;
    if (!f.dirty.contains(rowid) || std::binary_search(newer.begin(), newer.end(), rowid)) continue;
    for (auto& [name, t] : f.tenants) kill(*t, rowid);
    f.dirty.erase(rowid);
    if (!r.owner) continue;
    const auto t = f.tenants.find(*r.owner);
    if (t == f.tenants.end()) continue;
    add_row(*t->second, std::move(r.row));
  }
  for (auto& [name, t] : f.tenants) ensure_order(*t);  // a compaction may have refiled any
  return {};
}

// ---- per connection state ---------------------------------------------------------------------------

struct ConnState {
  std::shared_ptr<FileIndex> file;
  bool writer = false;
};

std::mutex g_states_mutex;
std::unordered_map<sqlite3*, ConnState*> g_states;
std::map<const db::RowChanges*, std::weak_ptr<FileIndex>> g_files;  // one index per file

// Runs when the connection closes.
void forget_state(void* arg) {
  auto* st = static_cast<ConnState*>(arg);
  {
    std::lock_guard lock{g_states_mutex};
    for (auto it = g_states.begin(); it != g_states.end(); ++it)
      if (it->second == st) {
        g_states.erase(it);
        break;
      }
  }
  delete st;  // the file's index goes with its last connection
}

void unused_function(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_null(ctx); }

// The connection's state, made on first use; null when no writer of its file is watched.
ConnState* state_of(db::Connection& conn) {
  sqlite3* raw = conn.raw();
  {
    std::lock_guard lock{g_states_mutex};
    if (const auto it = g_states.find(raw); it != g_states.end()) return it->second;
  }
  bool writer = false;
  auto changes = db::RowChanges::of(raw, &writer);
  if (!changes) return nullptr;
  auto* st = new ConnState{};
  st->writer = writer;
  {
    std::lock_guard lock{g_states_mutex};
    auto& slot = g_files[changes.get()];
    st->file = slot.lock();
    if (!st->file) {
      st->file = std::make_shared<FileIndex>(changes);
      slot = st->file;
    }
    std::erase_if(g_files, [](const auto& e) { return e.second.expired(); });
  }
  // A function's destructor runs when the connection closes, which ties the state's life to it.
  const int rc = sqlite3_create_function_v2(raw, "vz_product_search_index", 0, SQLITE_UTF8, st, unused_function,
                                            nullptr, nullptr, forget_state);
  if (rc != SQLITE_OK) return nullptr;  // the destructor has freed st
  std::lock_guard lock{g_states_mutex};
  g_states[raw] = st;
  return st;
}

// ---- a search's view --------------------------------------------------------------------------------

// What one search reads: the tenant's index under the shared hold, and the rows it read itself.
struct View {
  explicit View(std::shared_ptr<FileIndex> f) : file(std::move(f)) { file->entries.lock_shared(); }
  ~View() { file->entries.unlock_shared(); }
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  std::shared_ptr<FileIndex> file;
  TenantIndex* index = nullptr;
  std::vector<std::int64_t> recheck;  // ascending: rows whose entries are not taken
  std::vector<Row> rows;              // those of them that are the tenant's live products here

  bool taken(std::int64_t rowid) const {
    return recheck.empty() || !std::binary_search(recheck.begin(), recheck.end(), rowid);
  }
};

// Starts the read transaction's snapshot, for a command whose first read is the search.
Result<bool> start_snapshot(db::Connection& conn) {
  TRY(db::has_row(conn, "SELECT 1 FROM products LIMIT 1"));
  return sqlite3_txn_state(conn.raw(), "main") == SQLITE_TXN_READ;
}

void build_in_background(FileIndex* f, BackgroundBuild* b, std::string path) {
  while (g_hold_builds && !b->stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!b->stop) {
    if (auto conn = db::Connection::open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX)) {
      sqlite3_busy_timeout(conn->raw(), 5000);
      sqlite3_progress_handler(
          conn->raw(), 1000, [](void* stop) { return static_cast<std::atomic<bool>*>(stop)->load() ? 1 : 0; },
          &b->stop);
      const std::uint64_t before = f->changes->commits();
      auto built = db::in_one_snapshot(*conn, [&] { return build_tenant(*conn, b->tenant); });
      if (built && !b->stop) {
        (*built)->built_at = before;
        install(*f, b->tenant, std::move(*built));
      }
    }
  }
  std::lock_guard lock{f->marks};
  f->building.erase(b->tenant);
  b->done = true;
}

// The view of the tenant's index for a search on this connection, or null when the index cannot
// answer it exactly (find_products says when).
Result<std::shared_ptr<View>> open_view(db::Connection& conn, const std::string& tenant) {
  ConnState* st = state_of(conn);
  if (!st) return nullptr;
  FileIndex& f = *st->file;
  sqlite3* raw = conn.raw();
  const bool in_tx = !sqlite3_get_autocommit(raw);
  if (st->writer) {
    if (!in_tx) f.changes->settle(raw);
  } else if (!in_tx || sqlite3_txn_state(raw, "main") != SQLITE_TXN_NONE) {
    return nullptr;
  }
  // Every commit counted by now is in the snapshot; later ones may be too, and are read again.
  const std::uint64_t before = f.changes->commits();
  if (!st->writer && !TRY(start_snapshot(conn))) return nullptr;
  // Another program's product writes never reach the hooks: an index that misses some of this
  // snapshot's is built again, one that holds later ones answers nothing here.
  const auto foreign = db::RowChanges::foreign_writes(conn);
  if (!foreign) return nullptr;
  // The writer inside a transaction sees its own changes, which the index must never take in.
  const bool may_change = !(st->writer && in_tx);
  sqlite3* own = st->writer && in_tx ? raw : nullptr;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (may_change && t_shared == 0) TRY(write_back(conn, f, before, *foreign));
    auto view = std::make_shared<View>(st->file);
    bool build_here = false;
    {
      std::lock_guard lock{f.marks};
      pull_marks(f);
      if (*foreign < f.foreign || !f.changes->changed_since(before, view->recheck, own)) return nullptr;
      view->recheck.insert(view->recheck.end(), f.dirty.begin(), f.dirty.end());
      view->index = *foreign == f.foreign ? valid_index(f, tenant) : nullptr;
      // Not while this thread shares the index elsewhere: putting a tenant's index in place needs it whole.
      build_here = !view->index && may_change && t_shared == 1 && !f.building.contains(tenant);
      if (build_here) f.building.insert(tenant);
    }
    if (view->index) {
      auto& r = view->recheck;
      std::sort(r.begin(), r.end());
      r.erase(std::unique(r.begin(), r.end()), r.end());
      for (ReadRow& row : TRY(read_rows(conn, r)))
        if (row.owner == tenant) view->rows.push_back(std::move(row.row));
      return view;
    }
    view.reset();
    // Built by this search on its own snapshot, while the others answer through the statement.
    if (!build_here) return nullptr;
    // The writer outside a transaction builds in one, so the other programs' writes counted first
    // are those of the rows it reads.
    auto built = db::in_one_snapshot(conn, [&] { return build_tenant(conn, tenant); });
    if (built) {
      (*built)->built_at = before;
      install(f, tenant, std::move(*built));
    }
    {
      std::lock_guard lock{f.marks};
      f.building.erase(tenant);
    }
    if (!built) return std::unexpected(std::move(built.error()));
  }
  return nullptr;
}

// The trigram keys every match must contain in some field: those of the pattern's literal runs.
std::vector<std::uint32_t> pattern_trigrams(std::string_view pattern) {
  std::vector<std::uint32_t> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= pattern.size(); ++i) {
    if (i < pattern.size() && pattern[i] != '%' && pattern[i] != '_') continue;
    const auto* b = reinterpret_cast<const unsigned char*>(pattern.data());
    for (std::size_t k = start; k + 3 <= i; ++k) out.push_back(trigram(b + k));
    start = i + 1;
  }
  return out;
}

}  // namespace

void build_product_index_soon(db::Connection& conn, const std::string& tenant_id) {
  ConnState* st = state_of(conn);
  if (!st || conn.in_transaction()) return;
  const char* file = sqlite3_db_filename(conn.raw(), "main");
  if (!file || !*file) return;  // a memory database has no second connection: the first search builds
  FileIndex& f = *st->file;
  std::unique_ptr<BackgroundBuild> finished;
  {
    std::lock_guard lock{f.marks};
    if (f.background && !f.background->done) return;
    if (f.building.contains(tenant_id)) return;
    finished = std::move(f.background);
  }
  if (finished && finished->thread.joinable()) finished->thread.join();
  {
    const View shared(st->file);
    std::lock_guard lock{f.marks};
    pull_marks(f);
    if (valid_index(f, tenant_id) || f.building.contains(tenant_id) || f.background) return;
    auto b = std::make_unique<BackgroundBuild>();
    b->tenant = tenant_id;
    try {
      b->thread = std::thread(build_in_background, &f, b.get(), std::string{file});
    } catch (const std::system_error&) {
      return;  // no thread: the first search builds
    }
    f.building.insert(tenant_id);
    f.background = std::move(b);
  }
}

bool product_index_building(db::Connection& conn) {
  ConnState* st = state_of(conn);
  if (!st) return false;
  std::lock_guard lock{st->file->marks};
  return st->file->background && !st->file->background->done;
}

void forget_product_index(db::Connection& conn) {
  if (auto changes = db::RowChanges::of(conn.raw())) changes->forget_all();
}

void hold_product_index_builds_for_tests(bool hold) { g_hold_builds = hold; }

bool sqlite_like(std::string_view pattern, std::string_view value) {
  const std::string p{pattern}, v{value};  // NUL-terminated, as the engine reads them
  return like_compare(reinterpret_cast<const unsigned char*>(p.c_str()),
                      reinterpret_cast<const unsigned char*>(v.c_str())) == Like::kMatch;
}

Result<std::optional<ProductHits>> find_products(db::Connection& conn, const ProductQuery& q) {
  using Answer = std::optional<ProductHits>;
  std::string pattern;
  if (q.text) {
    pattern = "%" + *q.text + "%";
    // Past the limit the engine's LIKE fails; only the plain statement can say so as it does.
    if (static_cast<std::int64_t>(pattern.size()) > sqlite3_limit(conn.raw(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1))
      return Answer{};
    // The engine stops reading the pattern at a NUL.
    pattern.resize(std::strlen(pattern.c_str()));
  }
  const auto view = TRY(open_view(conn, q.tenant_id));
  if (!view) return Answer{};
  const View& v = *view;
  TenantIndex* t = v.index;
  const auto slots = static_cast<std::uint32_t>(t->rows.size());

  auto wanted_row = [&](const Row& r) {
    if (q.category && r.category != q.category) return false;
    if (q.is_active && r.is_active != std::int64_t{*q.is_active ? 1 : 0}) return false;
    return true;
  };
  auto wanted = [&](std::uint32_t slot) { return wanted_row(t->rows[slot]); };
  // Stored texts end with a NUL, and the engine stops at the first one, as like_compare does.
  const auto* pat = reinterpret_cast<const unsigned char*>(pattern.c_str());
  auto text_matches = [&](const Row& r) {
    for (int f = 0; f < kFieldCount; ++f)
      if ((q.fields & (1u << f)) && r.has(f) &&
          like_compare(pat, reinterpret_cast<const unsigned char*>(r.field(f).data())) == Like::kMatch)
        return true;
    return false;
  };

  // Rows that can match the text: the shortest posting list of the pattern's trigrams plus the rows
  // checked on every search; every row when the pattern has no trigram.
  const std::vector<std::uint32_t>* candidates = nullptr;
  bool none = false;
  if (q.text && byte_exact(pattern)) {
    for (const auto g : pattern_trigrams(pattern)) {
      const auto* list = t->postings.find(g);
      if (!list) {
        none = true;
        break;
      }
      if (!candidates || list->size() < candidates->size()) candidates = list;
    }
  }

  std::vector<char> hit(slots, 0);  // 1: a barcode hit; 2: taken into a direct check's answer
  std::vector<std::uint32_t> barcode_hits;
  std::vector<char> own_barcode(v.rows.size(), 0);  // the rows this search read, by barcode
  if (q.barcode_equals) {
    auto stmt = TRY(db::prepare_bound(
        conn, "SELECT rowid FROM products WHERE barcode = ?1 AND tenant_id = ?2 AND deleted_at IS NULL",
        *q.barcode_equals, q.tenant_id));
    while (TRY(stmt.step())) {
      const auto rowid = TRY(stmt.i64(0));
      if (!v.taken(rowid)) {
        for (std::size_t k = 0; k < v.rows.size(); ++k)
          if (v.rows[k].rowid == rowid) own_barcode[k] = 1;
        continue;
      }
      const auto place = t->places.find(rowid);
      if (place == t->places.end()) continue;
      if (wanted(place->second)) {
        hit[place->second] = 1;
        barcode_hits.push_back(place->second);
      }
    }
  }
  const bool any_text = !q.text && !q.barcode_equals;
  auto matches = [&](std::uint32_t slot) {
    if (!t->alive[slot] || !v.taken(t->rows[slot].rowid)) return false;
    if (hit[slot]) return true;
    if (any_text) return wanted(slot);
    return q.text && wanted(slot) && text_matches(t->rows[slot]);
  };
  std::vector<const Row*> rows;
  // The rows this search read for itself stand beside the index's and sort with them.
  for (std::size_t k = 0; k < v.rows.size(); ++k) {
    const Row& r = v.rows[k];
    if (!wanted_row(r)) continue;
    if (own_barcode[k] || any_text || (q.text && text_matches(r))) rows.push_back(&r);
  }
  const std::size_t own_hits = rows.size();

  // With a limit and many rows to look at, walking the rows in answer order stops at the limit;
  // checking a short candidate list and sorting its hits costs less than that walk.
  const std::size_t to_check = !q.text || none ? (any_text ? slots : t->odd.size())
                               : candidates    ? candidates->size() + t->odd.size()
                                               : slots;
  if (q.limit && to_check > 4 * q.limit + 256) {
    std::vector<char> maybe;  // a row outside the candidates can still be a barcode hit
    if (q.text && (candidates || none)) {
      maybe.assign(slots, 0);
      if (candidates)
        for (const auto slot : *candidates) maybe[slot] = 1;
      for (const auto slot : t->odd) maybe[slot] = 1;
    }
    std::size_t found = 0;
    for (const auto slot : t->order) {
      if (!maybe.empty() && !maybe[slot] && !hit[slot]) continue;
      if (!matches(slot)) continue;
      rows.push_back(&t->rows[slot]);
      if (++found == q.limit) break;
    }
  } else {
    auto take = [&](std::uint32_t slot) {
      if (hit[slot] != 2 && matches(slot)) {
        hit[slot] = 2;  // taken: a slot in both lists is listed once
        rows.push_back(&t->rows[slot]);
      }
    };
    if ((q.text && !none && !candidates) || any_text) {
      for (std::uint32_t slot = 0; slot < slots; ++slot) take(slot);
    } else {
      if (candidates)
        for (const auto slot : *candidates) take(slot);
      if (q.text)
        for (const auto slot : t->odd) take(slot);
      for (const auto slot : barcode_hits) take(slot);
    }
  }
  // The walk in answer order needs no sort unless rows of this search's own stand among its hits.
  const bool walked_in_order = q.limit && to_check > 4 * q.limit + 256 && own_hits == 0;
  if (q.limit && q.limit < rows.size()) {
    std::partial_sort(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(q.limit), rows.end(), by_name);
    rows.resize(q.limit);
  } else if (!walked_in_order && (q.ordered || q.limit)) {
    std::sort(rows.begin(), rows.end(), by_name);
  }
  ProductHits out;
  out.hits.reserve(rows.size());
  // Entries are shared, caches included: the hold keeps them in place while the hits live.
  for (const Row* r : rows) out.hits.push_back({r->rowid, r->id, const_cast<ProductHitCache*>(&r->cache)});
  out.hold = view;
  return Answer{std::move(out)};
}

Result<std::optional<std::vector<std::string>>> product_categories(db::Connection& conn, std::string_view tenant_id) {
  using Answer = std::optional<std::vector<std::string>>;
  const auto view = TRY(open_view(conn, std::string{tenant_id}));
  if (!view) return Answer{};
  const TenantIndex& t = *view->index;
  auto counts = t.categories;
  // The rows this search read stand in for their entries.
  for (const auto rowid : view->recheck) {
    const auto place = t.places.find(rowid);
    if (place == t.places.end() || !t.alive[place->second]) continue;
    const auto& c = t.rows[place->second].category;
    if (!listed_category(c)) continue;
    if (const auto it = counts.find(*c); it != counts.end() && --it->second == 0) counts.erase(it);
  }
  for (const Row& r : view->rows)
    if (listed_category(r.category)) ++counts[*r.category];
  std::vector<std::string> out;
  out.reserve(counts.size());
  for (const auto& [name, count] : counts) out.push_back(name);
  return Answer{std::move(out)};
}

}  // namespace vz::cmd
