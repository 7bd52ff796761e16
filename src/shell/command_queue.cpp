#include "shell/command_queue.h"

#include <atomic>

#include "app/process.h"
#include "core/log.h"
#include "core/text.h"

namespace vz::shell {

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
