// Selects a command by its exact name and runs its wrapper. The names form a fixed table compiled
// into the program; a name outside it, or inside it without a handler, is not found.
#pragma once
#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "core/tasks.h"
#include "frame/registry.h"

namespace vz::cmd {

inline constexpr std::size_t kCommandCount = 186;
extern const std::array<std::string_view, kCommandCount> kCommandNames;
// The table's groups, one per module folder (src/modules/<group>), and their sizes in table order.
inline constexpr std::size_t kCommandGroupCount = 12;
extern const std::array<std::size_t, kCommandGroupCount> kCommandGroupSizes;

// The table's name at index i (i < kCommandCount).
std::string_view command_name(std::size_t i);
// Index of name in the command table: names shorter than 5 or longer than 31 bytes are refused at
// once, and only names of the same length are compared, byte for byte.
std::optional<std::size_t> find_command(std::string_view name);
// True for the commands that run on the task runtime: the three update commands and login.
bool is_async_command(std::string_view name);

// Where the command queue runs a command.
//   write:  the one writer thread, in arrival order (every command that changes data, and the few
//           reads that write on the side: default rows).
//   read:   a thread of the read lane, on a read-only connection of its own, inside one read
//           transaction, so the whole answer comes from one snapshot beside the writer.
//   quick:  the same, on threads and connections of their own, for the reads a till or a screen
//           waits on that touch a few rows (the till's search, the session, the settings): a lane
//           that long reports cannot fill.
//   remote: a thread of the remote lane: the command talks to a server (or copies the whole file)
//           and takes the Database lock only around its own reads and writes.
// A confirmed restore is the one command that excludes all others; the queue tells it by its
// arguments (restore_excludes).
enum class Lane { write, read, quick, remote };
Lane command_lane(std::string_view name);
// True for a restore asked to replace the file ("confirm": true); a preview only reads a backup.
bool restore_excludes(std::string_view name, std::string_view args);
// "Command <name> not found", the name as sent: the one not-found text of every transport.
std::string not_found_text(std::string_view name);

using Responder = std::function<void(Answer)>;

class Dispatcher {
 public:
  Dispatcher(Registry registry, State state, TaskRuntime& tasks);
  // Runs the named command and answers through respond exactly once (later, on the task runtime,
  // for the asynchronous commands). Returns false without answering when no command has the name.
  bool dispatch(std::string_view name, std::string_view args, Responder respond) const;
  // The same, with `db` handed to the command instead of the shared writer (a read connection).
  bool dispatch(std::string_view name, std::string_view args, Responder respond, const Database& db) const;
  // Synchronous convenience for transports that wait: the answer, or nullopt when not found.
  std::optional<Answer> call(std::string_view name, std::string_view args) const;
  const State& state() const { return state_; }

 private:
  bool dispatch_in(const State& state, std::string_view name, std::string_view args, Responder respond) const;
  Registry registry_;
  State state_;
  TaskRuntime& tasks_;
};

// Registers every command module; start-up fails on a bad declaration.
Result<Registry> build_registry();

}  // namespace vz::cmd
