// The command frame: how a command's arguments are declared, decoded from the argument text and how
// its result becomes one JSON answer.
//
// A command is declared once, with its parameters in order:
//   r.add("get_products", get_products, db(), arg<std::string>("tenantId"), opt<std::string>("search"));
// The handler receives the decoded values in that order and returns Result<T>; T is encoded as JSON
// (Result<void> answers null). The first argument that fails to decode ends the call with
//   "invalid args `<key>` for command `<name>`: <reason>"
// and the handler is never called, so no lock is taken and nothing is read or written.
//
// Records are described once with VZ_RECORD; that description serves decoding (object form with
// snake_case keys, or array form with every field in order), encoding (keys in field order) and row
// reading (read_row: scalar fields from columns 0..n-1 in field order).
#pragma once
#include <array>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "db/database.h"
#include "db/query.h"
#include "db/sqlite.h"

namespace vz::cmd {

using Json = nlohmann::ordered_json;

// The shared state objects a command may ask for.
struct State {
  Database db;
  CloudSyncRuntime runtime;
  AuthSessionState auth;
  AppHandle app;
};

// Appends JSON text to a string, byte for byte as the library's compact dump writes the same value
// (texts unescaped beyond what JSON requires, control characters as \u00xx, invalid UTF-8 replaced by
// U+FFFD, doubles in shortest round-trip form, non-finite doubles as null). Answers are written
// through it field by field, so no JSON tree is built for them.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}
  void null() { out_.append("null", 4); }
  void boolean(bool v) { v ? out_.append("true", 4) : out_.append("false", 5); }
  void integer(std::int64_t v);
  void number(double v);
  void text(std::string_view s);
  // As text(), for a text known to be valid UTF-8: false, with the text cut back to where it was, when
  // it is not.
  bool valid_text(std::string_view s);
  void json(const Json& j);  // a value a handler built as a tree
  void punct(char c) { out_.push_back(c); }
  // Bytes already in JSON form (a key text made once, see key_texts).
  void raw(std::string_view json) { out_.append(json); }
  void key(std::string_view k) {
    text(k);
    out_.push_back(':');
  }
  std::string& out() { return out_; }

 private:
  std::string& out_;
};

// The JSON text of one answer's value, written once and handed to the transport as it is. A few bytes
// stay free in front of it, so the window can wrap the value in its envelope where it lies. Dropping
// a text of over kTrimAbove bytes hands freed memory back to the system soon after: a long list
// leaves hundreds of megabytes on the heap that the allocator would otherwise keep.
class AnswerText {
 public:
  static constexpr std::size_t kHeadroom = 20;  // {"ok":false,"error":
  static constexpr std::size_t kTrimAbove = 1u << 20;

  AnswerText() : bytes_(kHeadroom, ' ') {}
  explicit AnswerText(std::string_view json) : AnswerText() { bytes_.append(json); }
  AnswerText(AnswerText&& o) noexcept : bytes_(std::move(o.bytes_)), begin_(o.begin_) { o.reset(); }
  AnswerText& operator=(AnswerText&& o) noexcept;
  AnswerText(const AnswerText&) = delete;
  AnswerText& operator=(const AnswerText&) = delete;
  ~AnswerText();

  // The value's JSON text (the envelope once envelope() was called).
  std::string_view json() const { return std::string_view{bytes_}.substr(begin_); }
  // A writer that appends to the value's text.
  JsonWriter writer() { return JsonWriter{bytes_}; }
  // Wraps the value in place as {"ok":true,"value":…} or {"ok":false,"error":…}, once. The view
  // ends before a NUL, for C interfaces.
  std::string_view envelope(bool ok);

 private:
  void reset() {  // moved from: empty, and nothing to give back
    bytes_.clear();
    begin_ = 0;
  }
  std::string bytes_;
  std::size_t begin_ = kHeadroom;
};

// Hands freed heap memory back to the system once an answer of `size` bytes is gone and no other long
// answer followed within half a second.
void give_back_memory(std::size_t size);

// One answer: ok with a value, or an error whose value is a JSON string, kept as the text a transport
// sends.
struct Answer {
  bool ok = false;
  AnswerText text;

  // An answer whose value is written by write(JsonWriter&).
  template <class Fn>
  static Answer written(bool ok, Fn&& write) {
    Answer a{ok, {}};
    auto w = a.text.writer();
    write(w);
    return a;
  }
  static Answer of(bool ok, const Json& value);
  // The value read back from its text (before envelope()), for tests and tools; transports send the
  // text. Text that is not JSON throws.
  Json value() const;
};

inline constexpr std::string_view kNotJsonObject = "invalid args: the argument text is not a JSON object";
inline constexpr std::string_view kInternalFailure = "internal error: the command failed unexpectedly";

// Parses the argument text once. Objects keep every key in sent order, repeated keys included, so
// record readers can refuse a field given twice. Empty text is an empty object. A text nested deeper
// than 256 levels (the object itself being the first) is refused as soon as the parse reaches the 257th:
// "invalid args `<top-level key>` for command `<command>`: nesting deeper than 256 levels", or
// "invalid args: nesting deeper than 256 levels" when the text is an array.
Result<Json> parse_arguments(std::string_view text, std::string_view command);
// The last value of key in an object (a repeated top-level key keeps its last value), or nullptr.
const Json* find_last(const Json& object, std::string_view key);
// What a decoder found, in the reader's wording: null, boolean `true`, integer `5`, ...
std::string describe_found(const Json& j);
std::string invalid_type(const Json& found, std::string_view expected);
// Dumps JSON with invalid UTF-8 replaced by U+FFFD (the strict dump would throw).
std::string dump(const Json& j);

// ---- codecs ---------------------------------------------------------------------------------------

template <class T, class = void>
struct Codec;

// Writes v as its codec encodes it: straight into the text when the codec can write, else through the
// JSON value its encode() builds (a hand-written codec that only encodes).
template <class T>
void write_value(JsonWriter& w, const T& v) {
  if constexpr (requires { Codec<T>::write(w, v); })
    Codec<T>::write(w, v);
  else
    w.json(Codec<T>::encode(v));
}

// How many elements of a list are written before its likely text size is reserved.
inline constexpr std::size_t kSizeSample = 64;

// Reserves room for a text of `size` bytes once; a long one in large pages where the system offers
// them, since first writes into tens of megabytes of fresh small pages fault on every one of them.
void reserve_text(std::string& out, std::size_t size);
// After kSizeSample of `total` elements were written from `start`: the likely size of the whole,
// reserved once. Generous, since pages reserved and never written cost no memory.
inline void reserve_from_sample(std::string& out, std::size_t start, std::size_t total) {
  const std::size_t each = (out.size() - start) / kSizeSample + 1;
  reserve_text(out, out.size() + each * (total - kSizeSample) + each * total / 4);
}

// The TypeScript side of the codecs: tools/gen_commands.cpp asks each codec for the type of what it
// reads and writes, and web/src/lib/commands.gen.ts is printed from the answers. Every codec has a
// `static std::string ts(TsTypes&)`; a record's gives its name and defines its interface once.
class TsTypes {
 public:
  // Defines `export interface <name><text>` (text: " {...}" or " extends X {...}"). A second record of
  // the same name with other fields is a problem: the interface names come from the record names.
  void define(const std::string& name, std::string text);
  // A type nobody can describe: noted, and described as unknown.
  std::string undescribed(std::string_view type);
  const std::map<std::string, std::string>& interfaces() const { return interfaces_; }
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  std::map<std::string, std::string> interfaces_;  // by name: the file lists them sorted
  std::vector<std::string> problems_;
};

template <class T>
constexpr std::string_view qualified_type_name();

template <class T>
std::string ts_type(TsTypes& t) {
  if constexpr (requires { Codec<T>::ts(t); })
    return Codec<T>::ts(t);
  else
    return t.undescribed(qualified_type_name<T>());
}

// A member or list element type, parenthesised when it is a union: (string | null)[].
std::string ts_operand(std::string type);
// A key as TypeScript writes it: bare when it is an identifier, quoted otherwise.
std::string ts_key(std::string_view key);

template <class R, class M>
struct Field {
  std::string_view name;
  M R::*member;
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view name, M R::*member) {
  return {name, member};
}

template <class R, class... F>
struct RecordDesc {
  std::string_view name;
  std::tuple<F...> fields;
  static constexpr std::size_t size = sizeof...(F);
};

template <class R, class... F>
constexpr RecordDesc<R, F...> record_desc(std::string_view name, F... fields) {
  return {name, std::tuple<F...>{fields...}};
}

template <class R, class BaseR, class... B, class... F>
constexpr RecordDesc<R, B..., F...> extend_record(std::string_view name, const RecordDesc<BaseR, B...>& base,
                                                  F... fields) {
  static_assert(std::is_base_of_v<BaseR, R>, "a record extends one of its base classes");
  return {name, std::tuple_cat(base.fields, std::tuple<F...>{fields...})};
}

// Calls fn(field, index) for every field of a record description, in field order. Every fold over a
// record's fields goes through here.
template <class Desc, class Fn>
constexpr void for_each_field(const Desc& desc, Fn&& fn) {
  [&]<std::size_t... I>(std::index_sequence<I...>) { (fn(std::get<I>(desc.fields), I), ...); }
  (std::make_index_sequence<Desc::size>{});
}

template <class T>
constexpr std::string_view qualified_type_name() {
  return __PRETTY_FUNCTION__;
}

// Records declared in a .cpp file live in its anonymous namespace: a second record of the same name
// in the same named namespace elsewhere would be an ODR clash that links silently, each side keeping
// one of the two field lists. Shared records live in headers, which tests/headers_test.cpp includes
// together, so two of one name there fail to compile.
template <class T>
constexpr bool record_scope_ok(std::string_view file) {
  if (!file.ends_with(".cpp")) return true;
  return qualified_type_name<T>().find("{anonymous}") != std::string_view::npos;
}

// Declares a record whose keys are its member names, in order:
//   VZ_RECORD(Account, id, name, current_balance)
// VZ_RECORD_FIELDS(Account, field("key", &Account::member), ...) names keys that differ from members.
// Use either in the namespace of the record type.
#define VZ_RECORD(Type, ...) VZ_RECORD_FIELDS(Type, VZ_PP_FOR_EACH(VZ_PP_FIELD, Type, __VA_ARGS__))

#define VZ_RECORD_FIELDS(Type, ...)                                                     \
  static_assert(::vz::cmd::record_scope_ok<Type>(__FILE__),                             \
                "a record declared in a .cpp file belongs in its anonymous namespace"); \
  [[maybe_unused]] inline constexpr auto vz_describe(std::type_identity<Type>) {        \
    return ::vz::cmd::record_desc<Type>(#Type __VA_OPT__(, ) __VA_ARGS__);              \
  }

// A record that extends another: the base record's fields first, then its own members.
//   struct UserListEntry : User { std::optional<Role> role; };  VZ_RECORD_EXTENDS(UserListEntry, User, role)
#define VZ_RECORD_EXTENDS(Type, Base, ...)                                                 \
  static_assert(::vz::cmd::record_scope_ok<Type>(__FILE__),                                \
                "a record declared in a .cpp file belongs in its anonymous namespace");    \
  [[maybe_unused]] inline constexpr auto vz_describe(std::type_identity<Type>) {           \
    return ::vz::cmd::extend_record<Type>(#Type, vz_describe(std::type_identity<Base>{}),  \
                                          VZ_PP_FOR_EACH(VZ_PP_FIELD, Type, __VA_ARGS__)); \
  }

#define VZ_PP_FIELD(T, m) ::vz::cmd::field(#m, &T::m)
#define VZ_PP_FE_1(m, T, x) m(T, x)
#define VZ_PP_FE_2(m, T, x, ...) m(T, x), VZ_PP_FE_1(m, T, __VA_ARGS__)
#define VZ_PP_FE_3(m, T, x, ...) m(T, x), VZ_PP_FE_2(m, T, __VA_ARGS__)
#define VZ_PP_FE_4(m, T, x, ...) m(T, x), VZ_PP_FE_3(m, T, __VA_ARGS__)
#define VZ_PP_FE_5(m, T, x, ...) m(T, x), VZ_PP_FE_4(m, T, __VA_ARGS__)
#define VZ_PP_FE_6(m, T, x, ...) m(T, x), VZ_PP_FE_5(m, T, __VA_ARGS__)
#define VZ_PP_FE_7(m, T, x, ...) m(T, x), VZ_PP_FE_6(m, T, __VA_ARGS__)
#define VZ_PP_FE_8(m, T, x, ...) m(T, x), VZ_PP_FE_7(m, T, __VA_ARGS__)
#define VZ_PP_FE_9(m, T, x, ...) m(T, x), VZ_PP_FE_8(m, T, __VA_ARGS__)
#define VZ_PP_FE_10(m, T, x, ...) m(T, x), VZ_PP_FE_9(m, T, __VA_ARGS__)
#define VZ_PP_FE_11(m, T, x, ...) m(T, x), VZ_PP_FE_10(m, T, __VA_ARGS__)
#define VZ_PP_FE_12(m, T, x, ...) m(T, x), VZ_PP_FE_11(m, T, __VA_ARGS__)
#define VZ_PP_FE_13(m, T, x, ...) m(T, x), VZ_PP_FE_12(m, T, __VA_ARGS__)
#define VZ_PP_FE_14(m, T, x, ...) m(T, x), VZ_PP_FE_13(m, T, __VA_ARGS__)
#define VZ_PP_FE_15(m, T, x, ...) m(T, x), VZ_PP_FE_14(m, T, __VA_ARGS__)
#define VZ_PP_FE_16(m, T, x, ...) m(T, x), VZ_PP_FE_15(m, T, __VA_ARGS__)
#define VZ_PP_FE_17(m, T, x, ...) m(T, x), VZ_PP_FE_16(m, T, __VA_ARGS__)
#define VZ_PP_FE_18(m, T, x, ...) m(T, x), VZ_PP_FE_17(m, T, __VA_ARGS__)
#define VZ_PP_FE_19(m, T, x, ...) m(T, x), VZ_PP_FE_18(m, T, __VA_ARGS__)
#define VZ_PP_FE_20(m, T, x, ...) m(T, x), VZ_PP_FE_19(m, T, __VA_ARGS__)
#define VZ_PP_FE_21(m, T, x, ...) m(T, x), VZ_PP_FE_20(m, T, __VA_ARGS__)
#define VZ_PP_FE_22(m, T, x, ...) m(T, x), VZ_PP_FE_21(m, T, __VA_ARGS__)
#define VZ_PP_FE_23(m, T, x, ...) m(T, x), VZ_PP_FE_22(m, T, __VA_ARGS__)
#define VZ_PP_FE_24(m, T, x, ...) m(T, x), VZ_PP_FE_23(m, T, __VA_ARGS__)
#define VZ_PP_FE_25(m, T, x, ...) m(T, x), VZ_PP_FE_24(m, T, __VA_ARGS__)
#define VZ_PP_FE_26(m, T, x, ...) m(T, x), VZ_PP_FE_25(m, T, __VA_ARGS__)
#define VZ_PP_FE_27(m, T, x, ...) m(T, x), VZ_PP_FE_26(m, T, __VA_ARGS__)
#define VZ_PP_FE_28(m, T, x, ...) m(T, x), VZ_PP_FE_27(m, T, __VA_ARGS__)
#define VZ_PP_FE_29(m, T, x, ...) m(T, x), VZ_PP_FE_28(m, T, __VA_ARGS__)
#define VZ_PP_FE_30(m, T, x, ...) m(T, x), VZ_PP_FE_29(m, T, __VA_ARGS__)
#define VZ_PP_FE_31(m, T, x, ...) m(T, x), VZ_PP_FE_30(m, T, __VA_ARGS__)
#define VZ_PP_FE_32(m, T, x, ...) m(T, x), VZ_PP_FE_31(m, T, __VA_ARGS__)
#define VZ_PP_FE_33(m, T, x, ...) m(T, x), VZ_PP_FE_32(m, T, __VA_ARGS__)
#define VZ_PP_FE_34(m, T, x, ...) m(T, x), VZ_PP_FE_33(m, T, __VA_ARGS__)
#define VZ_PP_FE_35(m, T, x, ...) m(T, x), VZ_PP_FE_34(m, T, __VA_ARGS__)
#define VZ_PP_FE_36(m, T, x, ...) m(T, x), VZ_PP_FE_35(m, T, __VA_ARGS__)
#define VZ_PP_FE_37(m, T, x, ...) m(T, x), VZ_PP_FE_36(m, T, __VA_ARGS__)
#define VZ_PP_FE_38(m, T, x, ...) m(T, x), VZ_PP_FE_37(m, T, __VA_ARGS__)
#define VZ_PP_FE_39(m, T, x, ...) m(T, x), VZ_PP_FE_38(m, T, __VA_ARGS__)
#define VZ_PP_FE_40(m, T, x, ...) m(T, x), VZ_PP_FE_39(m, T, __VA_ARGS__)
#define VZ_PP_FE_41(m, T, x, ...) m(T, x), VZ_PP_FE_40(m, T, __VA_ARGS__)
#define VZ_PP_FE_42(m, T, x, ...) m(T, x), VZ_PP_FE_41(m, T, __VA_ARGS__)
#define VZ_PP_FE_43(m, T, x, ...) m(T, x), VZ_PP_FE_42(m, T, __VA_ARGS__)
#define VZ_PP_FE_44(m, T, x, ...) m(T, x), VZ_PP_FE_43(m, T, __VA_ARGS__)
#define VZ_PP_FE_45(m, T, x, ...) m(T, x), VZ_PP_FE_44(m, T, __VA_ARGS__)
#define VZ_PP_FE_46(m, T, x, ...) m(T, x), VZ_PP_FE_45(m, T, __VA_ARGS__)
#define VZ_PP_FE_47(m, T, x, ...) m(T, x), VZ_PP_FE_46(m, T, __VA_ARGS__)
#define VZ_PP_FE_48(m, T, x, ...) m(T, x), VZ_PP_FE_47(m, T, __VA_ARGS__)
#define VZ_PP_FE_49(m, T, x, ...) m(T, x), VZ_PP_FE_48(m, T, __VA_ARGS__)
#define VZ_PP_FE_50(m, T, x, ...) m(T, x), VZ_PP_FE_49(m, T, __VA_ARGS__)
#define VZ_PP_FE_51(m, T, x, ...) m(T, x), VZ_PP_FE_50(m, T, __VA_ARGS__)
#define VZ_PP_FE_52(m, T, x, ...) m(T, x), VZ_PP_FE_51(m, T, __VA_ARGS__)
#define VZ_PP_FE_53(m, T, x, ...) m(T, x), VZ_PP_FE_52(m, T, __VA_ARGS__)
#define VZ_PP_FE_54(m, T, x, ...) m(T, x), VZ_PP_FE_53(m, T, __VA_ARGS__)
#define VZ_PP_FE_55(m, T, x, ...) m(T, x), VZ_PP_FE_54(m, T, __VA_ARGS__)
#define VZ_PP_FE_56(m, T, x, ...) m(T, x), VZ_PP_FE_55(m, T, __VA_ARGS__)
#define VZ_PP_FE_57(m, T, x, ...) m(T, x), VZ_PP_FE_56(m, T, __VA_ARGS__)
#define VZ_PP_FE_58(m, T, x, ...) m(T, x), VZ_PP_FE_57(m, T, __VA_ARGS__)
#define VZ_PP_FE_59(m, T, x, ...) m(T, x), VZ_PP_FE_58(m, T, __VA_ARGS__)
#define VZ_PP_FE_60(m, T, x, ...) m(T, x), VZ_PP_FE_59(m, T, __VA_ARGS__)
#define VZ_PP_FE_61(m, T, x, ...) m(T, x), VZ_PP_FE_60(m, T, __VA_ARGS__)
#define VZ_PP_FE_62(m, T, x, ...) m(T, x), VZ_PP_FE_61(m, T, __VA_ARGS__)
#define VZ_PP_FE_63(m, T, x, ...) m(T, x), VZ_PP_FE_62(m, T, __VA_ARGS__)
#define VZ_PP_FE_64(m, T, x, ...) m(T, x), VZ_PP_FE_63(m, T, __VA_ARGS__)
#define VZ_PP_SELECT(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, _20, _21, \
                     _22, _23, _24, _25, _26, _27, _28, _29, _30, _31, _32, _33, _34, _35, _36, _37, _38, _39, _40,  \
                     _41, _42, _43, _44, _45, _46, _47, _48, _49, _50, _51, _52, _53, _54, _55, _56, _57, _58, _59,  \
                     _60, _61, _62, _63, _64, N, ...)                                                                \
  N
#define VZ_PP_FOR_EACH(m, T, ...)                                                                                      \
  VZ_PP_SELECT(__VA_ARGS__, VZ_PP_FE_64, VZ_PP_FE_63, VZ_PP_FE_62, VZ_PP_FE_61, VZ_PP_FE_60, VZ_PP_FE_59, VZ_PP_FE_58, \
               VZ_PP_FE_57, VZ_PP_FE_56, VZ_PP_FE_55, VZ_PP_FE_54, VZ_PP_FE_53, VZ_PP_FE_52, VZ_PP_FE_51, VZ_PP_FE_50, \
               VZ_PP_FE_49, VZ_PP_FE_48, VZ_PP_FE_47, VZ_PP_FE_46, VZ_PP_FE_45, VZ_PP_FE_44, VZ_PP_FE_43, VZ_PP_FE_42, \
               VZ_PP_FE_41, VZ_PP_FE_40, VZ_PP_FE_39, VZ_PP_FE_38, VZ_PP_FE_37, VZ_PP_FE_36, VZ_PP_FE_35, VZ_PP_FE_34, \
               VZ_PP_FE_33, VZ_PP_FE_32, VZ_PP_FE_31, VZ_PP_FE_30, VZ_PP_FE_29, VZ_PP_FE_28, VZ_PP_FE_27, VZ_PP_FE_26, \
               VZ_PP_FE_25, VZ_PP_FE_24, VZ_PP_FE_23, VZ_PP_FE_22, VZ_PP_FE_21, VZ_PP_FE_20, VZ_PP_FE_19, VZ_PP_FE_18, \
               VZ_PP_FE_17, VZ_PP_FE_16, VZ_PP_FE_15, VZ_PP_FE_14, VZ_PP_FE_13, VZ_PP_FE_12, VZ_PP_FE_11, VZ_PP_FE_10, \
               VZ_PP_FE_9, VZ_PP_FE_8, VZ_PP_FE_7, VZ_PP_FE_6, VZ_PP_FE_5, VZ_PP_FE_4, VZ_PP_FE_3, VZ_PP_FE_2,         \
               VZ_PP_FE_1)                                                                                             \
  (m, T, __VA_ARGS__)

template <class T>
concept Record = requires {
  vz_describe(std::type_identity<T>{});
};

template <class T>
constexpr auto describe_record() {
  return vz_describe(std::type_identity<T>{});
}

template <>
struct Codec<std::string> {
  static std::string expected() { return "a string"; }
  static Result<std::string> decode(const Json& j) {
    if (!j.is_string()) return fail(invalid_type(j, expected()));
    return j.get_ref<const std::string&>();
  }
  static Json encode(const std::string& v) { return v; }
  static Json encode(std::string&& v) { return std::move(v); }
  static void write(JsonWriter& w, const std::string& v) { w.text(v); }
  static std::string ts(TsTypes&) { return "string"; }
};

template <>
struct Codec<std::int64_t> {
  static std::string expected() { return "i64"; }
  static Result<std::int64_t> decode(const Json& j);
  static Json encode(std::int64_t v) { return v; }
  static void write(JsonWriter& w, std::int64_t v) { w.integer(v); }
  static std::string ts(TsTypes&) { return "number"; }
};

template <>
struct Codec<double> {
  static std::string expected() { return "f64"; }
  static Result<double> decode(const Json& j) {
    if (!j.is_number()) return fail(invalid_type(j, expected()));
    return j.get<double>();
  }
  static Json encode(double v) { return v; }
  static void write(JsonWriter& w, double v) { w.number(v); }
  static std::string ts(TsTypes&) { return "number"; }
};

template <>
struct Codec<bool> {
  static std::string expected() { return "a boolean"; }
  static Result<bool> decode(const Json& j) {
    if (!j.is_boolean()) return fail(invalid_type(j, expected()));
    return j.get<bool>();
  }
  static Json encode(bool v) { return v; }
  static void write(JsonWriter& w, bool v) { w.boolean(v); }
  static std::string ts(TsTypes&) { return "boolean"; }
};

// Raw JSON, for the few arguments that carry free-form data.
template <>
struct Codec<Json> {
  static std::string expected() { return "any value"; }
  static Result<Json> decode(const Json& j) { return j; }
  static Json encode(const Json& v) { return v; }
  static Json encode(Json&& v) { return std::move(v); }
  static void write(JsonWriter& w, const Json& v) { w.json(v); }
  static std::string ts(TsTypes&) { return "unknown"; }
};

// An answer built straight into JSON (a long list, a hand-ordered object), declared as the Shape it
// has: encoded as-is, described as Shape. Shape is often a record kept only for its description, so
// its fields must follow the keys the handler writes.
template <class Shape>
struct JsonAs {
  JsonAs(Json v) : value(std::move(v)) {}  // implicit: the handler keeps `return out;`
  Json value;
};

template <class Shape>
struct Codec<JsonAs<Shape>> {
  static Json encode(const JsonAs<Shape>& v) { return v.value; }
  static Json encode(JsonAs<Shape>&& v) { return std::move(v.value); }
  static void write(JsonWriter& w, const JsonAs<Shape>& v) { w.json(v.value); }
  static std::string ts(TsTypes& t) { return ts_type<Shape>(t); }
};

template <class T>
struct Codec<std::optional<T>> {
  static std::string expected() { return Codec<T>::expected(); }
  static Result<std::optional<T>> decode(const Json& j) {
    if (j.is_null()) return std::optional<T>{};
    return std::optional<T>{TRY(Codec<T>::decode(j))};
  }
  static Json encode(const std::optional<T>& v) { return v ? Codec<T>::encode(*v) : Json(nullptr); }
  static Json encode(std::optional<T>&& v) { return v ? Codec<T>::encode(std::move(*v)) : Json(nullptr); }
  static void write(JsonWriter& w, const std::optional<T>& v) {
    if (v)
      write_value<T>(w, *v);
    else
      w.null();
  }
  static std::string ts(TsTypes& t) { return ts_operand(ts_type<T>(t)) + " | null"; }
};

template <class T>
struct Codec<std::vector<T>> {
  static std::string expected() { return "a sequence"; }
  static Result<std::vector<T>> decode(const Json& j) {
    if (!j.is_array()) return fail(invalid_type(j, expected()));
    std::vector<T> out;
    out.reserve(j.size());
    for (const auto& e : j) out.push_back(TRY(Codec<T>::decode(e)));
    return out;
  }
  static Json encode(const std::vector<T>& v) {
    Json a = Json::array();
    auto& items = a.get_ref<Json::array_t&>();
    items.reserve(v.size());
    for (const auto& e : v) items.push_back(Codec<T>::encode(e));
    return a;
  }
  static Json encode(std::vector<T>&& v) {
    Json a = Json::array();
    auto& items = a.get_ref<Json::array_t&>();
    items.reserve(v.size());
    for (auto& e : v) items.push_back(Codec<T>::encode(std::move(e)));
    return a;
  }
  static void write(JsonWriter& w, const std::vector<T>& v) {
    w.punct('[');
    const std::size_t start = w.out().size();
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i > 0) w.punct(',');
      write_value<T>(w, v[i]);
      // A long list reserves its likely size once, from its first elements, instead of doubling its
      // text over and over (each step a copy of all that was written, twice the memory meanwhile).
      if (i + 1 == kSizeSample && v.size() > 2 * kSizeSample) reserve_from_sample(w.out(), start, v.size());
    }
    w.punct(']');
  }
  static std::string ts(TsTypes& t) { return ts_operand(ts_type<T>(t)) + "[]"; }
};

// A map of text keys, for example a permissions map {"pos": true}.
template <class T>
struct Codec<std::map<std::string, T>> {
  static std::string expected() { return "a map"; }
  static Result<std::map<std::string, T>> decode(const Json& j) {
    if (!j.is_object()) return fail(invalid_type(j, expected()));
    std::map<std::string, T> out;
    for (const auto& [k, v] : j.items()) out[k] = TRY(Codec<T>::decode(v));  // repeated key: last wins
    return out;
  }
  static Json encode(const std::map<std::string, T>& v) {
    Json o = Json::object();
    for (const auto& [k, e] : v) o[k] = Codec<T>::encode(e);
    return o;
  }
  static void write(JsonWriter& w, const std::map<std::string, T>& v) {
    w.punct('{');
    bool first = true;
    for (const auto& [k, e] : v) {
      if (!first) w.punct(',');
      first = false;
      w.key(k);
      write_value(w, e);
    }
    w.punct('}');
  }
  static std::string ts(TsTypes& t) { return "Record<string, " + ts_type<T>(t) + ">"; }
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// A record's keys as written, made once: `"first":`, then `,"next":` for each later field, so a
// row's keys cost one append each instead of an escaping pass over each name.
template <Record R>
const auto& key_texts() {
  static const auto texts = [] {
    std::array<std::string, describe_record<R>().size> t;
    for_each_field(describe_record<R>(), [&](const auto& f, std::size_t i) {
      JsonWriter w{t[i]};
      if (i > 0) w.punct(',');
      w.key(f.name);
    });
    return t;
  }();
  return texts;
}

template <Record R>
struct Codec<R> {
  static constexpr auto desc = describe_record<R>();

  static constexpr bool names_distinct() {
    std::array<std::string_view, desc.size> names{};
    for_each_field(desc, [&](const auto& f, std::size_t i) { names[i] = f.name; });
    for (std::size_t a = 0; a < names.size(); ++a)
      for (std::size_t b = a + 1; b < names.size(); ++b)
        if (names[a] == names[b]) return false;
    return true;
  }
  static_assert(names_distinct(), "a record names one key twice");

  static std::string expected() { return "struct " + std::string{desc.name}; }

  static Result<R> decode(const Json& j) {
    if (j.is_object()) return decode_object(j);
    if (j.is_array()) return decode_array(j);
    return fail(invalid_type(j, expected()));
  }

  static Json encode(const R& r) { return encode_fields(r); }
  // An answer that is not kept afterwards gives up its texts instead of copying them.
  static Json encode(R&& r) { return encode_fields(std::move(r)); }
  static void write(JsonWriter& w, const R& r) {
    const auto& keys = key_texts<R>();
    w.punct('{');
    for_each_field(desc, [&](const auto& f, std::size_t i) {
      w.raw(keys[i]);
      write_value(w, r.*(f.member));
    });
    w.punct('}');
  }

  // Optional members read `key?: T | null`, so one interface serves arguments (may be left out) and
  // answers (sent as null).
  static std::string ts(TsTypes& t) {
    t.define(std::string{desc.name}, ts_members(t));
    return std::string{desc.name};
  }
  // The interface's body, " {\n  key: T;\n ...}", without defining it.
  static std::string ts_members(TsTypes& t) {
    std::string text = " {\n";
    for_each_field(desc, [&](const auto& f, std::size_t) {
      using M = member_t<decltype(f)>;
      text += "  " + ts_key(f.name) + (is_optional<M>::value ? "?: " : ": ") + ts_type<M>(t) + ";\n";
    });
    return text + "}";
  }

 private:
  template <class F>
  using member_t = std::remove_cvref_t<decltype(std::declval<R&>().*(std::declval<F>().member))>;

  // Field names are distinct, so members are appended without the keyed search of operator[].
  template <class Self>
  static Json encode_fields(Self&& r) {
    Json o = Json::object();
    auto& members = o.get_ref<Json::object_t&>();
    members.reserve(desc.size);
    for_each_field(desc, [&](const auto& f, std::size_t) {
      using M = member_t<decltype(f)>;
      members.emplace_back(std::string{f.name}, Codec<M>::encode(std::forward<Self>(r).*(f.member)));
    });
    return o;
  }

  // Decodes value into the field unless an earlier field already failed.
  template <class F>
  static void decode_field(R& r, const F& f, const Json& value, std::optional<std::string>& err) {
    if (err) return;
    auto v = Codec<member_t<F>>::decode(value);
    if (!v)
      err = std::move(v.error());
    else
      r.*(f.member) = std::move(*v);
  }

  static Result<R> decode_object(const Json& j) {
    R r{};
    std::array<bool, desc.size> seen{};
    std::optional<std::string> err;
    // Keys in sent order: the first wrong kind or repeated field wins.
    for (const auto& [key, value] : j.items()) {
      for_each_field(desc, [&](const auto& f, std::size_t i) {
        if (err || f.name != key) return;
        if (seen[i]) {
          err = "duplicate field `" + std::string{f.name} + "`";
          return;
        }
        seen[i] = true;
        decode_field(r, f, value, err);
      });
      if (err) return fail(std::move(*err));
    }
    // Then missing fields in declared order; an absent optional field stays absent.
    for_each_field(desc, [&](const auto& f, std::size_t i) {
      if (err || seen[i] || is_optional<member_t<decltype(f)>>::value) return;
      err = "missing field `" + std::string{f.name} + "`";
    });
    if (err) return fail(std::move(*err));
    return r;
  }

  static Result<R> decode_array(const Json& j) {
    if (j.size() != desc.size)
      return fail("invalid length " + std::to_string(j.size()) + ", expected " + expected() + " with " +
                  std::to_string(desc.size) + " elements");
    R r{};
    std::optional<std::string> err;
    for_each_field(desc, [&](const auto& f, std::size_t i) { decode_field(r, f, j[i], err); });
    if (err) return fail(std::move(*err));
    return r;
  }
};

template <class T>
Json to_json(T&& v) {
  return Codec<std::remove_cvref_t<T>>::encode(std::forward<T>(v));
}

// An answer that is one record's keys followed by another's: a profile, the customer and then the
// lists about it. The interface takes the name of the second record and extends the first.
template <Record Head, Record More>
struct Extended {
  Head head;
  More more;
};

template <Record Head, Record More>
struct Codec<Extended<Head, More>> {
  static Json encode(const Extended<Head, More>& v) {
    Json o = to_json(v.head);
    for_each_field(describe_record<More>(),
                   [&](const auto& f, std::size_t) { o[std::string{f.name}] = to_json(v.more.*(f.member)); });
    return o;
  }
  static std::string ts(TsTypes& t) {
    const std::string name{describe_record<More>().name};
    std::string text = " extends " + ts_type<Head>(t);
    t.define(name, text + Codec<More>::ts_members(t));
    return name;
  }
};

// ---- reading records from rows ------------------------------------------------------------------

using db::is_column_kind;
using db::read_column;

// Reads the record's scalar fields from columns 0, 1, ... in field order, starting at `first`.
// List and nested-record fields take no column and are left for the caller to fill.
template <Record R>
Result<R> read_row(const db::Statement& s, int first = 0) {
  R r{};
  int col = first;
  Result<void> status;
  for_each_field(describe_record<R>(), [&](const auto& f, std::size_t) {
    using M = std::remove_cvref_t<decltype(r.*(f.member))>;
    if constexpr (is_column_kind<M>) {
      if (status) status = read_column(s, col, r.*(f.member));
      ++col;
    }
  });
  if (!status) return fail(std::move(status.error()));
  return r;
}

// Steps a prepared statement and collects every row that reads cleanly; a row that cannot be read
// is left out and a failing step ends the list with the rows read so far.
template <Record R>
std::vector<R> collect_rows(db::Statement& s) {
  std::vector<R> out;
  for (;;) {
    auto more = s.step();
    if (!more || !*more) break;
    if (auto row = read_row<R>(s)) out.push_back(std::move(*row));
  }
  return out;
}

// The first row read as a record; no row answers kNoRows.
template <Record R, class... A>
Result<R> query_one(db::Connection& conn, std::string_view sql, const A&... values) {
  auto stmt = TRY(db::prepare_bound(conn, sql, values...));
  if (!TRY(stmt.step())) return fail(std::string{db::kNoRows});
  return read_row<R>(stmt);
}
using db::query_one;

// Every row of a statement read as records (as collect_rows); a failing prepare or bind fails.
template <Record R, class... A>
Result<std::vector<R>> query_all(db::Connection& conn, std::string_view sql, const A&... values) {
  auto stmt = TRY(db::prepare_bound(conn, sql, values...));
  return collect_rows<R>(stmt);
}

// The same for a statement with optional filters: `values` bind ?1, ?2, ... and then the filters
// bind their own numbers.
template <Record R, class... A>
Result<std::vector<R>> query_filtered(db::Connection& conn, std::string_view sql, const db::Filters& filters,
                                      const A&... values) {
  auto stmt = TRY(db::prepare_bound(conn, sql, values...));
  TRY(filters.bind(stmt));
  return collect_rows<R>(stmt);
}

// The index of a record's field named `name` (the field count when none is).
template <Record R>
constexpr std::size_t field_index(std::string_view name) {
  std::size_t at = describe_record<R>().size;
  for_each_field(describe_record<R>(), [&](const auto& f, std::size_t i) {
    if (f.name == name) at = i;
  });
  return at;
}

// How write_column reads a column: the strict reads of db::Statement, by kind.
enum class ColumnKind { text, i64, f64, boolean };

// Writes column `col` of the statement's current row as the strict read of `kind` would read it and
// its codec write it (null for a NULL when `nullable`). False, with part of it maybe written, when that
// read would refuse the column (another type, a NULL where none is allowed, invalid UTF-8).
bool write_column(JsonWriter& w, const db::Statement& s, int col, ColumnKind kind, bool nullable);
// Whether the column holds an integer (the check the strict i64 read makes).
bool column_is_integer(const db::Statement& s, int col);

template <class M>
struct column_value {
  using type = M;
};
template <class M>
struct column_value<std::optional<M>> {
  using type = M;
};

template <class M>
constexpr ColumnKind column_kind() {
  using V = typename column_value<M>::type;
  if constexpr (std::is_same_v<V, std::string>)
    return ColumnKind::text;
  else if constexpr (std::is_same_v<V, std::int64_t>)
    return ColumnKind::i64;
  else if constexpr (std::is_same_v<V, double>)
    return ColumnKind::f64;
  else
    return ColumnKind::boolean;
}

// No per-row step: the rows are written as they are read.
struct NoFold {
  Result<void> operator()(const db::Statement&) { return {}; }
  std::optional<std::int64_t> computed(std::size_t) const { return std::nullopt; }
};

// Writes the statement's current row as record R, straight from its columns: the same bytes as
// Codec<R>::write of what read_row<R>(s) reads, without the record in between. Where
// fold.computed(field) has a value, that integer is written instead of the field's column (whose
// type is still checked). False when read_row would refuse the row; the text is then partly written
// and the caller cuts it back.
template <Record R, class Fold = NoFold>
bool write_row(JsonWriter& w, const db::Statement& s, const Fold& fold = {}) {
  bool ok = true;
  int col = 0;
  const auto& keys = key_texts<R>();
  w.punct('{');
  for_each_field(describe_record<R>(), [&](const auto& f, std::size_t i) {
    using M = std::remove_cvref_t<decltype(std::declval<R&>().*(f.member))>;
    if (!ok) return;
    w.raw(keys[i]);
    if constexpr (is_column_kind<M>) {
      const int c = col++;
      if constexpr (std::is_same_v<M, std::int64_t>) {
        if (const auto v = fold.computed(i)) {
          ok = column_is_integer(s, c);
          w.integer(*v);
          return;
        }
      }
      ok = write_column(w, s, c, column_kind<M>(), is_optional<M>::value);
    } else {
      write_value(w, M{});  // read_row leaves it for the caller: its default
    }
  });
  w.punct('}');
  return ok;
}

// A list answer read from its statement while it is written, with no list of records in between:
// a long list (a whole catalogue, an unbounded ledger) would otherwise sit in memory twice, as
// records and as text. It holds the Database lock until the answer is written, as a handler that
// built the list would have held it while reading. Rows read as collect_rows reads them: a row that
// cannot be read is left out and a failing step ends the list. `expected_rows`, when known, lets
// the writer reserve the text once.
//
// A Fold (a running balance, totals) sees every listed row in order: `Result<void> operator()(const
// db::Statement&)` reads the current row's columns (tolerating a row that turns out unreadable: it
// is left out and the fold's state put back), and `computed(field)` may give an integer field's value.
// A failing fold fails the whole answer with its text.
template <Record R, class Fold = NoFold>
class RowStream {
 public:
  RowStream(Database::Guard guard, db::Statement stmt, std::size_t expected_rows = 0, Fold fold = {})
      : guard_(std::move(guard)), stmt_(std::move(stmt)), expected_rows_(expected_rows), fold_(std::move(fold)) {}

  // Steps the statement from its first row (keeping its bindings) and calls fn with each record;
  // answers the fold's final state.
  template <class Fn>
  Result<Fold> each(Fn&& fn) const {
    stmt_.rewind();
    Fold fold = fold_;
    for (;;) {
      auto more = stmt_.step();
      if (!more || !*more) break;
      auto row = read_row<R>(stmt_);
      if (!row) continue;
      TRY(fold(stmt_));
      for_each_field(describe_record<R>(), [&](const auto& f, std::size_t i) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype((*row).*(f.member))>, std::int64_t>)
          if (const auto v = fold.computed(i)) (*row).*(f.member) = *v;
      });
      fn(*row);
    }
    return fold;
  }

  // Writes the list as a JSON array from its first row; answers the fold's final state.
  Result<Fold> write(JsonWriter& w) const {
    stmt_.rewind();
    Fold fold = fold_;
    std::string& out = w.out();
    out.push_back('[');
    const std::size_t start = out.size();
    std::size_t n = 0;
    for (;;) {
      auto more = stmt_.step();
      if (!more || !*more) break;
      const std::size_t mark = out.size();
      const Fold before = fold;
      Result<void> folded = fold(stmt_);
      if (n > 0) out.push_back(',');
      if (!write_row<R>(w, stmt_, fold)) {
        out.resize(mark);
        fold = before;
        continue;
      }
      TRY(std::move(folded));
      // Reserve the likely size once, from the first rows, instead of doubling the text over and
      // over (each step a copy of all that was written, twice the memory meanwhile).
      if (++n == kSizeSample && expected_rows_ > 2 * kSizeSample) reserve_from_sample(out, start, expected_rows_);
    }
    out.push_back(']');
    return fold;
  }

 private:
  Database::Guard guard_;  // declared first: the statement is finalized while the lock is held
  mutable db::Statement stmt_;
  std::size_t expected_rows_;
  Fold fold_;
};

template <class R, class Fold>
struct Codec<RowStream<R, Fold>> {
  static Json encode(const RowStream<R, Fold>& v) {
    Json a = Json::array();
    auto done = v.each([&](const R& r) { a.push_back(Codec<R>::encode(r)); });
    return done ? a : Json(done.error());
  }
  static Result<void> write(JsonWriter& w, const RowStream<R, Fold>& v) {
    TRY(v.write(w));
    return {};
  }
  static std::string ts(TsTypes& t) { return ts_operand(ts_type<R>(t)) + "[]"; }
};

// An answer written by a function of its own (a long list with a head and totals around it),
// declared as the Shape its text has. The function may run more than once (debug builds compare its
// text with a tree) and must write the same each time; its failure fails the answer with its text.
template <class Shape>
struct Streamed {
  mutable std::move_only_function<Result<void>(JsonWriter&)> write;
};

template <class Shape>
struct Codec<Streamed<Shape>> {
  static Json encode(const Streamed<Shape>& v) {
    std::string text;
    JsonWriter w{text};
    auto done = v.write(w);
    return done ? Json::parse(text) : Json(done.error());
  }
  static Result<void> write(JsonWriter& w, const Streamed<Shape>& v) { return v.write(w); }
  static std::string ts(TsTypes& t) { return ts_type<Shape>(t); }
};

// Writes v as write_value does, through its codec's write when that can fail.
template <class T>
Result<void> write_checked(JsonWriter& w, const T& v) {
  if constexpr (requires {
                  { Codec<T>::write(w, v) } -> std::same_as<Result<void>>;
                }) {
    return Codec<T>::write(w, v);
  } else {
    write_value(w, v);
    return {};
  }
}

// ---- parameter declarations ---------------------------------------------------------------------

template <class T>
struct Required {
  using value_type = T;
  std::string_view key;
};
template <class T>
struct Optional {
  using value_type = std::optional<T>;
  std::string_view key;
};
struct DbParam {
  using value_type = Database;
};
struct RuntimeParam {
  using value_type = CloudSyncRuntime;
};
struct AuthParam {
  using value_type = AuthSessionState;
};
struct AppParam {
  using value_type = AppHandle;
};

template <class T>
constexpr Required<T> arg(std::string_view key) {
  return {key};
}
template <class T>
constexpr Optional<T> opt(std::string_view key) {
  return {key};
}
constexpr DbParam db() { return {}; }
constexpr RuntimeParam runtime() { return {}; }
constexpr AuthParam auth_session() { return {}; }  // `authSession`, or `authSessionState` in login
constexpr AppParam app_handle() { return {}; }

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);
std::string missing_key(std::string_view command, std::string_view key);

template <class P>
Result<typename P::value_type> read_param(const P& p, const Json& args, const State& st, std::string_view cmd) {
  if constexpr (std::is_same_v<P, DbParam>)
    return st.db;
  else if constexpr (std::is_same_v<P, RuntimeParam>)
    return st.runtime;
  else if constexpr (std::is_same_v<P, AuthParam>)
    return st.auth;
  else if constexpr (std::is_same_v<P, AppParam>)
    return st.app;
  else {
    const Json* v = find_last(args, p.key);
    using V = typename P::value_type;
    if (!v) {
      if constexpr (is_optional<V>::value)
        return V{};
      else
        return fail(invalid_args(p.key, cmd, missing_key(cmd, p.key)));
    }
    auto decoded = Codec<V>::decode(*v);
    if (!decoded) return fail(invalid_args(p.key, cmd, decoded.error()));
    return std::move(*decoded);
  }
}

// The type-erased command: argument text and state in, one answer out.
using Wrapper = std::function<Answer(std::string_view args_text, const State& state)>;

Answer error_answer(std::string text);
// Ends the process when a written answer differs from the tree's text (debug builds only).
void check_same_text(std::string_view command, std::string_view written, std::string_view tree);
// Runs body, turning an escaping exception into the fixed internal-failure answer (logged).
Answer guarded(std::string_view command, const std::function<Answer()>& body);

template <class H, class... P>
Wrapper make_wrapper(std::string name, H handler, P... params) {
  return [name = std::move(name), handler = std::move(handler), params...](std::string_view text,
                                                                           const State& st) -> Answer {
    return guarded(name, [&]() -> Answer {
      auto args = parse_arguments(text, name);
      if (!args) return error_answer(std::move(args.error()));
      std::tuple<std::optional<typename P::value_type>...> values;
      std::optional<std::string> err;
      // Declared order; the first failing parameter ends the call.
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
              if (err) return;
              auto v = read_param(std::get<I>(std::tie(params...)), *args, st, name);
              if (!v)
                err = std::move(v.error());
              else
                std::get<I>(values).emplace(std::move(*v));
            }(),
            ...);
      }
      (std::index_sequence_for<P...>{});
      if (err) return error_answer(std::move(*err));
      auto result = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::invoke(handler, std::move(*std::get<I>(values))...);
      }
      (std::index_sequence_for<P...>{});
      if (!result) return error_answer(std::move(result.error()));
      using T = typename decltype(result)::value_type;
      if constexpr (std::is_void_v<T>)
        return Answer{true, AnswerText{"null"}};
      else {
        Result<void> written;
        Answer a = Answer::written(true, [&](JsonWriter& w) { written = write_checked(w, *result); });
        if (!written) return error_answer(std::move(written.error()));
#ifndef NDEBUG
        // Debug builds (the test suites) also encode through the JSON tree: the text must not differ
        // by a byte from what that path writes.
        check_same_text(name, a.text.json(), dump(to_json(*result)));
#endif
        return a;
      }
    });
  };
}

// What a declared command takes and answers, in TypeScript: its arguments in declared order (state
// parameters are not arguments) and its answer type.
struct CommandArgType {
  std::string key;
  std::string type;
  bool required = true;
};
struct CommandType {
  std::vector<CommandArgType> args;
  std::string result;
};

template <class P>
inline constexpr bool is_argument = requires(P p) {
  p.key;
};

// The keys of the arguments among params, in declared order.
template <class... P>
std::vector<std::string_view> argument_keys(const P&... params) {
  std::vector<std::string_view> keys;
  (
      [&] {
        if constexpr (is_argument<P>) keys.push_back(params.key);
      }(),
      ...);
  return keys;
}

// The types come from the declaration's template arguments, the keys from its values.
template <class H, class... P>
CommandType describe_command(TsTypes& t, const std::vector<std::string_view>& keys) {
  CommandType c;
  std::size_t k = 0;
  (
      [&] {
        if constexpr (is_argument<P>) {
          using V = typename P::value_type;
          const std::string key{keys.at(k++)};
          if constexpr (is_optional<V>::value)
            c.args.push_back({key, ts_type<typename V::value_type>(t), false});
          else
            c.args.push_back({key, ts_type<V>(t), true});
        }
      }(),
      ...);
  using R = std::invoke_result_t<H&, typename P::value_type&&...>;
  using T = typename R::value_type;
  if constexpr (std::is_void_v<T>)
    c.result = "null";
  else
    c.result = ts_type<T>(t);
  return c;
}

// A declared command's describer: a plain function pointer and the argument keys, only used by the
// interface generator.
struct CommandDescriber {
  CommandType (*describe)(TsTypes&, const std::vector<std::string_view>&) = nullptr;
  std::vector<std::string_view> keys;

  explicit operator bool() const { return describe != nullptr; }
  CommandType operator()(TsTypes& t) const { return describe(t, keys); }
};

// Collects the declarations of every command module. A name outside the command table, or declared
// twice, makes finish() fail, so start-up stops.
class Registry {
 public:
  template <class H, class... P>
  void add(std::string_view name, H handler, P... params) {
    // The describer is a plain function pointer, only called by the interface generator.
    put(name, make_wrapper(std::string{name}, std::move(handler), params...),
        CommandDescriber{&describe_command<H, P...>, argument_keys(params...)});
  }
  // Start-up fails on the first bad declaration.
  Result<void> finish() const;
  const std::vector<Wrapper>& slots() const { return slots_; }
  // Per table slot: the declared command's describer, empty where none is declared.
  const std::vector<CommandDescriber>& describers() const { return describers_; }

  Registry();

 private:
  void put(std::string_view name, Wrapper w, CommandDescriber describe);
  std::vector<Wrapper> slots_;                // indexed like the command table
  std::vector<CommandDescriber> describers_;  // likewise
  std::vector<std::string> problems_;
};

}  // namespace vz::cmd
