// How the process ends and how its background threads start.
#pragma once
#include <functional>
#include <string_view>

namespace vz::app {

// The exit statuses of the program, as --help and the README list them.
inline constexpr int kExitOk = 0;             // the window closed, a signal with --serve, --help, a hand-off
inline constexpr int kExitUsage = 2;          // an unknown argument or a missing value
inline constexpr int kExitPortInUse = 3;      // --serve: another program listens on the port
inline constexpr int kExitStartFailed = 101;  // any other start-up failure

// A start-up failure: "<message>: <cause>" (or the text alone when cause is empty) in the log and
// on stderr, then exit status 101 (or the status given) at once. No dialog; no static destructor
// runs, so a detached thread never races one.
[[noreturn]] void stop(std::string_view message, std::string_view cause, int status = kExitStartFailed);
[[noreturn]] void stop_with(std::string_view text, int status = kExitStartFailed);

// The end of a run that started (window closed, SIGINT/SIGTERM with --serve): "stopped (<why>)" in
// the log, then exit_now(0).
[[noreturn]] void finish(std::string_view why);

// The normal end: flush and _exit(status). No thread is joined and the database is not closed:
// every committed transaction is already on disk.
[[noreturn]] void exit_now(int status);

// Starts fn on a detached thread named name (at most 15 bytes are kept). A thread that cannot be
// created stops the program with "failed to spawn thread".
void spawn_detached(std::string_view name, std::function<void()> fn);

}  // namespace vz::app
