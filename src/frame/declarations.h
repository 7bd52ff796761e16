// How a command's parameters are declared and its handler wrapped. A command is declared once, with
// its parameters in order:
//   r.add("get_products", get_products, db(), arg<std::string>("tenantId"), opt<std::string>("search"));
// The handler receives the decoded values in that order and returns Result<T>; T is encoded as JSON
// (Result<void> answers null). The first argument that fails to decode ends the call with
//   "invalid args `<key>` for command `<name>`: <reason>"
// and the handler is never called, so no lock is taken and nothing is read or written.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/result.h"
#include "db/database.h"
#include "frame/answer.h"
#include "frame/codec.h"
#include "frame/json_writer.h"
#include "frame/ts.h"

namespace vz::cmd {

// The shared state objects a command may ask for.
struct State {
  Database db;
  CloudSyncRuntime runtime;
  AuthSessionState auth;
  AppHandle app;
};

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

}  // namespace vz::cmd
