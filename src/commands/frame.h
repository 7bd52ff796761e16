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

// One answer: ok with a value, or an error whose value is a JSON string.
struct Answer {
  bool ok = false;
  Json value;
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

template <class R, class M>
struct Field {
  std::string_view name;
  M R::*member;
  bool omit_when_absent = false;  // for optional fields whose record leaves the key out when absent
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view name, M R::*member) {
  return {name, member, false};
}
template <class R, class M>
constexpr Field<R, M> field_omitted_when_absent(std::string_view name, M R::*member) {
  return {name, member, true};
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

// Declares a record: VZ_RECORD(Account, field("id", &Account::id), field("name", &Account::name));
// Use it in the namespace of the record type.
#define VZ_RECORD(Type, ...)                                                          \
  [[maybe_unused]] inline constexpr auto vz_describe(std::type_identity<Type>) {      \
    return ::vz::cmd::record_desc<Type>(#Type __VA_OPT__(, ) __VA_ARGS__);            \
  }

template <class T>
concept Record = requires { vz_describe(std::type_identity<T>{}); };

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
};

template <>
struct Codec<std::int64_t> {
  static std::string expected() { return "i64"; }
  static Result<std::int64_t> decode(const Json& j);
  static Json encode(std::int64_t v) { return v; }
};

template <>
struct Codec<double> {
  static std::string expected() { return "f64"; }
  static Result<double> decode(const Json& j) {
    if (!j.is_number()) return fail(invalid_type(j, expected()));
    return j.get<double>();
  }
  static Json encode(double v) { return v; }
};

template <>
struct Codec<bool> {
  static std::string expected() { return "a boolean"; }
  static Result<bool> decode(const Json& j) {
    if (!j.is_boolean()) return fail(invalid_type(j, expected()));
    return j.get<bool>();
  }
  static Json encode(bool v) { return v; }
};

// Raw JSON, for the few arguments that carry free-form data.
template <>
struct Codec<Json> {
  static std::string expected() { return "any value"; }
  static Result<Json> decode(const Json& j) { return j; }
  static Json encode(const Json& v) { return v; }
  static Json encode(Json&& v) { return std::move(v); }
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
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <Record R>
struct Codec<R> {
  static constexpr auto desc = describe_record<R>();

  static constexpr bool names_distinct() {
    std::array<std::string_view, desc.size> names{};
    std::size_t i = 0;
    std::apply([&](const auto&... f) { ((names[i++] = std::string_view{f.name}), ...); }, desc.fields);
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

 private:
  // Field names are distinct, so members are appended without the keyed search of operator[].
  template <class Self>
  static Json encode_fields(Self&& r) {
    Json o = Json::object();
    auto& members = o.get_ref<Json::object_t&>();
    members.reserve(desc.size);
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                using M = std::remove_cvref_t<decltype(r.*(f.member))>;
                if constexpr (is_optional<M>::value) {
                  if (f.omit_when_absent && !(r.*(f.member))) return;
                }
                members.emplace_back(std::string{f.name}, Codec<M>::encode(std::forward<Self>(r).*(f.member)));
              }(),
              ...);
        },
        desc.fields);
    return o;
  }

  static Result<R> decode_object(const Json& j) {
    R r{};
    std::array<bool, desc.size> seen{};
    // Keys in sent order: the first wrong kind or repeated field wins.
    for (const auto& [key, value] : j.items()) {
      std::optional<std::string> err;
      std::size_t index = 0;
      std::apply(
          [&](const auto&... f) {
            (
                [&] {
                  const std::size_t i = index++;
                  if (err || f.name != key) return;
                  if (seen[i]) {
                    err = "duplicate field `" + std::string{f.name} + "`";
                    return;
                  }
                  seen[i] = true;
                  using M = std::remove_cvref_t<decltype(r.*(f.member))>;
                  auto v = Codec<M>::decode(value);
                  if (!v) err = std::move(v.error());
                  else r.*(f.member) = std::move(*v);
                }(),
                ...);
          },
          desc.fields);
      if (err) return fail(std::move(*err));
    }
    // Then missing fields in declared order; an absent optional field stays absent.
    std::optional<std::string> err;
    std::size_t index = 0;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                const std::size_t i = index++;
                using M = std::remove_cvref_t<decltype(r.*(f.member))>;
                if (err || seen[i] || is_optional<M>::value) return;
                err = "missing field `" + std::string{f.name} + "`";
              }(),
              ...);
        },
        desc.fields);
    if (err) return fail(std::move(*err));
    return r;
  }

  static Result<R> decode_array(const Json& j) {
    if (j.size() != desc.size)
      return fail("invalid length " + std::to_string(j.size()) + ", expected " + expected() + " with " +
                  std::to_string(desc.size) + " elements");
    R r{};
    std::optional<std::string> err;
    std::size_t index = 0;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                const std::size_t i = index++;
                if (err) return;
                using M = std::remove_cvref_t<decltype(r.*(f.member))>;
                auto v = Codec<M>::decode(j[i]);
                if (!v) err = std::move(v.error());
                else r.*(f.member) = std::move(*v);
              }(),
              ...);
        },
        desc.fields);
    if (err) return fail(std::move(*err));
    return r;
  }
};

template <class T>
Json to_json(T&& v) {
  return Codec<std::remove_cvref_t<T>>::encode(std::forward<T>(v));
}

// ---- reading records from rows ------------------------------------------------------------------

template <class M>
Result<void> read_column(const db::Statement& s, int col, M& out) {
  if constexpr (std::is_same_v<M, std::string>) out = TRY(s.text(col));
  else if constexpr (std::is_same_v<M, std::int64_t>) out = TRY(s.i64(col));
  else if constexpr (std::is_same_v<M, double>) out = TRY(s.f64(col));
  else if constexpr (std::is_same_v<M, bool>) out = TRY(s.boolean(col));
  else if constexpr (std::is_same_v<M, std::optional<std::string>>) out = TRY(s.opt_text(col));
  else if constexpr (std::is_same_v<M, std::optional<std::int64_t>>) out = TRY(s.opt_i64(col));
  else if constexpr (std::is_same_v<M, std::optional<double>>) out = TRY(s.opt_f64(col));
  else if constexpr (std::is_same_v<M, std::optional<bool>>) out = TRY(s.opt_boolean(col));
  else static_assert(sizeof(M) == 0, "not a column kind");
  return {};
}

template <class M>
inline constexpr bool is_column_kind =
    std::is_same_v<M, std::string> || std::is_same_v<M, std::int64_t> || std::is_same_v<M, double> ||
    std::is_same_v<M, bool> || std::is_same_v<M, std::optional<std::string>> ||
    std::is_same_v<M, std::optional<std::int64_t>> || std::is_same_v<M, std::optional<double>> ||
    std::is_same_v<M, std::optional<bool>>;

// Reads the record's scalar fields from columns 0, 1, ... in field order, starting at `first`.
// List and nested-record fields take no column and are left for the caller to fill.
template <Record R>
Result<R> read_row(const db::Statement& s, int first = 0) {
  constexpr auto desc = describe_record<R>();
  R r{};
  int col = first;
  Result<void> status;
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              using M = std::remove_cvref_t<decltype(r.*(f.member))>;
              if constexpr (is_column_kind<M>) {
                if (status) status = read_column(s, col, r.*(f.member));
                ++col;
              }
            }(),
            ...);
      },
      desc.fields);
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
struct DbParam { using value_type = Database; };
struct RuntimeParam { using value_type = CloudSyncRuntime; };
struct AuthParam { using value_type = AuthSessionState; };
struct AppParam { using value_type = AppHandle; };

template <class T>
constexpr Required<T> arg(std::string_view key) { return {key}; }
template <class T>
constexpr Optional<T> opt(std::string_view key) { return {key}; }
constexpr DbParam db() { return {}; }
constexpr RuntimeParam runtime() { return {}; }
constexpr AuthParam auth_session() { return {}; }  // `authSession`, or `authSessionState` in login
constexpr AppParam app_handle() { return {}; }

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);
std::string missing_key(std::string_view command, std::string_view key);

template <class P>
Result<typename P::value_type> read_param(const P& p, const Json& args, const State& st, std::string_view cmd) {
  if constexpr (std::is_same_v<P, DbParam>) return st.db;
  else if constexpr (std::is_same_v<P, RuntimeParam>) return st.runtime;
  else if constexpr (std::is_same_v<P, AuthParam>) return st.auth;
  else if constexpr (std::is_same_v<P, AppParam>) return st.app;
  else {
    const Json* v = find_last(args, p.key);
    using V = typename P::value_type;
    if (!v) {
      if constexpr (is_optional<V>::value) return V{};
      else return fail(invalid_args(p.key, cmd, missing_key(cmd, p.key)));
    }
    auto decoded = Codec<V>::decode(*v);
    if (!decoded) return fail(invalid_args(p.key, cmd, decoded.error()));
    return std::move(*decoded);
  }
}

// The type-erased command: argument text and state in, one answer out.
using Wrapper = std::function<Answer(std::string_view args_text, const State& state)>;

Answer error_answer(std::string text);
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
              if (!v) err = std::move(v.error());
              else std::get<I>(values).emplace(std::move(*v));
            }(),
            ...);
      }(std::index_sequence_for<P...>{});
      if (err) return error_answer(std::move(*err));
      auto result = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::invoke(handler, std::move(*std::get<I>(values))...);
      }(std::index_sequence_for<P...>{});
      if (!result) return error_answer(std::move(result.error()));
      using T = typename decltype(result)::value_type;
      if constexpr (std::is_void_v<T>) return Answer{true, nullptr};
      else if constexpr (std::is_same_v<T, Json>) return Answer{true, std::move(*result)};  // no deep copy
      else return Answer{true, to_json(std::move(*result))};
    });
  };
}

// Collects the declarations of every command module. A name outside the command table, or declared
// twice, makes finish() fail, so start-up stops.
class Registry {
 public:
  template <class H, class... P>
  void add(std::string_view name, H handler, P... params) {
    put(name, make_wrapper(std::string{name}, std::move(handler), params...));
  }
  // Start-up fails on the first bad declaration.
  Result<void> finish() const;
  const std::vector<Wrapper>& slots() const { return slots_; }

  Registry();

 private:
  void put(std::string_view name, Wrapper w);
  std::vector<Wrapper> slots_;  // indexed like the command table
  std::vector<std::string> problems_;
};

}  // namespace vz::cmd
