/*
 * Hands out named loggers that all write through one distributing sink. The registry holds that
 * sink, the loggers made so far and the current level; its mutex covers the map and the level.
 * Since a logger points at the distributor and not at the real outputs, an output added later also
 * receives records from loggers handed out earlier.
 */
#include "core/log.h"

#include <mutex>
#include <unordered_map>

#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace vz::log {
namespace {

struct Registry {
  std::mutex mu;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks = std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> loggers;
  spdlog::level::level_enum level = spdlog::level::info;
};

Registry& registry() {
  // Leaked on purpose: detached threads may log while static destructors run.
  static Registry* r = new Registry();
  return *r;
}

}  // namespace

std::shared_ptr<spdlog::logger> get(const std::string& target) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  auto it = r.loggers.find(target);
  if (it != r.loggers.end()) return it->second;
  auto logger = std::make_shared<spdlog::logger>(target, r.sinks);
  logger->set_level(r.level);
  // Records are few; each reaches the file at once, since no destructor flushes at the end.
  logger->flush_on(spdlog::level::trace);
  r.loggers.emplace(target, logger);
  return logger;
}

void enable_stderr_logging(const std::string& level) {
  spdlog::level::level_enum lv;
  if (level == "debug")
    lv = spdlog::level::debug;
  else if (level == "info")
    lv = spdlog::level::info;
  else if (level == "warn")
    lv = spdlog::level::warn;
  else
    return;
  auto& r = registry();
  std::lock_guard lock(r.mu);
  r.level = lv;
  // A logger takes the level only when it is made, so those already in the map need the new one
  // here; r.level serves the later ones.
  for (auto& [_, logger] : r.loggers) logger->set_level(lv);
  auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  sink->set_pattern("[%Y-%m-%dT%H:%M:%S.%e] [%n] [%l] %v");
  r.sinks->add_sink(sink);
}

Result<void> enable_file_logging(const std::filesystem::path& file) {
  // spdlog reports a file it cannot open by throwing; the catch turns that into the Result's
  // error.
  try {
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file.string(), kFileBytes, kFiles);
    // The process id tells apart two programs running on separate data folders.
    sink->set_pattern("[%Y-%m-%dT%H:%M:%S.%e%z] [%P] [%n] [%l] %v");
    registry().sinks->add_sink(std::move(sink));
    return {};
  } catch (const spdlog::spdlog_ex& e) {
    return fail(e.what());
  }
}

// No registry lock is taken here: the sinks pointer is set once at construction, and dist_sink_mt
// guards its list with a mutex of its own.
void add_sink(std::shared_ptr<spdlog::sinks::sink> sink) { registry().sinks->add_sink(std::move(sink)); }
void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink) { registry().sinks->remove_sink(sink); }

void after_change_warning(const std::string& target, const std::string& what, const std::string& command,
                          const std::string& error) {
  get(target)->warn("{} after {}: {}", what, command, error);
}

}  // namespace vz::log
