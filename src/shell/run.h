// The program's start-up, in order: the process configuration (before any thread), the
// application context on an 8 MiB start-up thread, the single-instance check, the window (or, with
// --serve, the loopback bridge), the setup step, then the event loop. Never returns: the process
// ends with exit status 0 when the window closes (or on SIGINT/SIGTERM with --serve) and after
// --help or --version, 2 for a bad command line, 3 when the --serve port is taken, 101 on any other
// start-up failure (app/process.h).
#pragma once
#include "app/assets.h"

namespace vz::shell {

[[noreturn]] void run(int argc, char** argv, char** envp, app::AssetTable assets);

inline constexpr std::string_view kShellFailed = "خطأ أثناء تشغيل التطبيق";

}  // namespace vz::shell
