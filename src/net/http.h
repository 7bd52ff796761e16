// A blocking HTTP client over libcurl for the back end's few peers (the release feed, the backup
// store, the owner's server). One call is one request: no redirects are followed, TLS peers are
// always verified, only http and https are spoken, and the whole exchange has one time-out.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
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
