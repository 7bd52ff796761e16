#include "shell/command_queue.h"

#include <atomic>

#include "app/process.h"
#include "core/log.h"
#include "core/text.h"

namespace vz::shell {
namespace {

// The commands whose runs the log keeps, as a user or support asks about them afterwards, with what
// each one does. Neither arguments nor answers are written: they hold tokens and the pharmacy's data.
struct Recorded {
  std::string_view command;
  std::string_view what;
};
constexpr Recorded kRecorded[] = {
    {"create_backup", "backup"},
    {"upload_backup_to_cloud", "cloud backup upload"},
    {"delete_cloud_backup", "cloud backup deletion"},
    {"restore_from_local", "restore from a local backup"},
    {"restore_from_cloud", "restore from a cloud backup"},
    {"run_cloud_sync_cycle", "sync run"},
    {"run_cloud_sync_export", "sync export"},
    {"sync_all_tables_now", "table sync"},
    {"pull_all_tables", "table pull"},
};
constexpr std::size_t kMaxLoggedError = 300;

const Recorded* recorded(std::string_view name) {
  for (const auto& r : kRecorded)
    if (r.command == name) return &r;
  return nullptr;
}

// A restore without "confirm": true only shows what the backup holds; it changes nothing.
bool preview_only(const CommandJob& job) {
  if (!job.name.starts_with("restore_")) return false;
  const cmd::Json args = cmd::Json::parse(job.args, nullptr, false);
  const cmd::Json* confirm = args.is_object() ? cmd::find_last(args, "confirm") : nullptr;
  return !(confirm && confirm->is_boolean() && confirm->get<bool>());
}

// The error of a failed answer as plain text, cut short.
std::string error_text(const cmd::Answer& answer) {
  const cmd::Json value = cmd::Json::parse(answer.text.json(), nullptr, false);
  std::string text = value.is_string() ? value.get<std::string>() : std::string{answer.text.json()};
  if (text.size() > kMaxLoggedError) text = text.substr(0, kMaxLoggedError) + "...";
  return sanitize_utf8(text);
}

// The job's reply, logging its outcome first: "<what>: done" or "<what> failed: <error>".
JobReply logging_outcome(std::string_view what, JobReply inner) {
  return [what, inner = std::move(inner)](cmd::Answer answer, bool found) {
    if (answer.ok)
      log::get("activity")->info("{}: done", what);
    else
      log::get("activity")->warn("{} failed: {}", what, error_text(answer));
    inner(std::move(answer), found);
  };
}

}  // namespace

void CommandQueue::push(CommandJob job) {
  {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
}

void CommandQueue::start(std::shared_ptr<const cmd::Dispatcher> dispatcher) {
  {
    std::lock_guard lock(mu_);
    dispatcher_ = std::move(dispatcher);
  }
  app::spawn_detached("commands", [this] { drain(); });
}

void CommandQueue::drain() {
  for (;;) {
    CommandJob job;
    std::shared_ptr<const cmd::Dispatcher> dispatcher;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return !jobs_.empty(); });
      job = std::move(jobs_.front());
      jobs_.pop_front();
      dispatcher = dispatcher_;
    }
    run_job(*dispatcher, std::move(job));
  }
}

void run_job(const cmd::Dispatcher& dispatcher, CommandJob job) {
  // Names only: arguments may hold passwords.
  log::get("bridge")->debug("command {}", sanitize_utf8(job.name));
  if (const Recorded* r = recorded(job.name); r && !preview_only(job)) {
    log::get("activity")->info("{}: started", r->what);
    job.reply = logging_outcome(r->what, std::move(job.reply));
  }
  // Exactly one answer, even when a handler throws after answering.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto reply = [answered, inner = std::move(job.reply)](cmd::Answer a, bool found) {
    if (!answered->exchange(true)) inner(std::move(a), found);
  };
  cmd::Responder respond = [reply](cmd::Answer a) { reply(std::move(a), true); };
  try {
    if (!dispatcher.dispatch(job.name, job.args, respond))
      reply(cmd::error_answer(cmd::not_found_text(job.name)), false);
  } catch (const std::exception& e) {
    log::get("bridge")->warn("command {} threw: {}", sanitize_utf8(job.name), sanitize_utf8(e.what()));
    respond(cmd::error_answer(std::string{cmd::kInternalFailure}));
  }
}

std::string envelope_text(cmd::Answer answer) { return std::string{answer.text.envelope(answer.ok)}; }

}  // namespace vz::shell
