// The out-of-line parts of the frame: the argument parser, the JSON writer and dump, the answer
// text and its memory, the column writer of streamed rows and the TypeScript description.
#include "frame/answer.h"
#include "frame/codec.h"
#include "frame/declarations.h"
#include "frame/json_writer.h"
#include "frame/rows.h"
#include "frame/ts.h"

#include <malloc.h>
#include <sqlite3.h>
#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/log.h"
#include "core/text.h"

namespace vz::cmd {
namespace {

// Past this many levels an argument text is refused while it is parsed, before the deep part is
// built: decoding, copying and writing JSON recurse once per level, and a few hundred thousand levels
// exhaust a thread's stack. The argument object itself is the first level.
constexpr std::size_t kMaxNesting = 256;

std::string too_deep_reason() { return "nesting deeper than " + std::to_string(kMaxNesting) + " levels"; }

// Builds ordered_json from SAX events, keeping a key sent twice twice (ordered_json's own insert would
// merge them). An object's members gather in a list of their own and move into the object when it
// closes: the object's vector holds const keys, which cannot be moved, so growing it member by member
// would copy every member already in it, deep values included.
class KeepAllKeys : public nlohmann::json_sax<Json> {
 public:
  explicit KeepAllKeys(Json& root) : root_(root) {}

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  // Whether the parse stopped at a container opened past kMaxNesting.
  bool too_deep() const { return too_deep_; }
  // After too_deep(): the top-level key whose value went too deep, or nullptr when the root is an array.
  const std::string* deep_key() const {
    if (!too_deep_ || !open_.front().node->is_object()) return nullptr;
    return &open_.front().members.back().first;
  }

 private:
  using Member = std::pair<std::string, Json>;
  static_assert(std::is_nothrow_move_constructible_v<Member>, "a growing member list must move, not copy");
  using Members = std::vector<std::pair<const std::string, Json>>;

  struct Open {
    Json* node = nullptr;
    std::vector<Member> members;  // an object's members until it closes
  };

  Json* place(Json&& v) {
    if (depth_ == 0) {
      root_ = std::move(v);
      return &root_;
    }
    // While a container is open nothing is added to its parent, so the pointers on the stack stay valid.
    Open& top = open_[depth_ - 1];
    if (top.node->is_array()) {
      auto& items = top.node->get_ref<Json::array_t&>();
      items.push_back(std::move(v));
      return &items.back();
    }
    top.members.emplace_back(std::move(key_), std::move(v));
    return &top.members.back().second;
  }
  bool put(Json&& v) {
    place(std::move(v));
    return true;
  }
  bool open(Json&& container) {
    if (depth_ == kMaxNesting) {
      too_deep_ = true;
      return false;
    }
    Json* node = place(std::move(container));
    if (depth_ == open_.size()) open_.emplace_back();
    open_[depth_++].node = node;
    return true;
  }
  bool close() {
    Open& top = open_[--depth_];
    if (top.node->is_object()) {
      // Reserved to size, so the object never grows (and copies); appended directly, so repeated keys stay.
      auto& members = static_cast<Members&>(top.node->get_ref<Json::object_t&>());
      members.reserve(top.members.size());
      for (auto& [k, v] : top.members) members.emplace_back(std::move(k), std::move(v));
      top.members.clear();  // keeps its capacity for the next object at this level
    }
    return true;
  }

  Json& root_;
  std::vector<Open> open_;  // open_[0, depth_) are the open containers, outermost first
  std::size_t depth_ = 0;
  std::string key_;
  bool too_deep_ = false;
};

// Whether j has a container more than limit levels down (j itself being the first), found with an
// explicit stack.
bool nested_deeper_than(const Json& j, std::size_t limit) {
  if (!j.is_structured()) return false;
  std::vector<std::pair<const Json*, std::size_t>> todo{{&j, 1}};
  while (!todo.empty()) {
    const auto [node, depth] = todo.back();
    todo.pop_back();
    if (depth > limit) return true;
    auto visit = [&](const Json& child) {
      if (child.is_structured()) todo.emplace_back(&child, depth + 1);
    };
    if (node->is_array())
      for (const auto& item : node->get_ref<const Json::array_t&>()) visit(item);
    else
      for (const auto& member : node->get_ref<const Json::object_t&>()) visit(member.second);
  }
  return false;
}

std::string dump_leaf(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The library's compact form, written with an explicit stack instead of one call per level.
std::string dump_with_stack(const Json& j) {
  struct Level {
    const Json* node;
    std::size_t next;
  };
  std::vector<Level> levels;
  std::string out;
  auto write = [&](const Json& v) {
    if (v.is_structured() && !v.empty()) {
      out += v.is_array() ? '[' : '{';
      levels.push_back({&v, 0});
    } else if (v.is_null()) {
      out += "null";  // the commonest leaves of a deep value, without a writer set up for each
    } else if (v.is_boolean()) {
      out += v.get<bool>() ? "true" : "false";
    } else {
      out += dump_leaf(v);  // numbers, texts, bytes, [] and {}
    }
  };
  write(j);
  while (!levels.empty()) {
    auto& [node, next] = levels.back();
    const bool array = node->is_array();
    if (next == node->size()) {
      out += array ? ']' : '}';
      levels.pop_back();
      continue;
    }
    if (next > 0) out += ',';
    const std::size_t i = next++;  // write() may grow levels, so node and next are not used after it
    if (array) {
      write(node->get_ref<const Json::array_t&>()[i]);
    } else {
      const auto& member = node->get_ref<const Json::object_t&>().begin()[i];
      out += dump_leaf(Json(member.first));
      out += ':';
      write(member.second);
    }
  }
  return out;
}

// The library's compact writer, appending to out.
void library_dump(std::string& out, const Json& j) {
  nlohmann::detail::serializer<Json> s(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                                       Json::error_handler_t::replace);
  s.dump(j, false, false, 0);
}

// The length of the well-formed UTF-8 sequence that starts at s[i] (its first byte at least 0x80), or
// 0 when it is not one: the byte ranges of Unicode's table of well-formed sequences, so overlong
// forms, surrogates and code points past U+10FFFF are refused, as the library's decoder refuses them.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const auto tail = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return k < s.size() && at(k) >= lo && at(k) <= hi;
  };
  const unsigned b = at(i);
  if (b >= 0xC2 && b <= 0xDF) return tail(i + 1) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    const unsigned lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
    return tail(i + 1, lo, hi) && tail(i + 2) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    const unsigned lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
    return tail(i + 1, lo, hi) && tail(i + 2) && tail(i + 3) ? 4 : 0;
  }
  return 0;
}

// Whether a byte below 0x80 is written as it is inside a JSON text.
constexpr std::array<bool, 128> kPlain = [] {
  std::array<bool, 128> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\';
  return t;
}();

// The first index from i whose byte needs a look: a control character, '"', '\\' or a byte of a
// multi-byte character. Eight bytes at a time: most texts are plain runs.
std::size_t skip_plain(std::string_view s, std::size_t i) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    const std::uint64_t quote = w ^ (kOnes * '"'), slash = w ^ (kOnes * '\\');
    // A byte's high bit is set where it is below 0x20, '"', '\\' or from 0x80 (a borrow only ever
    // runs on from a byte that is itself such a byte, so "any" is exact).
    const std::uint64_t look = ((w - kOnes * 0x20) & ~w) | ((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash) | w;
    if (look & kHigh) break;
  }
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80 || !kPlain[c]) break;
    ++i;
  }
  return i;
}

// Writes s as a JSON text; false, with out cut back to where it was, at the first invalid UTF-8.
bool write_text(std::string& out, std::string_view s) {
  std::size_t i = skip_plain(s, 0);
  if (i == s.size()) {  // nothing to escape or check: one copy
    const std::size_t at = out.size(), end = at + s.size() + 2;
    // The length is ours, not the one handed in: some library versions hand in the grown capacity.
    out.resize_and_overwrite(end, [&](char* p, std::size_t) {
      p[at] = '"';
      std::memcpy(p + at + 1, s.data(), s.size());
      p[end - 1] = '"';
      return end;
    });
    return true;
  }
  const std::size_t start = out.size();
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet copied
  for (; i < s.size(); i = skip_plain(s, i)) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.append(s.data() + run, i - run);
      switch (c) {
        case '"': out.append("\\\"", 2); break;
        case '\\': out.append("\\\\", 2); break;
        case '\b': out.append("\\b", 2); break;
        case '\f': out.append("\\f", 2); break;
        case '\n': out.append("\\n", 2); break;
        case '\r': out.append("\\r", 2); break;
        case '\t': out.append("\\t", 2); break;
        default: {
          static constexpr char kHex[] = "0123456789abcdef";
          const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
          out.append(esc, 6);
        }
      }
      run = ++i;
      continue;
    }
    const std::size_t n = utf8_sequence(s, i);
    if (n == 0) {
      out.resize(start);
      return false;
    }
    i += n;
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
  return true;
}

std::string format_float(double v) {
  // Shortest round-trip digits in plain notation, with a decimal point always shown: 5.0, 12.5.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string s(buf, res.ptr);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

}  // namespace

Result<Json> parse_arguments(std::string_view text, std::string_view command) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return Json::object();
  Json root;
  KeepAllKeys handler(root);
  const bool ok = Json::sax_parse(text.begin(), text.end(), &handler, nlohmann::detail::input_format_t::json, true);
  if (handler.too_deep()) {
    if (const std::string* key = handler.deep_key()) return fail(invalid_args(*key, command, too_deep_reason()));
    return fail("invalid args: " + too_deep_reason());  // worded like kNotJsonObject: no key to name
  }
  if (!ok || !root.is_object()) return fail(std::string{kNotJsonObject});
  return root;
}

const Json* find_last(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto& members = object.get_ref<const Json::object_t&>();
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (it->first == key) return &it->second;
  return nullptr;
}

std::string describe_found(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string{"boolean `"} + (j.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(j.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(j.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + format_float(j.get<double>()) + "`";
    case Json::value_t::string: return "string " + dump(j);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "bytes";
  }
}

std::string invalid_type(const Json& found, std::string_view expected) {
  return "invalid type: " + describe_found(found) + ", expected " + std::string{expected};
}

Result<std::int64_t> Codec<std::int64_t>::decode(const Json& j) {
  if (j.is_number_integer() && !j.is_number_unsigned()) return j.get<std::int64_t>();
  if (j.is_number_unsigned()) {
    const auto u = j.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return fail("invalid value: integer `" + std::to_string(u) + "`, expected i64");
    return static_cast<std::int64_t>(u);
  }
  return fail(invalid_type(j, expected()));
}

std::string dump(const Json& j) {
  // Anything the frame accepts goes through the library's writer; deeper values (a page's envelope is
  // parsed before the frame sees its arguments) would overflow the stack there.
  return nested_deeper_than(j, kMaxNesting) ? dump_with_stack(j) : dump_leaf(j);
}

void JsonWriter::integer(std::int64_t v) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
}

void JsonWriter::number(double v) {
  if (!std::isfinite(v)) return null();
  char buf[64];
  out_.append(buf, nlohmann::detail::to_chars(buf, buf + sizeof buf, v));
}

void JsonWriter::text(std::string_view s) {
  // Invalid UTF-8 is rare (a text stored by another program); the library's own replacement rules
  // decide the bytes, so the whole text goes through it.
  if (!write_text(out_, s)) library_dump(out_, Json(std::string{s}));
}

bool JsonWriter::valid_text(std::string_view s) { return write_text(out_, s); }

void reserve_text(std::string& out, std::size_t size) {
  out.reserve(size);
  constexpr std::uintptr_t kLarge = 2u << 20;
  if (out.capacity() < 4 * kLarge) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(out.data());
  const std::uintptr_t first = (begin + kLarge - 1) & ~(kLarge - 1);
  const std::uintptr_t last = (begin + out.capacity()) & ~(kLarge - 1);
  if (first < last) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

bool column_is_integer(const db::Statement& s, int col) { return sqlite3_column_type(s.raw(), col) == SQLITE_INTEGER; }

bool write_column(JsonWriter& w, const db::Statement& s, int col, ColumnKind kind, bool nullable) {
  sqlite3_stmt* st = s.raw();
  const int type = sqlite3_column_type(st, col);
  if (type == SQLITE_NULL && nullable) {
    w.null();
    return true;
  }
  switch (kind) {
    case ColumnKind::text: {
      if (type != SQLITE_TEXT) return false;
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
      const std::string_view text{p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, col))};
      if (w.valid_text(text)) return true;
      // The strict read's own UTF-8 check has the last word on what it refuses.
      if (!is_valid_utf8(text)) return false;
      w.text(text);
      return true;
    }
    case ColumnKind::i64:
      if (type != SQLITE_INTEGER) return false;
      w.integer(sqlite3_column_int64(st, col));
      return true;
    case ColumnKind::f64:
      if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) return false;
      w.number(sqlite3_column_double(st, col));
      return true;
    case ColumnKind::boolean:
      if (type != SQLITE_INTEGER) return false;
      w.boolean(sqlite3_column_int64(st, col) != 0);
      return true;
  }
  return false;
}

void JsonWriter::json(const Json& j) {
  if (nested_deeper_than(j, kMaxNesting))
    out_ += dump_with_stack(j);
  else
    library_dump(out_, j);
}

AnswerText& AnswerText::operator=(AnswerText&& o) noexcept {
  if (this != &o) {
    const std::size_t was = bytes_.size();
    bytes_ = std::move(o.bytes_);
    begin_ = o.begin_;
    o.reset();
    give_back_memory(was);
  }
  return *this;
}

AnswerText::~AnswerText() {
  const std::size_t size = bytes_.size();
  std::string{}.swap(bytes_);
  give_back_memory(size);
}

std::string_view AnswerText::envelope(bool ok) {
  if (begin_ == kHeadroom) {
    const std::string_view head = ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
    begin_ = kHeadroom - head.size();
    bytes_.replace(begin_, head.size(), head);
    bytes_.push_back('}');
  }
  return json();
}

namespace {

// Freed memory goes back to the system once long answers stop coming for a moment. Trimming right
// after each one made the next (the next keystroke's search) fault every page of its text in again,
// which cost more than writing it.
constexpr auto kTrimQuiet = std::chrono::milliseconds(500);

struct Trimmer {
  std::mutex mu;
  std::condition_variable cv;
  std::chrono::steady_clock::time_point due{};
  bool pending = false;
  bool started = false;
};

// Never destroyed: its thread waits on it until the process ends.
Trimmer& trimmer() {
  static auto* t = new Trimmer;
  return *t;
}

void trim_when_quiet(Trimmer& t) {
  std::unique_lock lock{t.mu};
  for (;;) {
    t.cv.wait(lock, [&] { return t.pending; });
    while (std::chrono::steady_clock::now() < t.due) t.cv.wait_until(lock, t.due);
    t.pending = false;
    lock.unlock();
    ::malloc_trim(0);
    lock.lock();
  }
}

}  // namespace

void give_back_memory(std::size_t size) {
  if (size <= AnswerText::kTrimAbove) return;
  Trimmer& t = trimmer();
  bool threaded = false;
  {
    std::lock_guard lock{t.mu};
    t.due = std::chrono::steady_clock::now() + kTrimQuiet;
    t.pending = true;
    if (!t.started) {
      try {
        std::thread(trim_when_quiet, std::ref(t)).detach();
        t.started = true;
      } catch (const std::system_error&) {
        t.pending = false;  // no thread: give it back now
      }
    }
    threaded = t.started;
  }
  if (threaded)
    t.cv.notify_one();
  else
    ::malloc_trim(0);
}

Answer Answer::of(bool ok, const Json& value) {
  return written(ok, [&](JsonWriter& w) { w.json(value); });
}

Json Answer::value() const { return Json::parse(text.json()); }

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string{key} + "` for command `" + std::string{command} + "`: " + std::string{reason};
}

std::string missing_key(std::string_view command, std::string_view key) {
  return "command " + std::string{command} + " missing required key " + std::string{key};
}

Answer error_answer(std::string text) {
  return Answer::written(false, [&](JsonWriter& w) { w.text(text); });
}

void check_same_text(std::string_view command, std::string_view written, std::string_view tree) {
  if (written == tree) return;
  const auto at = std::mismatch(written.begin(), written.end(), tree.begin(), tree.end()).first - written.begin();
  std::fprintf(stderr, "answer of %.*s differs from its tree at byte %td:\n  written %.*s\n  tree    %.*s\n",
               static_cast<int>(command.size()), command.data(), at,
               static_cast<int>(std::min<std::size_t>(80, written.size() - at)), written.data() + at,
               static_cast<int>(std::min<std::size_t>(80, tree.size() - at)), tree.data() + at);
  std::abort();
}

Answer guarded(std::string_view command, const std::function<Answer()>& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    log::get("commands")->error("command {} failed unexpectedly: {}", command, e.what());
  } catch (...) {
    log::get("commands")->error("command {} failed unexpectedly", command);
  }
  return error_answer(std::string{kInternalFailure});
}

}  // namespace vz::cmd

namespace vz::cmd {

void TsTypes::define(const std::string& name, std::string text) {
  auto [it, added] = interfaces_.try_emplace(name, std::move(text));
  if (!added && it->second != text)
    problems_.push_back("two records named " + name + " describe different fields; rename one");
}

std::string TsTypes::undescribed(std::string_view type) {
  // type is a __PRETTY_FUNCTION__ text: "... [with T = Name; ...]".
  if (auto at = type.find("T = "); at != std::string_view::npos) {
    type.remove_prefix(at + 4);
    type = type.substr(0, type.find_first_of(";]"));
  }
  problems_.push_back("no TypeScript description for " + std::string{type} + ": give its Codec a static ts(TsTypes&)");
  return "unknown";
}

std::string ts_operand(std::string type) {
  if (type.find(" | ") != std::string::npos || type.find(" & ") != std::string::npos) return "(" + type + ")";
  return type;
}

std::string ts_key(std::string_view key) {
  const auto ident = [](char c, bool first) {
    return c == '_' || c == '$' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (!first && c >= '0' && c <= '9');
  };
  bool plain = !key.empty();
  for (std::size_t i = 0; i < key.size() && plain; ++i) plain = ident(key[i], i == 0);
  if (plain) return std::string{key};
  return Json(std::string{key}).dump();
}

}  // namespace vz::cmd
