// The one road of every command from a bridge to the dispatcher: the lanes of frame/lanes.h (one
// ordered writer, reads beside it on read connections, remote calls on their own threads, a
// confirmed restore alone), so neither a slow read nor a stalled server holds up a sale. The three
// update commands and login are handed on to the task runtime by the dispatcher itself. Nothing
// runs before start(), which the shell calls after the setup step.
#pragma once
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "frame/lanes.h"

namespace vz::shell {

using cmd::CommandJob;
using cmd::JobReply;

class CommandQueue {
 public:
  // Any thread. Jobs pushed before start() wait for it.
  void push(CommandJob job);
  // Starts the lanes with the dispatcher that serves every later job, then hands them the jobs
  // that waited.
  void start(std::shared_ptr<const cmd::Dispatcher> dispatcher);

 private:
  std::mutex mu_;
  std::deque<CommandJob> waiting_;            // before start()
  std::unique_ptr<cmd::CommandLanes> lanes_;  // set once, under mu_
};

// The job with its outcome logged when it is one of the commands a user or support asks about later.
CommandJob recorded_job(CommandJob job);

// The answer as the window bridge sends it: {"ok":true,"value":…} or {"ok":false,"error":…}. The
// window itself wraps an answer in place (Answer::text.envelope); this copy is for short answers.
std::string envelope_text(cmd::Answer answer);

}  // namespace vz::shell
