// Codecs: how each value a command takes is read from the argument text, and how each answer is
// written into its JSON text and described in TypeScript. The argument text is parsed once.
#pragma once
#include <array>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/result.h"
#include "frame/json_writer.h"
#include "frame/record.h"
#include "frame/ts.h"

namespace vz::cmd {

inline constexpr std::string_view kNotJsonObject = "invalid args: the argument text is not a JSON object";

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

}  // namespace vz::cmd
