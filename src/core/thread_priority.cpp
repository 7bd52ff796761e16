#include "core/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vz {
namespace {

// From linux/ioprio.h, which not every system's headers carry.
constexpr int kWhoProcess = 1;  // IOPRIO_WHO_PROCESS: one thread, by its id
constexpr int kClassShift = 13;
constexpr int kClassIdle = 3;

// A processor share about a tenth of an ordinary thread's when both want it.
constexpr int kBehindNice = 10;

int thread_id() { return static_cast<int>(::syscall(SYS_gettid)); }

}  // namespace

void run_behind_the_tills() {
  // On Linux a thread has a nice value of its own, set through its id.
  const int now = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread_id()));
  if (now < kBehindNice) (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(thread_id()), kBehindNice);
}

IdleDiskPriority::IdleDiskPriority() {
#if defined(SYS_ioprio_get) && defined(SYS_ioprio_set)
  const int now = static_cast<int>(::syscall(SYS_ioprio_get, kWhoProcess, thread_id()));
  if (now < 0) return;
  if (::syscall(SYS_ioprio_set, kWhoProcess, thread_id(), kClassIdle << kClassShift) == 0) before_ = now;
#endif
}

IdleDiskPriority::~IdleDiskPriority() {
#if defined(SYS_ioprio_set)
  if (before_ >= 0) (void)::syscall(SYS_ioprio_set, kWhoProcess, thread_id(), before_);
#endif
}

}  // namespace vz
