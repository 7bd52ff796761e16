// The registry of declared commands: each module's register function adds its commands to it.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "frame/declarations.h"

namespace vz::cmd {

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
