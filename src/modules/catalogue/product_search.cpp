// The product search index: per tenant, the searchable columns of every live product, a posting list
// of the byte trigrams (ASCII letters folded) that occur in them, and the category counts.
//
// A search takes the trigrams of the literal runs of its pattern, walks the shortest posting list
// and checks each candidate with the LIKE predicate itself, so the trigrams only narrow the rows and
// never decide a match. Rows whose text is not valid UTF-8 (or holds a NUL) are checked on every
// search: SQLite compares such text by decoded characters, not by bytes.
#include "modules/catalogue/product_search.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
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

namespace vz::cmd {
namespace {

constexpr int kFieldCount = 6;
// Column order of the index reads: the field bits in order.
constexpr std::string_view kIndexColumns =
    "SELECT rowid, id, is_active, category, trade_name, trade_name_ar, barcode, generic_name, manufacturer, "
    "active_ingredient, tenant_id, deleted_at IS NULL FROM products ";
constexpr std::string_view kFieldSql[kFieldCount] = {"p.trade_name",   "p.trade_name_ar", "p.barcode",
                                                     "p.generic_name", "p.manufacturer",  "p.active_ingredient"};
// More changed rows than this between two searches: building again is cheaper than reading each.
constexpr std::size_t kMaxDirty = 20000;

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
struct Row {
  std::int64_t rowid = 0;
  std::string id;
  std::optional<std::int64_t> is_active;  // only an INTEGER ever equals the bound 0 or 1
  std::optional<std::string> category;    // only TEXT ever equals the bound category
  int name_class = 0;                     // trade_name's storage class, which BINARY orders first
  std::string trade_name;
  std::array<std::optional<std::string>, kFieldCount> fields;
  bool odd = false;  // some field is not valid UTF-8 or holds a NUL
  ProductHitCache cache;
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

struct TenantIndex {
  std::vector<Row> rows;  // by slot; a changed row gets a new slot and its old one dies
  std::vector<char> alive;
  std::size_t live = 0;
  Postings postings;
  std::vector<std::uint32_t> odd;                  // ascending slots
  std::map<std::string, std::int64_t> categories;  // listed text -> live rows
  // Slots in answer order (by_name), dead ones skipped by readers; slots added since are in
  // `unordered` until the next ordered read files them.
  std::vector<std::uint32_t> order;
  std::vector<std::uint32_t> unordered;
  std::vector<std::uint32_t> grams;  // add_row's scratch, kept so a build allocates it once
};

struct Place {
  TenantIndex* tenant;
  std::uint32_t slot;
};

struct PendingBuild;

struct ConnState {
  std::unordered_map<std::string, std::unique_ptr<TenantIndex>> tenants;
  std::unordered_map<std::int64_t, Place> places;
  std::unordered_set<std::int64_t> dirty;
  bool all_dirty = false;
  std::int64_t data_version = -1;
  std::unique_ptr<PendingBuild> pending;  // a tenant's index being built on a connection of its own
};

// A tenant's index built on a read-only connection of its own while this one goes on answering. The
// rows this connection changes meanwhile are noted and read again when the index is taken over;
// anything that makes the whole index suspect (another connection's commit, a lost hook, too many
// changes) makes the build stale, and it is dropped.
struct PendingBuild {
  std::string tenant;
  std::unordered_set<std::int64_t> changed;  // touched only on the connection's own thread
  bool stale = false;                        // likewise
  std::atomic<bool> stop{false};
  std::mutex mu;
  bool done = false;                 // under mu
  std::unique_ptr<ConnState> built;  // under mu: the tenant's index and places; null when it failed
  std::thread thread;

  ~PendingBuild() {
    stop = true;  // a running build stops at its next progress check
    if (thread.joinable()) thread.join();
  }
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

void add_row(TenantIndex& t, ConnState& st, Row row) {
  const auto slot = static_cast<std::uint32_t>(t.rows.size());
  std::vector<std::uint32_t>& grams = t.grams;
  grams.clear();
  for (const auto& f : row.fields) {
    if (!f) continue;
    if (!byte_exact(*f)) row.odd = true;
    const auto* b = reinterpret_cast<const unsigned char*>(f->data());
    for (std::size_t i = 0; i + 3 <= f->size(); ++i) grams.push_back(trigram(b + i));
  }
  std::sort(grams.begin(), grams.end());
  grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
  for (auto g : grams) t.postings.at(g).push_back(slot);
  if (row.odd) t.odd.push_back(slot);
  if (listed_category(row.category)) ++t.categories[*row.category];
  st.places[row.rowid] = {&t, slot};
  t.rows.push_back(std::move(row));
  t.alive.push_back(1);
  t.unordered.push_back(slot);
  ++t.live;
}

// Rebuilds the postings from the live rows once dead slots outnumber them.
void compact(TenantIndex& t, ConnState& st) {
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
  for (auto& r : rows) add_row(t, st, std::move(r));
}

void kill(ConnState& st, std::int64_t rowid) {
  const auto it = st.places.find(rowid);
  if (it == st.places.end()) return;
  TenantIndex& t = *it->second.tenant;
  const auto slot = it->second.slot;
  st.places.erase(it);
  if (!t.alive[slot]) return;
  t.alive[slot] = 0;
  --t.live;
  t.rows[slot].cache = {};  // a dead row's bytes are never read again
  const auto& c = t.rows[slot].category;
  if (listed_category(c)) {
    const auto ct = t.categories.find(*c);
    if (ct != t.categories.end() && --ct->second == 0) t.categories.erase(ct);
  }
  if (t.rows.size() > 1024 && t.rows.size() > 2 * t.live) compact(t, st);
}

std::optional<std::string> column_bytes(const db::Statement& s, sqlite3_stmt* raw, int col) {
  if (s.is_null(col)) return std::nullopt;
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(raw, col));
  return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(raw, col)));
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
  r.trade_name = column_bytes(s, raw, 4).value_or("");
  // trade_name is both the sort key and field 0.
  for (int f = 0; f < kFieldCount; ++f) r.fields[f] = column_bytes(s, raw, 4 + f);
  return r;
}

Result<void> build_tenant(db::Connection& conn, ConnState& st, const std::string& tenant) {
  auto t = std::make_unique<TenantIndex>();
  // Room for every row once, instead of growing through copies of all that was read.
  const auto count = TRY(db::query_one<std::int64_t>(
      conn, "SELECT count(*) FROM products WHERE tenant_id = ?1 AND deleted_at IS NULL", tenant));
  const auto expected = static_cast<std::size_t>(std::max<std::int64_t>(count, 0));
  t->rows.reserve(expected);
  t->alive.reserve(expected);
  t->unordered.reserve(expected);
  st.places.reserve(st.places.size() + expected);
  auto stmt =
      TRY(db::prepare_bound(conn, std::string{kIndexColumns} + "WHERE tenant_id = ?1 AND deleted_at IS NULL", tenant));
  sqlite3_stmt* raw = stmt.raw();
  while (TRY(stmt.step())) add_row(*t, st, read_index_row(stmt, raw));
  st.tenants[tenant] = std::move(t);
  return {};
}

// ---- per connection state ---------------------------------------------------------------------------

std::mutex g_states_mutex;
std::unordered_map<sqlite3*, ConnState*> g_states;

void on_change(void* arg, int, const char* db_name, const char* table, sqlite3_int64 rowid) {
  if (std::strcmp(table, "products") != 0 || std::strcmp(db_name, "main") != 0) return;
  auto* st = static_cast<ConnState*>(arg);
  if (PendingBuild* p = st->pending.get(); p && !p->stale) {
    if (p->changed.size() >= kMaxDirty)
      p->stale = true;
    else
      p->changed.insert(rowid);
  }
  if (st->all_dirty) return;
  if (st->dirty.size() >= kMaxDirty) {
    st->all_dirty = true;
    st->dirty.clear();
    return;
  }
  st->dirty.insert(rowid);
}

// Runs when the connection closes: the index goes with it.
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
  delete st;
}

void unused_function(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_null(ctx); }

// The connection's state, created with its hook on first use.
Result<ConnState*> state_of(db::Connection& conn) {
  sqlite3* raw = conn.raw();
  ConnState* st = nullptr;
  {
    std::lock_guard lock{g_states_mutex};
    const auto it = g_states.find(raw);
    if (it != g_states.end()) st = it->second;
  }
  if (!st) {
    st = new ConnState{};
    // A function's destructor runs when the connection closes, which ties the state's life to it.
    const int rc = sqlite3_create_function_v2(raw, "vz_product_search_index", 0, SQLITE_UTF8, st, unused_function,
                                              nullptr, nullptr, forget_state);
    if (rc != SQLITE_OK) return fail(db::db_error_text(raw, rc));  // the destructor has freed st
    std::lock_guard lock{g_states_mutex};
    g_states[raw] = st;
    st->all_dirty = true;
  }
  // Set again on every use: should anything else have taken the hook, changes may have been missed.
  if (sqlite3_update_hook(raw, on_change, st) != st) st->all_dirty = true;
  return st;
}

void drop_all(ConnState& st) {
  st.tenants.clear();
  st.places.clear();
  st.dirty.clear();
  st.all_dirty = false;
  if (st.pending) st.pending->stale = true;
}

// Reads the rows again (each marked changed) into the index of the tenant that now owns them.
template <class Rowids>
Result<void> read_again(db::Connection& conn, ConnState& st, const Rowids& rowids) {
  if (rowids.empty()) return {};
  auto stmt = TRY(conn.prepare(std::string{kIndexColumns} + "WHERE rowid = ?1"));
  for (const auto rowid : rowids) {
    kill(st, rowid);
    TRY(stmt.reset());
    TRY(stmt.bind(1, rowid));
    if (!TRY(stmt.step())) continue;
    sqlite3_stmt* raw = stmt.raw();
    if (sqlite3_column_int64(raw, 11) == 0 || sqlite3_column_type(raw, 10) != SQLITE_TEXT) continue;
    const auto owner = column_bytes(stmt, raw, 10).value_or("");
    const auto t = st.tenants.find(owner);
    if (t == st.tenants.end()) continue;
    add_row(*t->second, st, read_index_row(stmt, raw));
  }
  return {};
}

// Takes over the finished background build of the tenant, if it is still good. False while it runs.
Result<bool> take_over_build(db::Connection& conn, ConnState& st) {
  PendingBuild& p = *st.pending;
  std::unique_ptr<ConnState> built;
  {
    std::lock_guard lock{p.mu};
    if (!p.done) return false;
    built = std::move(p.built);
  }
  const bool stale = p.stale;
  std::vector<std::int64_t> changed(p.changed.begin(), p.changed.end());
  st.pending.reset();  // its thread has finished
  if (stale || !built || built->tenants.size() != 1) return true;
  auto& [tenant, index] = *built->tenants.begin();
  for (const auto& [rowid, place] : built->places) {
    // A row filed elsewhere already moved between tenants: it is read again below.
    if (st.places.contains(rowid)) {
      kill(st, rowid);
      changed.push_back(rowid);
    }
    st.places[rowid] = place;
  }
  st.tenants[tenant] = std::move(index);
  TRY(read_again(conn, st, changed));
  return true;
}

// Brings the index up to date with every change noted so far; false when it cannot be trusted now.
Result<bool> settle(db::Connection& conn, ConnState& st) {
  const bool in_tx = conn.in_transaction();
  // Another connection's commit changes data_version; its changes never reach our hook.
  const auto version = TRY(db::query_one<std::int64_t>(conn, "PRAGMA data_version"));
  if (version != st.data_version) {
    st.data_version = version;
    st.all_dirty = true;
  }
  // Inside a transaction every change since it began is marked (the hook was in place), and the
  // marks stay until it ends, so a rollback is read back too. A build there could see rows that a
  // rollback then undoes without a mark.
  if (st.all_dirty) {
    if (in_tx) return false;
    drop_all(st);
  }
  TRY(read_again(conn, st, st.dirty));
  if (!in_tx) st.dirty.clear();
  return true;
}

// Brings the index up to date for the tenant; null when it cannot be trusted for this answer, or
// while its first build runs in the background (the plain statement answers meanwhile).
Result<TenantIndex*> bring_up_to_date(db::Connection& conn, ConnState& st, const std::string& tenant) {
  if (!TRY(settle(conn, st))) return nullptr;
  const bool in_tx = conn.in_transaction();
  auto t = st.tenants.find(tenant);
  if (t == st.tenants.end()) {
    if (in_tx) return nullptr;
    if (st.pending && st.pending->tenant == tenant) {
      if (!TRY(take_over_build(conn, st))) return nullptr;
      t = st.tenants.find(tenant);
    }
  }
  if (t == st.tenants.end()) {
    TRY(build_tenant(conn, st, tenant));
    t = st.tenants.find(tenant);
  }
  return t->second.get();
}

void build_in_background(PendingBuild* p, std::string path) {
  std::unique_ptr<ConnState> built;
  while (g_hold_builds && !p->stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!p->stop) {
    if (auto conn = db::Connection::open(path, SQLITE_OPEN_READONLY)) {
      sqlite3_busy_timeout(conn->raw(), 5000);
      sqlite3_progress_handler(
          conn->raw(), 1000, [](void* stop) { return static_cast<std::atomic<bool>*>(stop)->load() ? 1 : 0; },
          &p->stop);
      auto st = std::make_unique<ConnState>();
      if (build_tenant(*conn, *st, p->tenant)) built = std::move(st);
    }
  }
  std::lock_guard lock{p->mu};
  p->built = std::move(built);
  p->done = true;
}

// A failure part way leaves rows half read: everything is read again at the next use.
Result<TenantIndex*> ready(db::Connection& conn, const std::string& tenant) {
  ConnState& st = *TRY(state_of(conn));
  auto t = bring_up_to_date(conn, st, tenant);
  if (!t) st.all_dirty = true;
  return t;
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

// BINARY order of trade_name, then rowid.
bool by_name(const Row* a, const Row* b) {
  if (a->name_class != b->name_class) return a->name_class < b->name_class;
  if (const int c = a->trade_name.compare(b->trade_name); c != 0) return c < 0;
  return a->rowid < b->rowid;
}

// Files the slots added since the last ordered read into `order`: a few one by one, many (or the
// first build) by sorting every live slot again.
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

}  // namespace

void build_product_index_soon(db::Connection& conn, const std::string& tenant_id) {
  auto state = state_of(conn);
  if (!state || conn.in_transaction()) return;
  ConnState& st = **state;
  const auto settled = settle(conn, st);
  if (!settled || !*settled) {
    st.all_dirty = true;  // as a failing search leaves it: everything is read again at the next use
    return;
  }
  if (st.pending || st.tenants.contains(tenant_id)) return;
  const char* file = sqlite3_db_filename(conn.raw(), "main");
  if (!file || !*file) return;  // a memory database has no second connection: the first search builds
  auto p = std::make_unique<PendingBuild>();
  p->tenant = tenant_id;
  try {
    p->thread = std::thread(build_in_background, p.get(), std::string{file});
  } catch (const std::system_error&) {
    return;  // no thread: the first search builds
  }
  st.pending = std::move(p);
}

bool product_index_building(db::Connection& conn) {
  ConnState* st = nullptr;
  {
    std::lock_guard lock{g_states_mutex};
    const auto it = g_states.find(conn.raw());
    if (it != g_states.end()) st = it->second;
  }
  if (!st || !st->pending) return false;
  std::lock_guard lock{st->pending->mu};
  return !st->pending->done;
}

void forget_product_index(db::Connection& conn) {
  std::lock_guard lock{g_states_mutex};
  if (const auto it = g_states.find(conn.raw()); it != g_states.end()) it->second->all_dirty = true;
}

void hold_product_index_builds_for_tests(bool hold) { g_hold_builds = hold; }

bool sqlite_like(std::string_view pattern, std::string_view value) {
  const std::string p{pattern}, v{value};  // NUL-terminated, as the engine reads them
  return like_compare(reinterpret_cast<const unsigned char*>(p.c_str()),
                      reinterpret_cast<const unsigned char*>(v.c_str())) == Like::kMatch;
}

Result<std::optional<std::vector<ProductHit>>> find_products(db::Connection& conn, const ProductQuery& q) {
  using Answer = std::optional<std::vector<ProductHit>>;
  std::string pattern;
  if (q.text) {
    pattern = "%" + *q.text + "%";
    // Past the limit the engine's LIKE fails; only the plain statement can say so as it does.
    if (static_cast<std::int64_t>(pattern.size()) > sqlite3_limit(conn.raw(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1))
      return Answer{};
    // The engine stops reading the pattern at a NUL.
    pattern.resize(std::strlen(pattern.c_str()));
  }
  TenantIndex* t = TRY(ready(conn, q.tenant_id));
  if (!t) return Answer{};
  const auto slots = static_cast<std::uint32_t>(t->rows.size());

  auto wanted = [&](std::uint32_t slot) {
    const Row& r = t->rows[slot];
    if (q.category && r.category != q.category) return false;
    if (q.is_active && r.is_active != std::int64_t{*q.is_active ? 1 : 0}) return false;
    return true;
  };
  // Stored texts end with a NUL, and the engine stops at the first one, as like_compare does.
  const auto* pat = reinterpret_cast<const unsigned char*>(pattern.c_str());
  auto text_matches = [&](const Row& r) {
    for (int f = 0; f < kFieldCount; ++f)
      if ((q.fields & (1u << f)) && r.fields[f] &&
          like_compare(pat, reinterpret_cast<const unsigned char*>(r.fields[f]->c_str())) == Like::kMatch)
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
  if (q.barcode_equals) {
    auto stmt = TRY(db::prepare_bound(
        conn, "SELECT rowid FROM products WHERE barcode = ?1 AND tenant_id = ?2 AND deleted_at IS NULL",
        *q.barcode_equals, q.tenant_id));
    ConnState& st = *TRY(state_of(conn));
    while (TRY(stmt.step())) {
      const auto place = st.places.find(TRY(stmt.i64(0)));
      if (place == st.places.end() || place->second.tenant != t) continue;
      if (wanted(place->second.slot)) {
        hit[place->second.slot] = 1;
        barcode_hits.push_back(place->second.slot);
      }
    }
  }
  const bool any_text = !q.text && !q.barcode_equals;
  auto matches = [&](std::uint32_t slot) {
    if (!t->alive[slot]) return false;
    if (hit[slot]) return true;
    if (any_text) return wanted(slot);
    return q.text && wanted(slot) && text_matches(t->rows[slot]);
  };

  std::vector<ProductHit> out;
  // With a limit and many rows to look at, walking the rows in answer order stops at the limit;
  // checking a short candidate list and sorting its hits costs less than that walk.
  const std::size_t to_check = !q.text || none ? (any_text ? slots : t->odd.size())
                               : candidates    ? candidates->size() + t->odd.size()
                                               : slots;
  if (q.limit && to_check > 4 * q.limit + 256) {
    ensure_order(*t);
    std::vector<char> maybe;  // a row outside the candidates can still be a barcode hit
    if (q.text && (candidates || none)) {
      maybe.assign(slots, 0);
      if (candidates)
        for (const auto slot : *candidates) maybe[slot] = 1;
      for (const auto slot : t->odd) maybe[slot] = 1;
    }
    for (const auto slot : t->order) {
      if (!maybe.empty() && !maybe[slot] && !hit[slot]) continue;
      if (!matches(slot)) continue;
      out.push_back({t->rows[slot].rowid, t->rows[slot].id, &t->rows[slot].cache});
      if (out.size() == q.limit) break;
    }
    return Answer{std::move(out)};
  }

  std::vector<Row*> rows;
  auto take = [&](std::uint32_t slot) {
    if (hit[slot] != 2 && matches(slot)) {
      hit[slot] = 2;  // taken: a slot in both lists is listed once
      rows.push_back(&t->rows[slot]);
    }
  };
  if (q.text && !none && !candidates) {
    for (std::uint32_t slot = 0; slot < slots; ++slot) take(slot);
  } else if (any_text) {
    for (std::uint32_t slot = 0; slot < slots; ++slot) take(slot);
  } else {
    if (candidates)
      for (const auto slot : *candidates) take(slot);
    if (q.text)
      for (const auto slot : t->odd) take(slot);
    for (const auto slot : barcode_hits) take(slot);
  }
  if (q.limit && q.limit < rows.size()) {
    std::partial_sort(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(q.limit), rows.end(), by_name);
    rows.resize(q.limit);
  } else if (q.ordered || q.limit) {
    std::sort(rows.begin(), rows.end(), by_name);
  }
  out.reserve(rows.size());
  for (Row* r : rows) out.push_back({r->rowid, r->id, &r->cache});
  return Answer{std::move(out)};
}

Result<std::optional<std::vector<std::string>>> product_categories(db::Connection& conn, std::string_view tenant_id) {
  using Answer = std::optional<std::vector<std::string>>;
  TenantIndex* t = TRY(ready(conn, std::string{tenant_id}));
  if (!t) return Answer{};
  std::vector<std::string> out;
  out.reserve(t->categories.size());
  for (const auto& [name, count] : t->categories) out.push_back(name);
  return Answer{std::move(out)};
}

}  // namespace vz::cmd
