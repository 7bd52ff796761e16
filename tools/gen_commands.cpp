// Prints web/src/lib/commands.gen.ts, the TypeScript map of every command, from the declarations of
// the command modules. With a path argument, writes there instead of standard output.
#include <fstream>
#include <iostream>

#include "frame/commands_ts.h"
#include "frame/dispatcher.h"

int main(int argc, char** argv) {
  auto registry = vz::cmd::build_registry();
  if (!registry) {
    std::cerr << "gen_commands: " << registry.error() << "\n";
    return 1;
  }
  auto text = vz::cmd::commands_typescript(*registry);
  if (!text) {
    std::cerr << "gen_commands: " << text.error() << "\n";
    return 1;
  }
  if (argc < 2) {
    std::cout << *text;
    return std::cout ? 0 : 1;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << *text;
  out.close();
  if (!out) {
    std::cerr << "gen_commands: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
