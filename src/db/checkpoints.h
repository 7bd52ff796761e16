// The write-ahead log folded back into the file off the writer's path. SQLite's own automatic
// checkpoint runs inside the commit that crosses its threshold, so one sale in a thousand pages would
// pay for copying the log (and, while a long read holds an old snapshot, every commit tries again).
// Here the writer's commit only notes the log's length; a thread with a connection of its own runs a
// passive checkpoint (it never waits for a reader or the writer) once the log is long, and again
// while readers keep some of it from being copied. What needs the writer to stand still, starting a
// long log over under continuous writing and cutting the file back, that thread does in short steps,
// each giving up rather than keep the writer waiting long.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/result.h"
#include "db/sqlite.h"

namespace vz::db {

// Frames in the log from which the background checkpoint starts (SQLite's own default threshold).
inline constexpr int kCheckpointFrames = 1000;

// The log's length once a checkpoint has copied it all: a long read (a backup's copy) lets the log
// grow by every commit made meanwhile, gigabytes on a busy day, and SQLite otherwise keeps a log
// file at the longest it has ever been. A log that grows past it while the tills sell without a
// pause is started over as soon as it is copied.
inline constexpr std::int64_t kLogKeptBytes = std::int64_t{64} << 20;

// Turns the writer's automatic checkpoint off and starts the background one, until the writer
// closes, and keeps the log to kLogKeptBytes once it is copied. Nothing happens for a database that
// is not in WAL mode (a memory database).
Result<void> checkpoint_in_background(Connection& writer);

// The log's length past which it is started over under continuous writing (a few gigabytes), for
// tests that cannot write that much; nullopt puts the program's own back.
void set_log_restart_bytes_for_tests(std::optional<std::int64_t> bytes);

// A checkpoint of `mode` ("PASSIVE", "FULL", "RESTART" or "TRUNCATE") on `conn`, as the pragma runs
// it, that waits for a background checkpoint of this process to end instead of being refused by it.
// Failure: the engine's text.
Result<void> checkpoint(Connection& conn, std::string_view mode);

}  // namespace vz::db
