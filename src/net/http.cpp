/*
 * Sends HTTP requests through libcurl and takes URLs apart into scheme and host. The free send and
 * Client::send both end in perform, which resets the handle, sets the options for one request,
 * lets the callbacks fill a Response and turns a broken transfer into an HttpFailure. The free
 * send opens a handle for each call, while a Client keeps one so that later requests can reuse its
 * connection. A status such as 404 is an ordinary response, not a failure. Libcurl's global set-up
 * runs before either path creates its handle.
 */
#include "net/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>

namespace vz::net {
namespace {

// Zero means no override. Atomic, because requests on other threads may read it while a test sets
// it.
std::atomic<long long> test_timeout_ms{0};

// Threads that arrive together wait here until the first has finished, so none of them creates a
// handle before the set-up is done.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Carries the size limit into on_body and the reason for a stop back out: libcurl itself would
// report only a write error.
struct Sink {
  std::string* body;
  std::size_t limit;
  bool too_long = false;
};

// Called once per piece of the body. The limit is inclusive and a piece is taken whole or not at
// all: with a limit of 10 and 8 bytes held, 2 more are accepted, while 3 are refused and none of
// them is kept.
std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t len = size * n;
  if (sink->body->size() + len > sink->limit) {
    sink->too_long = true;
    return 0;  // makes libcurl stop with a write error
  }
  sink->body->append(data, len);
  return len;
}

// A view into the request's body, not a copy, so the request must outlive the transfer. What has
// been sent is cut off the front.
struct Source {
  std::string_view rest;
};

// Hands over as much as fits: with a buffer of 16384, a body of 20000 goes out as 16384 and then
// 3616 bytes. Once nothing is left it returns 0, which libcurl takes as the end of the body.
std::size_t on_read(char* buffer, std::size_t size, std::size_t n, void* user) {
  auto* source = static_cast<Source*>(user);
  const std::size_t len = std::min(size * n, source->rest.size());
  std::memcpy(buffer, source->rest.data(), len);
  source->rest.remove_prefix(len);
  return len;
}

// Libcurl passes one complete header line per call, without a terminating NUL, hence the view with
// an explicit length.
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto* headers = static_cast<Headers*>(user);
  const std::size_t len = size * n;
  std::string_view line{data, len};
  // A new status line (after a 100 Continue, say) starts the header list over.
  if (line.starts_with("HTTP/")) {
    headers->clear();
    return len;
  }
  const auto colon = line.find(':');
  // The blank line that closes the headers ends up here. It still has to report len, because any
  // other count makes libcurl abort the transfer.
  if (colon == std::string_view::npos) return len;
  auto value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  // The line arrives with its line ending: "Content-Type: text/html\r\n" is stored as
  // "Content-Type" and "text/html". Repeated names stay separate entries in the order received.
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
    value.remove_suffix(1);
  headers->emplace_back(std::string{line.substr(0, colon)}, std::string{value});
  return len;
}

// This deleter and the two below let unique_ptr free libcurl's objects on every early return.
struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

}  // namespace

// Read again for each free send, so an override counts from the next request on. Without one the
// limit is 30 seconds.
std::chrono::milliseconds default_timeout() {
  const long long t = test_timeout_ms.load();
  return t > 0 ? std::chrono::milliseconds{t} : std::chrono::milliseconds{30000};
}

// No value stores 0, which brings the built-in limit back.
void set_default_timeout_for_tests(std::optional<std::chrono::milliseconds> timeout) {
  test_timeout_ms.store(timeout ? timeout->count() : 0);
}

namespace {

constexpr std::chrono::milliseconds kConnectTimeout{10000};

bool header_value_is_clean(std::string_view value) {
  // The explicit length of 3 matters: built from the literal alone, the view would end before the
  // NUL and never look for it. CR or LF would end the header line early and start another, and NUL
  // would cut the text at c_str().
  return value.find_first_of(std::string_view{"\r\n\0", 3}) == std::string_view::npos;
}

// One request on a handle the caller owns; the handle is reset first, so nothing of an earlier
// request leaks into this one except the live connection it may reuse.
HttpResult perform(CURL* c, const Request& request, const Headers& defaults, std::chrono::milliseconds timeout) {
  for (const auto* list : {&defaults, &request.headers})
    for (const auto& [name, value] : *list)
      if (!header_value_is_clean(name) || !header_value_is_clean(value))
        return std::unexpected(HttpFailure{std::nullopt, "header " + name + " holds CR, LF or NUL"});
  curl_easy_reset(c);
  // The callbacks write through pointers to these locals, so they have to stay in place until
  // curl_easy_perform returns.
  Response response;
  Sink sink{&response.body, request.max_body};
  Source source{request.body};
  char error[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, ListDeleter> headers;
  // On failure curl_slist_append returns null and leaves the old list intact, still owned by
  // headers. On success the returned head already includes the old list, so ownership is released
  // before the reset; otherwise the reset would free nodes still in use.
  const auto append = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (!next) return false;
    (void)headers.release();
    headers.reset(next);
    return true;
  };
  // Defaults go first, then the request's own headers. A name found in both lists is added twice,
  // not replaced.
  for (const auto* list : {&defaults, &request.headers})
    for (const auto& [name, value] : *list)
      if (!append(name + ": " + value)) return std::unexpected(HttpFailure{std::nullopt, "curl_slist_append failed"});
  // No "Expect: 100-continue" round trip before a larger body: the peers answer at once.
  if (!append("Expect:")) return std::unexpected(HttpFailure{std::nullopt, "curl_slist_append failed"});
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect comes back to the caller as a plain 3xx response.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 demands that the certificate matches the host name, on top of the chain check
  // above.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // threads: no SIGALRM for name look-ups
  // The request's own limit wins over the one passed in. Connecting gets at most 10 seconds of it:
  // a total of 60000 ms gives 10000 for the connect, a total of 5000 gives 5000.
  const auto total = request.timeout.value_or(timeout);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
  // A server that never accepts is given up on early, not only at the end of the whole exchange.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(total, kConnectTimeout).count()));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &response.headers);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (request.method == "GET" && request.body.empty()) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    // Changes only the method word; how libcurl handles the body is set by the options below.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.method != "GET" && request.method != "DELETE" && request.method != "HEAD") {
      // The body is read through a callback that cannot rewind: libcurl then never sends it a
      // second time on its own (it would, unseen, when a reused connection dies before the reply),
      // so one call is at most one delivery and the caller decides about repeats.
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      curl_easy_setopt(c, CURLOPT_READFUNCTION, on_read);
      curl_easy_setopt(c, CURLOPT_READDATA, &source);
      // With the size known, libcurl announces a Content-Length instead of sending chunks. An
      // empty body is announced as 0.
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
  }
  // Without this libcurl would wait for the body that a HEAD reply's Content-Length describes but
  // never brings.
  if (request.method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);

  const CURLcode code = curl_easy_perform(c);
  // The handle outlives this call; its error buffer and lists must not.
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  // Asked for even after a failure. A body cut off after a 200 line fails with status 200, while a
  // refused connection leaves 0 and the failure then carries no status.
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  response.status = status;
  if (code != CURLE_OK) {
    // The most specific reason goes first. The error buffer may be empty, and then the general
    // text for the code stands in.
    std::string text = sink.too_long ? "reply body longer than " + std::to_string(request.max_body) + " bytes"
                       // A reused connection closed before any reply; libcurl's wish to resend is ours to refuse.
                       : code == CURLE_SEND_FAIL_REWIND ? std::string{"Empty reply from server"}
                       : error[0]                       ? std::string{error}
                                                        : std::string{curl_easy_strerror(code)};
    return std::unexpected(HttpFailure{status > 0 ? std::optional<long>{status} : std::nullopt, std::move(text)});
  }
  return response;
}

}  // namespace

// The handle is closed on return, so no connection is kept for a later call.
HttpResult send(const Request& request) {
  init_curl_once();
  std::unique_ptr<CURL, CurlDeleter> curl{curl_easy_init()};
  if (!curl) return std::unexpected(HttpFailure{std::nullopt, "curl_easy_init failed"});
  return perform(curl.get(), request, {}, default_timeout());
}

// Libcurl allows a handle to be used by one thread at a time, so calls to send on the same Client
// must not overlap.
struct Client::Impl {
  std::unique_ptr<CURL, CurlDeleter> curl;
  Options options;
};

// Reports a missing handle here, so a Client that was created holds a usable one and send need not
// check.
Result<Client> Client::create(Options options) {
  init_curl_once();
  std::unique_ptr<CURL, CurlDeleter> curl{curl_easy_init()};
  if (!curl) return fail("curl_easy_init failed");
  return Client{std::make_unique<Impl>(Impl{std::move(curl), std::move(options)})};
}

Client::Client(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The moves and the destructor are defined here because unique_ptr can delete Impl only where its
// definition is known. A moved-from Client has no Impl, and send must not be called on it.
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

HttpResult Client::send(const Request& request) {
  return perform(impl_->curl.get(), request, impl_->options.default_headers, impl_->options.timeout);
}

// Gives the number and its reason, so 404 becomes "404 Not Found". A number outside the table
// keeps its digits, as in "299 <unknown status code>".
std::string status_text(long status) {
  struct Reason {
    long code;
    const char* text;
  };
  static constexpr Reason kReasons[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const auto& r : kReasons)
    if (r.code == status) return std::to_string(status) + " " + r.text;
  return std::to_string(status) + " <unknown status code>";
}

// With flags 0 libcurl refuses text without a scheme, such as "example.com/a", and schemes it does
// not support. Of a valid URL only scheme and host are kept; port, path and query are dropped.
Result<Url> parse_url(std::string_view text) {
  std::unique_ptr<CURLU, UrlDeleter> url{curl_url()};
  if (!url) return fail("out of memory");
  // The view may lack a terminating NUL, which libcurl needs.
  const std::string owned{text};
  if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0); rc != CURLUE_OK)
    return fail(curl_url_strerror(rc));
  // Libcurl allocates each part, so it is copied and then freed with curl_free. A part that is
  // absent becomes an empty text.
  const auto part = [&](CURLUPart which) -> std::string {
    char* value = nullptr;
    if (curl_url_get(url.get(), which, &value, 0) != CURLUE_OK || !value) return "";
    std::string out{value};
    curl_free(value);
    return out;
  };
  Url out{part(CURLUPART_SCHEME), part(CURLUPART_HOST)};
  // The cast to unsigned char is needed because tolower is undefined for negative values.
  for (auto& ch : out.scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

}  // namespace vz::net
