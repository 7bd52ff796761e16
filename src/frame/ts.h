// The TypeScript description of the command types: tools/gen_commands.cpp asks each codec for the
// type of what it reads and writes, and web/src/lib/commands.gen.ts is printed from the answers.
// Every codec has a `static std::string ts(TsTypes&)`; a record's gives its name and defines its
// interface once.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vz::cmd {

// Every value a command reads or answers has a Codec (frame/codec.h); its ts() describes it.
template <class T, class = void>
struct Codec;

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
constexpr std::string_view qualified_type_name() {
  return __PRETTY_FUNCTION__;
}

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

}  // namespace vz::cmd
