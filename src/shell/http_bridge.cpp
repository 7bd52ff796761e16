#include "shell/http_bridge.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>

#include <openssl/crypto.h>

#include "app/process.h"
#include "core/log.h"
#include "core/random.h"
#include "shell/bridge_server.h"

namespace vz::shell {
namespace {

// Bodies go through a sized content provider, which the library sends as they are: it would
// otherwise Brotli-compress every JSON or text body at top quality, which takes minutes for a
// 50,000-product answer and gains nothing on a loopback socket.
void send_body(httplib::Response& res, std::string body, std::string content_type) {
  auto held = std::make_shared<std::string>(std::move(body));
  res.set_content_provider(held->size(), content_type,
                           [held](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             return sink.write(held->data() + offset, length);
                           });
}

// An answer's text goes out as the encoder wrote it, without a copy.
void send_answer(httplib::Response& res, cmd::AnswerText text) {
  auto held = std::make_shared<cmd::AnswerText>(std::move(text));
  res.set_content_provider(held->json().size(), "application/json",
                           [held](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             return sink.write(held->json().data() + offset, length);
                           });
}

void json_error(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  send_body(res, cmd::dump(cmd::Json(text)), "application/json");
}

bool accepts_brotli(const httplib::Request& req) {
  return req.get_header_value("Accept-Encoding").find("br") != std::string::npos;
}

bool token_matches(const std::string& expected, const std::string& given) {
  return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

bool has_body(const httplib::Request& req) {
  return req.has_header("Content-Length") || req.has_header("Transfer-Encoding");
}

// A body whose final size the headers do not give: chunked, or inflated from a Content-Encoding.
bool size_unknown(const httplib::Request& req) {
  return req.has_header("Transfer-Encoding") || req.has_header("Content-Encoding");
}

// A request body, counted as it arrives. Past kMaxRequestBody it refuses at once, so nothing
// beyond the cap is read or kept. A body of unknown size keeps its first kBodyInMemory bytes in
// memory and the rest in an unnamed 0600 file, so that a body refused at the cap never sat in
// the process's memory.
class BodySink {
 public:
  static constexpr std::size_t kBodyInMemory = 1u << 20;

  explicit BodySink(bool may_spill) : may_spill_(may_spill) {}

  // False: the body passed the cap (over_cap()) or could not be kept.
  bool add(const char* data, std::size_t n) {
    if (n > kMaxRequestBody - size_) {
      over_cap_ = true;
      return false;
    }
    size_ += n;
    if (!spill_ && may_spill_ && memory_.size() + n > kBodyInMemory) {
      spill_.reset(std::tmpfile());
      if (!spill_ || !put(memory_.data(), memory_.size())) return false;
      std::string{}.swap(memory_);
    }
    if (spill_) return put(data, n);
    memory_.append(data, n);
    return true;
  }

  bool over_cap() const { return over_cap_; }

  std::optional<std::string> take() {
    if (!spill_) return std::move(memory_);
    std::string body(size_, '\0');
    if (std::fseek(spill_.get(), 0, SEEK_SET) != 0 || std::fread(body.data(), 1, size_, spill_.get()) != size_)
      return std::nullopt;
    return body;
  }

 private:
  bool put(const char* data, std::size_t n) { return std::fwrite(data, 1, n, spill_.get()) == n; }

  struct Close {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  bool may_spill_;
  bool over_cap_ = false;
  std::size_t size_ = 0;
  std::string memory_;
  std::unique_ptr<std::FILE, Close> spill_;
};

// Reads the body through the sink. On failure the answer is set (413 past the cap, 400 for a
// malformed body, 500 when it could not be kept) and the connection closes after it.
std::optional<std::string> read_body(const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader& reader) {
  BodySink sink(size_unknown(req));
  const bool read = reader([&](const char* data, std::size_t n) { return sink.add(data, n); });
  std::optional<std::string> body;
  if (read) body = sink.take();
  if (body) return body;
  BridgeServer::close_after_reply(req, res);
  // The library itself answers 413 for a declared length over the cap, without reading it.
  if (sink.over_cap() || res.status == 413)
    res.status = 413;
  else if (read)
    json_error(res, 500, "the request body could not be kept");
  else
    res.status = 400;
  return std::nullopt;
}

// Counts off the body of a request no route takes, under the same cap, and answers 404 as the
// library does. Without it the library would read such a body into memory, chunked without a cap.
void no_route(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
  if (has_body(req)) {
    std::size_t seen = 0;
    bool over = false;
    const bool read = reader([&](const char*, std::size_t n) {
      over = n > kMaxRequestBody - seen;
      seen += over ? 0 : n;
      return !over;
    });
    if (!read) {
      BridgeServer::close_after_reply(req, res);
      res.status = over || res.status == 413 ? 413 : 400;
      return;
    }
  }
  res.status = 404;
}

}  // namespace

std::string new_bridge_token() {
  const auto bytes = random_bytes(32);
  return to_hex(bytes.data(), bytes.size());
}

bool request_origin_allowed(std::string_view host, std::string_view origin, bool origin_sent, std::uint16_t port) {
  const std::string p = std::to_string(port);
  const bool host_ok = host == "127.0.0.1:" + p || host == "localhost:" + p;
  if (!host_ok) return false;
  if (!origin_sent) return true;
  return origin == "http://127.0.0.1:" + p || origin == "http://localhost:" + p;
}

struct HttpBridge::Impl {
  app::AssetTable assets;
  CommandQueue& queue;
  std::string token;
  std::uint16_t port = 0;
  bool port_in_use = false;
  BridgeServer server;

  Impl(app::AssetTable a, CommandQueue& q, std::string t) : assets(a), queue(q), token(std::move(t)) {}

  bool allowed(const httplib::Request& req, httplib::Response& res) const {
    if (request_origin_allowed(req.get_header_value("Host"), req.get_header_value("Origin"), req.has_header("Origin"),
                               port))
      return true;
    json_error(res, 403, "forbidden");
    return false;
  }

  void invoke(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    // Checked before the body is read: a stranger never gets to upload 64 MiB.
    if (!allowed(req, res)) return leave_body(req, res);
    if (!token_matches(token, req.get_header_value("X-Bridge-Token"))) {
      json_error(res, 401, "unauthorized");
      return leave_body(req, res);
    }
    // A request with neither a length nor chunks has an empty body (the library would wait for
    // the connection to close instead).
    std::string body;
    if (has_body(req)) {
      auto read = read_body(req, res, reader);
      if (!read) return;
      body = std::move(*read);
    }
    // The path arrives percent-decoded; the name is everything after "/invoke/".
    std::string name = req.matches[1];
    struct Outcome {
      cmd::Answer answer;
      bool found;
    };
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto pending = promise->get_future();
    queue.push(CommandJob{std::move(name), body.empty() ? std::string{"{}"} : std::move(body),
                          [promise](cmd::Answer a, bool found) {
                            promise->set_value({std::move(a), found});
                          }});
    Outcome o = pending.get();
    res.status = !o.found ? 404 : o.answer.ok ? 200 : 400;
    send_answer(res, std::move(o.answer.text));
  }

  // A refused request's body stays unread on the socket, so the connection ends with the answer.
  static void leave_body(const httplib::Request& req, httplib::Response& res) {
    const bool unread = req.has_header("Transfer-Encoding") ||
                        (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0");
    if (unread) BridgeServer::close_after_reply(req, res);
  }

  void asset(const httplib::Request& req, httplib::Response& res) {
    if (!allowed(req, res)) return;
    const app::AssetEntry* entry = app::resolve_asset(assets, req.path);
    if (!entry) return json_error(res, 404, "not found");
    // The files are stored Brotli-compressed: a client that takes Brotli gets them as stored.
    const bool packed = accepts_brotli(req);
    std::string body;
    if (packed) {
      body = app::asset_bytes(assets, *entry);
    } else {
      auto bytes = app::decode_asset(assets, *entry);
      if (!bytes) return json_error(res, 500, bytes.error());
      body = std::move(*bytes);
    }
    // Hashed bundle names never change contents; the entry page must always be asked again.
    res.set_header("Cache-Control",
                   entry->path.starts_with("/assets/") ? "public, max-age=31536000, immutable" : "no-cache");
    res.set_header("Vary", "Accept-Encoding");
    if (packed) res.set_header("Content-Encoding", "br");
    send_body(res, std::move(body), std::string{app::asset_mime_type(entry->path)});
  }
};

HttpBridge::HttpBridge(app::AssetTable assets, CommandQueue& queue, std::string token)
    : impl_(std::make_unique<Impl>(assets, queue, std::move(token))) {}

HttpBridge::~HttpBridge() = default;

Result<std::uint16_t> HttpBridge::start(std::uint16_t port) {
  auto& s = impl_->server;
  s.set_payload_max_length(kMaxRequestBody);
  // PRI is the one method with a body that no content-reading route can take: the library would
  // read it whole and then answer 400, so it answers 400 without reading.
  s.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.method != "PRI") return httplib::Server::HandlerResponse::Unhandled;
    res.status = 400;
    Impl::leave_body(req, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  s.Post(R"(/invoke/(.*))", [this](const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& reader) { impl_->invoke(req, res, reader); });
  // After /invoke/: every other path, a decoded newline included, for each method with a body.
  s.Post(R"([\s\S]*)", no_route);
  s.Put(R"([\s\S]*)", no_route);
  s.Patch(R"([\s\S]*)", no_route);
  s.Delete(R"([\s\S]*)", no_route);
  s.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { impl_->asset(req, res); });
  s.set_socket_options([](socket_t sock) {
    const int yes = 1;
    (void)::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  int bound = port == 0 ? s.bind_to_any_port("127.0.0.1") : (s.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    const int err = errno;
    impl_->port_in_use = err == EADDRINUSE;
    if (impl_->port_in_use)
      return fail("127.0.0.1:" + std::to_string(port) +
                  " is already in use by another program; stop it or choose another port");
    return fail("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(err));
  }
  if (auto wide = s.widen_backlog(); !wide)
    return fail("cannot listen on 127.0.0.1:" + std::to_string(bound) + ": " + wide.error());
  impl_->port = static_cast<std::uint16_t>(bound);
  // The socket already listens; connections wait in its backlog until the accept loop runs.
  app::spawn_detached("http-bridge", [impl = impl_.get()] {
    if (!impl->server.listen_after_bind()) log::get("bridge")->warn("the loopback bridge stopped");
  });
  return impl_->port;
}

bool HttpBridge::port_in_use() const { return impl_->port_in_use; }

}  // namespace vz::shell
