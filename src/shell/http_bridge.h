// The loopback bridge of `vavarazi --serve 127.0.0.1:PORT`: the same commands as the window, over
// HTTP on 127.0.0.1 only, for browser tests and headless use.
//
//   POST /invoke/<name>  body: the arguments object (empty: {})
//     200 the JSON value; 400 the error as a JSON string; 404 "Command X not found";
//     401 missing or wrong X-Bridge-Token; 403 Host or Origin not this bridge's own;
//     413 a body past kMaxRequestBody, counted as it arrives (chunked too), nothing read beyond.
//   GET  any other path: the interface files, as the window serves them.
//
// The token is per run and compared in constant time. Host must name this port on 127.0.0.1 or
// localhost and Origin, when sent, must be that same origin over http: a page of another site, or a
// rebound DNS name, cannot drive the bridge. No CORS headers are ever sent. Slow or silent
// connections are bounded by the server underneath (shell/bridge_server.h).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "app/assets.h"
#include "core/result.h"
#include "shell/command_queue.h"

namespace vz::shell {

inline constexpr std::size_t kMaxRequestBody = 64u * 1024 * 1024;

class HttpBridge {
 public:
  HttpBridge(app::AssetTable assets, CommandQueue& queue, std::string token);
  ~HttpBridge();
  // Binds 127.0.0.1:port (0: any free port) and starts answering on a detached thread. The socket
  // takes SO_REUSEADDR only: with SO_REUSEPORT a second program could bind the same port and the
  // kernel would share the callers out between two databases.
  // Value: the bound port. Error: why it could not bind (port_in_use() tells the common case).
  Result<std::uint16_t> start(std::uint16_t port);
  // After a failed start: whether another socket already holds the port.
  bool port_in_use() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// 32 random bytes in hex: the token of one run.
std::string new_bridge_token();

// True when Host and Origin (empty: absent) are this bridge's own.
bool request_origin_allowed(std::string_view host, std::string_view origin, bool origin_sent, std::uint16_t port);

}  // namespace vz::shell
