#include "shell/command_queue.h"

#include <atomic>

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

CommandJob recorded_job(CommandJob job) {
  if (const Recorded* r = recorded(job.name); r && !preview_only(job)) {
    log::get("activity")->info("{}: started", r->what);
    job.reply = logging_outcome(r->what, std::move(job.reply));
  }
  return job;
}

void CommandQueue::push(CommandJob job) {
  std::lock_guard lock(mu_);
  if (lanes_)
    lanes_->push(recorded_job(std::move(job)));
  else
    waiting_.push_back(std::move(job));
}

void CommandQueue::start(std::shared_ptr<const cmd::Dispatcher> dispatcher) {
  std::lock_guard lock(mu_);
  lanes_ = std::make_unique<cmd::CommandLanes>(std::move(dispatcher));
  for (auto& job : waiting_) lanes_->push(recorded_job(std::move(job)));
  waiting_.clear();
}

std::string envelope_text(cmd::Answer answer) { return std::string{answer.text.envelope(answer.ok)}; }

}  // namespace vz::shell
