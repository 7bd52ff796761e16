// The priority of the calling thread with the processor and the disk. Work that nobody waits for
// (the log's checkpoints, a backup's copy, a call to a server, the background schedulers) runs
// behind the till's, so a sale's statements and its commit get the processor and the disk first;
// the system's schedulers decide how much that is worth. Best effort: where the system refuses,
// nothing changes.
#pragma once

namespace vz {

// For a thread that only ever runs background work: from now on it runs behind every thread at
// the ordinary priority. For good: an ordinary process may lower its priority but not raise it.
void run_behind_the_tills();

// While it lives, the calling thread's reads and writes go to the disk at idle priority; its
// destructor puts back what the thread had.
class IdleDiskPriority {
 public:
  IdleDiskPriority();
  ~IdleDiskPriority();
  IdleDiskPriority(const IdleDiskPriority&) = delete;
  IdleDiskPriority& operator=(const IdleDiskPriority&) = delete;

 private:
  int before_ = -1;  // the thread's priority before, or -1 when it was not changed
};

}  // namespace vz
