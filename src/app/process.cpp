/*
 * Ends the process and starts detached threads. The exit paths log or print first, flush stdio by
 * hand and then call _exit, which would otherwise drop buffered output. spawn_detached uses the
 * same failure exit when no thread can be made.
 */
#include "app/process.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/log.h"

namespace vz::app {
namespace {

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return;
    // write may take only part of the text, so the loop goes on with the rest.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

struct Job {
  std::string name;
  std::function<void()> fn;
};

void* thread_body(void* arg) {
  // Takes ownership of the boxed job, so it is freed when the thread body ends.
  std::unique_ptr<Job> job(static_cast<Job*>(arg));
  // Named from inside: a detached thread's id may be gone by the time the creator looks again.
  pthread_setname_np(pthread_self(), job->name.c_str());
  job->fn();
  return nullptr;
}

}  // namespace

void stop_with(std::string_view text, int status) {
  log::get("app")->error("start-up failed (exit status {}): {}", status, text);
  std::fflush(stdout);
  std::string line{text};
  line += '\n';
  write_all(STDERR_FILENO, line);
  ::_exit(status);
}

void stop(std::string_view message, std::string_view cause, int status) {
  std::string text{message};
  if (!cause.empty()) {
    text += ": ";
    text += cause;
  }
  stop_with(text, status);
}

void finish(std::string_view why) {
  log::get("app")->info("stopped ({})", why);
  exit_now(kExitOk);
}

void exit_now(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

void spawn_detached(std::string_view name, std::function<void()> fn) {
  // Linux limits a thread name to 15 bytes plus the terminator and rejects longer ones.
  auto* boxed = new Job{std::string{name.substr(0, 15)}, std::move(fn)};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread{};
  const int rc = pthread_create(&thread, &attr, thread_body, boxed);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // No thread started, so the box still belongs to this function.
    delete boxed;
    stop("failed to spawn thread", std::strerror(rc));
  }
}

}  // namespace vz::app
