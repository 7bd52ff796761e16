// The HTTP server under the loopback bridge: cpp-httplib's request parsing and routing, with the
// reading of each connection taken over so that sockets nobody finishes cannot freeze the bridge.
//
// - A connection may stay silent for the keep-alive time-out (5 s) before each request, but once
//   a request's first byte has come its whole header block must follow within kHeaderTimeout and
//   kMaxHeaderBytes; otherwise the connection ends (408 or 431). Nothing a handler checks (Host,
//   Origin, token) is looked at before that.
// - Each connection gets a thread of its own (kReadyThreads wait from the start, up to
//   kMaxConnectionThreads in all), so a connection that is slow for its 2 s never makes another
//   one wait.
// - A line the library reads byte by byte (a chunk-size line) is refused past kMaxHeaderBytes,
//   since the library would otherwise grow it without bound.
// - The listen backlog is kListenBacklog instead of the library's 5, and a connection serves up to
//   kKeepAliveRequests requests instead of 5.
// - Sockets are TCP_NODELAY and each answer leaves in one write where it fits (headers with body),
//   so no answer waits for the peer's delayed acknowledgement.
#pragma once
#include <chrono>
#include <cstddef>

#include <httplib.h>

#include "core/result.h"

namespace vz::shell {

inline constexpr std::chrono::milliseconds kHeaderTimeout{2000};
inline constexpr std::size_t kMaxHeaderBytes = 64u * 1024;
inline constexpr std::size_t kReadyThreads = 128;
inline constexpr std::size_t kMaxConnectionThreads = 512;
inline constexpr int kListenBacklog = 128;
inline constexpr std::size_t kKeepAliveRequests = 10000;

class BridgeServer : public httplib::Server {
 public:
  BridgeServer();

  // After bind_to_port or bind_to_any_port: sets the listen backlog to kListenBacklog.
  Result<void> widen_backlog();

  // From a handler, on its connection's thread: the answer says "Connection: close" and the
  // connection ends once it is sent, because the request's body was left (partly) unread and what
  // follows on the socket is not a request.
  static void close_after_reply(const httplib::Request& req, httplib::Response& res);

 private:
  bool process_and_close_socket(socket_t sock) override;
};

}  // namespace vz::shell
