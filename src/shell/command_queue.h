// The one road of every command from a bridge to the dispatcher: a FIFO queue drained by a single
// command thread, so commands run one at a time in arrival order and a slow one (a 30 s network
// call) never freezes the window. The three update commands and login are handed on to the task
// runtime by the dispatcher itself. Nothing runs before start(), which the shell calls after the setup step.
#pragma once
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "frame/dispatcher.h"

namespace vz::shell {

// The answer of one job; found is false when no command has the name (the answer then holds the
// not-found text), so a transport can give that case its own status.
using JobReply = std::function<void(cmd::Answer answer, bool found)>;

struct CommandJob {
  std::string name;
  std::string args;  // JSON text; empty is {}
  JobReply reply;    // called exactly once, on the command thread or the task runtime
};

class CommandQueue {
 public:
  // Any thread. Jobs pushed before start() wait for it.
  void push(CommandJob job);
  // Starts the command thread with the dispatcher that serves every later job.
  void start(std::shared_ptr<const cmd::Dispatcher> dispatcher);

 private:
  void drain();
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<CommandJob> jobs_;
  std::shared_ptr<const cmd::Dispatcher> dispatcher_;
};

// Runs one job on the calling thread: the dispatcher's answer, or "Command X not found".
void run_job(const cmd::Dispatcher& dispatcher, CommandJob job);

// The answer as the window bridge sends it: {"ok":true,"value":…} or {"ok":false,"error":…}. The
// window itself wraps an answer in place (Answer::text.envelope); this copy is for short answers.
std::string envelope_text(cmd::Answer answer);

}  // namespace vz::shell
