// Records: a struct described once with VZ_RECORD, its keys the member names in order. The
// description serves decoding (object form with snake_case keys, or array form with every field in
// order), encoding (keys in field order) and row reading (frame/rows.h); any other fold over a
// record's fields goes through for_each_field.
#pragma once
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "frame/ts.h"

namespace vz::cmd {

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

}  // namespace vz::cmd
