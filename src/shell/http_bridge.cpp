#include "shell/http_bridge.h"

#include <future>

#include <httplib.h>
#include <openssl/crypto.h>

#include "app/process.h"
#include "core/log.h"
#include "core/random.h"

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
  httplib::Server server;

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
    if (!allowed(req, res)) return;
    if (!token_matches(token, req.get_header_value("X-Bridge-Token"))) return json_error(res, 401, "unauthorized");
    // A request with neither a length nor chunks has an empty body (the library would wait for
    // the connection to close instead).
    std::string body;
    if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding")) {
      const bool read = reader([&](const char* data, std::size_t n) {
        body.append(data, n);
        return true;
      });
      if (!read) {
        if (res.status != 413) res.status = 400;
        return;
      }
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
                          [promise](cmd::Answer a, bool found) { promise->set_value({std::move(a), found}); }});
    Outcome o = pending.get();
    res.status = !o.found ? 404 : o.answer.ok ? 200 : 400;
    send_body(res, cmd::dump(o.answer.value), "application/json");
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
    res.set_header("Cache-Control", entry->path.starts_with("/assets/") ? "public, max-age=31536000, immutable"
                                                                        : "no-cache");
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
  s.Post(R"(/invoke/(.*))",
         [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
           impl_->invoke(req, res, reader);
         });
  s.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { impl_->asset(req, res); });
  int bound = port == 0 ? s.bind_to_any_port("127.0.0.1") : (s.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) return fail("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno));
  impl_->port = static_cast<std::uint16_t>(bound);
  // The socket already listens; connections wait in its backlog until the accept loop runs.
  app::spawn_detached("http-bridge", [impl = impl_.get()] {
    if (!impl->server.listen_after_bind()) log::get("bridge")->warn("the loopback bridge stopped");
  });
  return impl_->port;
}

}  // namespace vz::shell
