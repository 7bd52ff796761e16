// One logger per module target ("migrations", "seed", "commands", "products", ...). By default no sink
// is installed, so records go nowhere; enable_stderr_logging (QEV_LOG) adds stderr for every target.
// Never pass a secret (password, token, key) to a logger.
#pragma once
#include <memory>
#include <string>

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

namespace vz::log {

// The logger of a module target, created on first use; all targets share one set of sinks.
std::shared_ptr<spdlog::logger> get(const std::string& target);

// Level names as QEV_LOG takes them: "debug", "info", "warn". Anything else leaves logging silent.
void enable_stderr_logging(const std::string& level);

// Adds or removes a sink shared by every target (tests capture records this way).
void add_sink(std::shared_ptr<spdlog::sinks::sink> sink);
void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink);

// Warning after a successful change whose secondary effect failed: "<what> after <command>: <error>",
// for example what = "audit log failed" or "cloud sync enqueue failed".
void after_change_warning(const std::string& target, const std::string& what, const std::string& command,
                          const std::string& error);

}  // namespace vz::log
