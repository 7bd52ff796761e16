// How the process ends and how its background threads start.
#pragma once
#include <functional>
#include <string_view>

namespace vz::app {

// A start-up failure: "<message>: <cause>" (or the text alone when cause is empty) on stderr, then
// exit status 101 at once. No dialog; no static destructor runs, so a detached thread never races one.
[[noreturn]] void stop(std::string_view message, std::string_view cause);
[[noreturn]] void stop_with(std::string_view text);

// The normal end (window closed, SIGINT/SIGTERM with --serve): flush and _exit(0). No thread is
// joined and the database is not closed: every committed transaction is already on disk.
[[noreturn]] void exit_now(int status);

// Starts fn on a detached thread named name (at most 15 bytes are kept). A thread that cannot be
// created stops the program with "failed to spawn thread".
void spawn_detached(std::string_view name, std::function<void()> fn);

}  // namespace vz::app
