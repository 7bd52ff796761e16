// A blocking HTTP client over libcurl for the back end's few peers (the release feed, the backup
// store, the owner's server). One call is one request: no redirects are followed, TLS peers are
// always verified, only http and https are spoken, and the whole exchange has one time-out. A header
// value holding CR, LF or NUL fails the call before anything is sent (it would forge headers).
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace vz::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;                                  // bytes; sent only when not empty or the method is not GET
  std::optional<std::chrono::milliseconds> timeout;  // absent: default_timeout()
  std::size_t max_body = std::size_t{64} << 20;      // a longer reply body fails the call
};

struct Response {
  long status = 0;
  Headers headers;  // names as the peer wrote them
  std::string body;
};

// Why a request failed. No status: nothing usable came back (refused, unreachable, time-out before
// the status line, TLS failure). A status: the peer answered, then the body failed (cut short,
// too long, time-out while reading).
struct HttpFailure {
  std::optional<long> status;
  std::string text;  // libcurl's description, or ours for the size limit
};

using HttpResult = std::expected<Response, HttpFailure>;

HttpResult send(const Request& request);

// A client for a run of requests to one peer: one handle, so the connection is reused between its
// requests; its default headers go with every request before the request's own, and its time-out
// applies to requests that name none. Not thread-safe: one run, one thread.
class Client {
 public:
  struct Options {
    std::chrono::milliseconds timeout{30000};
    Headers default_headers;
  };
  // Failure: the library's text.
  static Result<Client> create(Options options);
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();
  HttpResult send(const Request& request);

 private:
  struct Impl;
  explicit Client(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// "404 Not Found"; a code without a standard reason: "<code> <unknown status code>".
std::string status_text(long status);

// The time-out of requests that name none: 30 s. Tests shorten it.
std::chrono::milliseconds default_timeout();
void set_default_timeout_for_tests(std::optional<std::chrono::milliseconds> timeout);

struct Url {
  std::string scheme;  // lower case
  std::string host;
};

// Parses an absolute URL with libcurl's URL parser. Failure: the parser's text.
Result<Url> parse_url(std::string_view text);

}  // namespace vz::net
