/*
 * Settles which process is the first for a data folder, and passes a later launch's arguments to
 * it. Taking the lock decides the role, and the socket only carries the message, so the lock has
 * to come before the old socket file is removed and a new one bound. The losing process connects,
 * writes one message and is done. In the winner, GLib callbacks accept the connection, gather its
 * bytes across wake-ups, split them and call the stored callback, so nothing is delivered until
 * the main loop runs.
 */
#include "shell/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <glib-unix.h>
#include <glib.h>
#include <openssl/sha.h>

#include "app/context.h"
#include "app/data_dir.h"
#include "core/log.h"
#include "core/random.h"
#include "core/text.h"

namespace vz::shell {
namespace {

namespace fs = std::filesystem;

// Checked after each read, so a buffer can pass it by up to one 4096-byte chunk before the
// connection is dropped undelivered.
constexpr std::size_t kMaxMessage = 1 << 20;

auto logger() { return log::get("single_instance"); }

// Allocated once and kept for the life of the process, because each Connection points back to it.
struct Listener {
  int fd;
  SecondInstanceCallback on_second;
};

struct Connection {
  int fd;
  std::string buffer;
  Listener* listener;
};

// Bytes after the first NUL are ignored. Without a NUL, find gives npos and substr takes the whole
// buffer.
void deliver(Connection* c) {
  std::string cwd;
  std::vector<std::string> args;
  const auto nul = c->buffer.find('\0');
  parse_handoff(std::string_view{c->buffer}.substr(0, nul), cwd, args);
  logger()->info("another launch handed over ({} arguments)", args.size());
  c->listener->on_second(std::move(args), std::move(cwd));
}

// Owns the Connection: it survives a return of G_SOURCE_CONTINUE, and each other exit closes the
// descriptor and deletes it.
gboolean on_client_readable(gint fd, GIOCondition, gpointer data) {
  auto* c = static_cast<Connection*>(data);
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      c->buffer.append(buf, static_cast<std::size_t>(n));
      if (c->buffer.find('\0') != std::string::npos || c->buffer.size() > kMaxMessage) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;  // more to come
    break;  // EOF or error: what arrived is the message
  }
  // A peer that connected and sent nothing is dropped silently.
  if (!c->buffer.empty() && c->buffer.size() <= kMaxMessage) deliver(c);
  ::close(fd);
  delete c;
  return G_SOURCE_REMOVE;
}

gboolean on_listener_readable(gint fd, GIOCondition, gpointer data) {
  auto* l = static_cast<Listener*>(data);
  for (;;) {
    // Non-blocking, so that the read loop gets EAGAIN and returns to the main loop; a stalled
    // sender would otherwise freeze the main thread.
    const int client = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0) break;
    g_unix_fd_add(client, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_client_readable,
                  new Connection{client, {}, l});
  }
  return G_SOURCE_CONTINUE;
}

bool fill_address(const fs::path& socket_path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string s = socket_path.string();
  // The copy includes the NUL, so 107 characters fit and 108 are refused.
  if (s.size() >= sizeof addr.sun_path) return false;  // 108 bytes with the NUL
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

// True once connected, even if sending then stops early; false tells the caller that nobody is
// listening.
bool hand_over(const fs::path& socket_path, const std::vector<std::string>& argv) {
  sockaddr_un addr{};
  if (!fill_address(socket_path, addr)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return false;
  }
  std::string message;
  std::error_code ec;
  // If the working folder cannot be read, this is empty and the message starts with "|".
  message = fs::current_path(ec).string();
  for (const auto& a : argv) message += "|" + a;
  message.push_back('\0');
  std::string_view rest{message};
  while (!rest.empty()) {
    // Without MSG_NOSIGNAL, a first instance that closes early would kill this process with
    // SIGPIPE.
    const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the first instance will see what arrived; we exit 0 regardless
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

// Binds the hand-off socket. The umask makes it 0600 from birth (no window between bind and
// chmod); only the main thread runs at this point, so changing the process umask is safe.
int listen_on(const fs::path& socket_path) {
  // Runs only with the lock held, so the socket file unlinked below is not that of a live first
  // instance. Left in place, it would make bind fail.
  sockaddr_un addr{};
  if (!fill_address(socket_path, addr)) {
    logger()->warn("hand-off socket path too long; running without one");
    return -1;
  }
  ::unlink(socket_path.c_str());  // left behind by a killed first instance
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const mode_t old = ::umask(0177);
  const int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  if (rc != 0 || ::listen(fd, 8) != 0) {
    logger()->warn("cannot listen for hand-offs: {}", std::strerror(errno));
    ::close(fd);
    return -1;
  }
  return fd;
}

// A relative or missing XDG_RUNTIME_DIR is ignored. The caller compares the result with data_dir
// to know whether to create the folder.
fs::path runtime_dir(const fs::path& data_dir, const app::ProcessConfig& cfg) {
  if (auto xdg = cfg.get("XDG_RUNTIME_DIR"); xdg && fs::path{*xdg}.is_absolute()) {
    std::error_code ec;
    if (fs::is_directory(*xdg, ec)) return *xdg;
  }
  return data_dir;
}

}  // namespace

// Hashes the path's text as given, so two spellings of one folder get different tags. The web
// cache folder is named by it too.
std::string data_dir_tag(const fs::path& data_dir) {
  const std::string path = data_dir.string();
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(path.data()), path.size(), digest);
  return to_hex(digest, 6);
}

std::string instance_name(const fs::path& data_dir) {
  return std::string{app::kAppIdentifier} + "-" + data_dir_tag(data_dir);
}

// Appends to args without clearing it. "/home/a|vavarazi|" gives cwd "/home/a" and the arguments
// "vavarazi" and "", as an empty last piece is kept; an empty message gives an empty cwd and no
// arguments.
void parse_handoff(std::string_view message, std::string& cwd, std::vector<std::string>& args) {
  const std::string text = sanitize_utf8(message);
  std::size_t start = 0;
  bool first = true;
  for (;;) {
    const auto bar = text.find('|', start);
    std::string piece = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (first)
      cwd = std::move(piece);
    else
      args.push_back(std::move(piece));
    first = false;
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
}

InstanceRole claim_single_instance(const fs::path& data_dir, const app::ProcessConfig& cfg,
                                   const std::vector<std::string>& argv, SecondInstanceCallback on_second) {
  const fs::path dir = runtime_dir(data_dir, cfg);
  // Without a runtime folder the lock lives in the data folder, which must then exist first.
  if (dir == data_dir) {
    if (auto made = app::create_data_dir(dir); !made) return InstanceRole::kAlone;
  }
  const std::string name = instance_name(data_dir);
  const fs::path lock_path = dir / (name + ".lock");
  const fs::path socket_path = dir / (name + ".sock");

  // Close-on-exec matters: an flock belongs to the open file description, so a child that
  // inherited it would keep the lock after this process ends.
  const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) {
    logger()->warn("cannot open the instance lock: {}", std::strerror(errno));
    return InstanceRole::kAlone;
  }
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, since close may overwrite errno. Only EWOULDBLOCK means that another process
    // holds the lock.
    const int err = errno;
    ::close(lock_fd);
    if (err != EWOULDBLOCK) return InstanceRole::kAlone;
    return hand_over(socket_path, argv) ? InstanceRole::kHandedOver : InstanceRole::kAlone;
  }
  // The lock fd stays open (and locked) for the life of the process; the kernel drops it at exit,
  // even after kill -9.
  const int listen_fd = listen_on(socket_path);
  // Still the first, as the lock is held; later launches find it busy, fail to connect and run
  // alone.
  if (listen_fd < 0) return InstanceRole::kFirst;
  g_unix_fd_add(listen_fd, G_IO_IN, on_listener_readable, new Listener{listen_fd, std::move(on_second)});
  return InstanceRole::kFirst;
}

}  // namespace vz::shell
