// One logger per module target ("migrations", "seed", "commands", "products", ...). By default no sink
// is installed, so records go nowhere; the program adds its log file (enable_file_logging) and, with
// QEV_LOG, stderr (enable_stderr_logging) for every target. Records are at info and above unless
// QEV_LOG chooses another level.
// Never pass a secret (password, token, key) or a customer's data to a logger: the log file is
// what a user sends to support.
#pragma once
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "core/result.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

namespace vz::log {

// The logger of a module target, created on first use; all targets share one set of sinks.
std::shared_ptr<spdlog::logger> get(const std::string& target);

// Level names as QEV_LOG takes them: "debug", "info", "warn". Sets that level for every target and
// copies the records to stderr; anything else changes nothing.
void enable_stderr_logging(const std::string& level);

// The log file rotates at kFileBytes; kFiles older ones are kept beside it (name.1.log, ...).
inline constexpr std::size_t kFileBytes = 1u << 20;
inline constexpr std::size_t kFiles = 3;

// Writes every target's records to `file` as well, each one flushed as it is written (the process
// ends with _exit). Error: why the file cannot be opened.
Result<void> enable_file_logging(const std::filesystem::path& file);

// Adds or removes a sink shared by every target (tests capture records this way).
void add_sink(std::shared_ptr<spdlog::sinks::sink> sink);
void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink);

// Warning after a successful change whose secondary effect failed: "<what> after <command>: <error>",
// for example what = "audit log failed" or "cloud sync enqueue failed".
void after_change_warning(const std::string& target, const std::string& what, const std::string& command,
                          const std::string& error);

}  // namespace vz::log
