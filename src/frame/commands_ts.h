// The TypeScript map of the command table, printed into web/src/lib/commands.gen.ts by
// tools/gen_commands.cpp: every record interface, then `Commands`, one entry per table name.
#pragma once
#include <string>

#include "frame/registry.h"

namespace vz::cmd {

// The entry of a table name that no module declares yet.
inline constexpr std::string_view kUndeclaredCommandType = "{ args: Record<string, unknown>; result: unknown }";

// The whole file text. Fails when a type has no description, two records share a name with other
// fields, or a declared command answers raw Json (declare its shape with JsonAs<Shape>).
Result<std::string> commands_typescript(const Registry& registry);

}  // namespace vz::cmd
