#include "shell/bridge_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace vz::shell {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kIdleExit{30};
constexpr std::size_t kReadChunk = 16u * 1024;
// Writes up to this size wait for what follows them (see Connection::write).
constexpr std::size_t kGatherBytes = 16u * 1024;

// A thread per waiting connection: the library's fixed pool of 8 let eight silent sockets stop
// every other caller. kReadyThreads wait from the start, because starting a thread costs about a
// millisecond and a burst of connections would queue behind the starts; more are started on
// demand and leave after kIdleExit without work. Past kMaxConnectionThreads connections queue.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  // The ready threads are started off the accept loop, which takes connections meanwhile.
  ConnectionThreads() {
    std::lock_guard lock(mu_);
    if (start_thread([this] { fill(); })) ++live_;
  }

  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(fn));
    // idle_ counts threads waiting for a job, which are fewer than the jobs queued when every
    // waiting thread already has one on its way.
    if (jobs_.size() > idle_ && live_ < kMaxConnectionThreads && start_thread([this] { work(); })) ++live_;
    wake_.notify_one();
  }

  void shutdown() override {
    std::unique_lock lock(mu_);
    stopping_ = true;
    wake_.notify_all();
    gone_.wait(lock, [&] { return live_ == 0; });
  }

 private:
  static bool start_thread(std::function<void()> body) {
    try {
      std::thread(std::move(body)).detach();
      return true;
    } catch (const std::system_error&) {
      return false;  // the threads already running take the job
    }
  }

  void fill() {
    std::unique_lock lock(mu_);
    while (!stopping_ && live_ <= kReadyThreads) {  // live_ counts this thread too
      lock.unlock();
      const bool started = start_thread([this] { work(); });
      lock.lock();
      if (!started) break;
      ++live_;
    }
    leave();
  }

  void work() {
    std::unique_lock lock(mu_);
    for (;;) {
      ++idle_;
      const bool woken = wake_.wait_for(lock, kIdleExit, [&] { return stopping_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty() && (stopping_ || (!woken && live_ > kReadyThreads))) break;
      if (jobs_.empty()) continue;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
    leave();
  }

  // With mu_ held. Notified under the lock: once shutdown() sees live_ == 0, no thread of this
  // queue touches it again.
  void leave() {
    --live_;
    gone_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable wake_, gone_;
  std::deque<std::function<void()>> jobs_;
  std::size_t idle_ = 0, live_ = 0;
  bool stopping_ = false;
};

int poll_ms(Clock::duration d) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
  return ms <= 0 ? 0 : static_cast<int>(std::min<long long>(ms, 60'000));
}

Clock::duration from_timeval(time_t sec, time_t usec) {
  return std::chrono::seconds(sec) + std::chrono::microseconds(usec);
}

// Waits until the socket is ready for `events` or `limit` passes. False: not ready.
bool wait_for(int sock, short events, Clock::duration limit) {
  const auto until = Clock::now() + limit;
  for (;;) {
    pollfd p{sock, events, 0};
    const int r = ::poll(&p, 1, poll_ms(until - Clock::now()));
    if (r > 0) return true;
    if (r == 0 || errno != EINTR) return false;
  }
}

void address_of(int sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof(addr);
  auto* sa = reinterpret_cast<sockaddr*>(&addr);
  if ((peer ? ::getpeername(sock, sa, &len) : ::getsockname(sock, sa, &len)) != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
    port = ntohs(in->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* in = reinterpret_cast<const sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof(text));
    port = ntohs(in->sin6_port);
  }
  ip = text;
}

// One accepted socket, read through a buffer this side owns: the header block is gathered here
// under a deadline, then the library parses it from the buffer and reads any body through it.
class Connection final : public httplib::Stream {
 public:
  enum class Head { kComplete, kClosed, kTimedOut, kTooLarge };

  Connection(int sock, Clock::duration read_timeout, Clock::duration write_timeout)
      : sock_(sock), read_timeout_(read_timeout), write_timeout_(write_timeout) {}

  // Gathers the next request's header block (up to its blank line) into the buffer: its first
  // byte within `idle`, the whole block within kHeaderTimeout of that byte.
  Head read_head(Clock::duration idle) {
    buf_.erase(0, pos_);
    pos_ = 0;
    line_run_ = 0;
    const auto idle_until = Clock::now() + idle;
    auto head_until = Clock::now() + kHeaderTimeout;  // restarted at the first byte when none is buffered
    std::size_t scanned = 0;
    char chunk[4096];
    for (;;) {
      // "\n\r\n" also ends a block whose last header line the library would skip as bare LF.
      const auto end = buf_.find("\n\r\n", scanned);
      if (end != std::string::npos && end + 3 <= kMaxHeaderBytes) return Head::kComplete;
      if (buf_.size() >= kMaxHeaderBytes) return Head::kTooLarge;
      scanned = buf_.size() < 2 ? 0 : buf_.size() - 2;
      const auto left = (buf_.empty() ? idle_until : head_until) - Clock::now();
      if (left <= Clock::duration::zero() || !wait_for(sock_, POLLIN, left)) return Head::kTimedOut;
      const ssize_t n = ::recv(sock_, chunk, sizeof(chunk), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Head::kClosed;
      if (buf_.empty()) head_until = Clock::now() + kHeaderTimeout;
      buf_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // True when bytes of a request are buffered (a request was begun).
  bool begun() const { return pos_ < buf_.size(); }

  // A last answer written without the library (it never saw the request), best effort.
  void refuse(std::string_view status_line) {
    const std::string text = std::string{status_line} + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)::send(sock_, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  }

  void close_after_reply() { closing_ = lingering_ = true; }
  // Whether the client may still be sending a body the answer refused.
  bool lingering() const { return lingering_; }
  // Whether the request being answered is the connection's last in any case.
  void set_last(bool last) { last_ = last; }
  bool last() const { return last_; }
  bool closing() const { return closing_; }

  bool is_readable() const override {
    // The answer to an "Expect: 100-continue" must be out before the body it asks for is awaited.
    if (!flush()) return false;
    return pos_ < buf_.size() || wait_for(sock_, POLLIN, read_timeout_);
  }
  bool is_writable() const override { return wait_for(sock_, POLLOUT, write_timeout_); }

  ssize_t read(char* ptr, size_t size) override {
    if (size == 0) return 0;
    if (pos_ == buf_.size()) {
      if (!flush()) return fail();
      buf_.clear();
      pos_ = 0;
      if (!wait_for(sock_, POLLIN, read_timeout_)) return fail();
      buf_.resize(kReadChunk);
      ssize_t n;
      do n = ::recv(sock_, buf_.data(), buf_.size(), 0);
      while (n < 0 && errno == EINTR);
      buf_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      if (n < 0) return fail();
      if (n == 0) return 0;
    }
    const std::size_t n = std::min(size, buf_.size() - pos_);
    std::memcpy(ptr, buf_.data() + pos_, n);
    pos_ += n;
    // The library reads lines one byte at a time and bodies in blocks.
    if (size != 1)
      line_run_ = 0;
    else if (*ptr == '\n')
      line_run_ = 0;
    else if (++line_run_ > kMaxHeaderBytes)
      return fail();
    return static_cast<ssize_t>(n);
  }

  // The library writes an answer's header block and its body separately. Short writes are held and
  // leave with the next write in one writev, or when the answer ends (flush), so a small answer is one
  // segment: two would meet the peer's delayed acknowledgement and wait 40 ms on a keep-alive
  // connection. Returns size once all of it is sent.
  ssize_t write(const char* ptr, size_t size) override {
    if (held_.size() + size <= kGatherBytes) {
      held_.append(ptr, size);
      return static_cast<ssize_t>(size);
    }
    return send_all(ptr, size) ? static_cast<ssize_t>(size) : fail();
  }

  // Sends what write() holds. False: the connection failed.
  bool flush() const { return held_.empty() || send_all(nullptr, 0); }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(sock_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(sock_, false, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  ssize_t fail() {
    closing_ = true;
    return -1;
  }

  // Sends the held bytes, then size bytes at ptr, with as few system calls as the socket allows.
  bool send_all(const char* ptr, std::size_t size) const {
    std::size_t held_sent = 0, sent = 0;
    while (held_sent < held_.size() || sent < size) {
      if (!wait_for(sock_, POLLOUT, write_timeout_)) return false;
      iovec io[2];
      int count = 0;
      if (held_sent < held_.size()) io[count++] = {held_.data() + held_sent, held_.size() - held_sent};
      if (sent < size) io[count++] = {const_cast<char*>(ptr) + sent, size - sent};
      msghdr msg{};
      msg.msg_iov = io;
      msg.msg_iovlen = static_cast<std::size_t>(count);
      const ssize_t n = ::sendmsg(sock_, &msg, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      auto done = static_cast<std::size_t>(n);
      const std::size_t from_held = std::min(done, held_.size() - held_sent);
      held_sent += from_held;
      sent += done - from_held;
    }
    held_.clear();
    return true;
  }

  int sock_;
  Clock::duration read_timeout_, write_timeout_;
  std::string buf_;
  mutable std::string held_;  // written, not yet sent (sent from is_readable too)
  std::size_t pos_ = 0;
  std::size_t line_run_ = 0;  // bytes read one at a time since the last newline
  bool closing_ = false;
  bool lingering_ = false;
  bool last_ = false;
};

thread_local Connection* current_connection = nullptr;

// After an answer sent while the client may still be sending a body: closing at once would reset
// the connection and could discard the answer before the client reads it. So the sending side
// closes first and what still arrives is read and dropped, for a bounded while.
void linger(int sock) {
  constexpr auto kLinger = std::chrono::seconds(1);
  constexpr std::size_t kLingerBytes = 16u * 1024 * 1024;
  ::shutdown(sock, SHUT_WR);
  const auto until = Clock::now() + kLinger;
  char scratch[16 * 1024];
  for (std::size_t dropped = 0; dropped < kLingerBytes;) {
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero() || !wait_for(sock, POLLIN, left)) return;
    const ssize_t n = ::recv(sock, scratch, sizeof(scratch), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    dropped += static_cast<std::size_t>(n);
  }
}

}  // namespace

BridgeServer::BridgeServer() {
  new_task_queue = [] { return new ConnectionThreads(); };
  // A page makes hundreds of calls; a new connection every five would cost a handshake each.
  set_keep_alive_max_count(kKeepAliveRequests);
}

Result<void> BridgeServer::widen_backlog() {
  // listen() on a listening socket only changes its backlog.
  if (::listen(svr_sock_, kListenBacklog) != 0) return fail(std::string{"listen: "} + std::strerror(errno));
  return {};
}

void BridgeServer::close_after_reply(const httplib::Request& req, httplib::Response& res) {
  if (!current_connection) return;
  // The library says it itself on a connection's last answer or when the client asked.
  if (!current_connection->last() && req.get_header_value("Connection") != "close")
    res.set_header("Connection", "close");
  current_connection->close_after_reply();
}

bool BridgeServer::process_and_close_socket(socket_t sock) {
  // Answers go out as soon as they are written (Connection::write already makes each one segment).
  const int on = 1;
  (void)::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  Connection conn(sock, from_timeval(read_timeout_sec_, read_timeout_usec_),
                  from_timeval(write_timeout_sec_, write_timeout_usec_));
  current_connection = &conn;
  bool ok = false;
  for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
    const auto head = conn.read_head(std::chrono::seconds(keep_alive_timeout_sec_));
    if (head == Connection::Head::kTimedOut && conn.begun()) conn.refuse("HTTP/1.1 408 Request Timeout");
    if (head == Connection::Head::kTooLarge) conn.refuse("HTTP/1.1 431 Request Header Fields Too Large");
    if (head != Connection::Head::kComplete) break;
    bool closed = false;
    conn.set_last(left == 1);
    ok = process_request(conn, left == 1, closed, nullptr);
    if (!conn.flush()) ok = false;
    if (!ok || closed || conn.closing()) break;
  }
  current_connection = nullptr;
  if (conn.lingering()) linger(sock);
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace vz::shell
