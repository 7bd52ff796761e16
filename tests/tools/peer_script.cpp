#include "peer_script.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "crypto/base64.h"

namespace vz::test {

using Json = nlohmann::json;

std::string RecordedRequest::header(const std::string& name) const {
  const auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  for (const auto& [k, v] : headers)
    if (lower(k) == lower(name)) return v;
  return "";
}

namespace {

int port_of(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return -1;
}

// Closes the connection a request came on without a byte of reply: the server library gives a
// handler no socket, so the socket is found among the process's descriptors by its two ports.
void drop_connection(int local_port, int remote_port) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  while (const dirent* e = readdir(dir)) {
    const int fd = std::atoi(e->d_name);
    struct stat st {};
    if (fd <= 2 || fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    sockaddr_storage local{}, peer{};
    socklen_t ll = sizeof local, pl = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0)
      continue;
    if (port_of(local) == local_port && port_of(peer) == remote_port) {
      shutdown(fd, SHUT_RDWR);
      break;
    }
  }
  closedir(dir);
}

}  // namespace

struct PeerServer::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mu;
  std::condition_variable stopping_cv;
  bool stopping = false;  // under mu: a delayed reply is dropped at once, so a long stall never holds the stop
  Json script;
  std::vector<RecordedRequest> requests;
  std::map<std::size_t, std::size_t> route_hits;  // requests seen per route index, under mu

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port); }

  static std::string substitute(std::string text, const std::string& base) {
    constexpr std::string_view kBase = "${base}";
    for (auto at = text.find(kBase); at != std::string::npos; at = text.find(kBase, at + base.size()))
      text.replace(at, kBase.size(), base);
    return text;
  }

  // The matching route; the n-th request of a route with a "sequence" gets its n-th entry's keys
  // over the route's own. Only that entry is copied: a sequence may hold thousands.
  Json find_route(const std::string& method, const std::string& path) {
    std::lock_guard lock(mu);
    const auto routes = script.find("routes");
    if (routes == script.end()) return nullptr;
    for (std::size_t i = 0; i < routes->size(); ++i) {
      const Json& r = (*routes)[i];
      if (r.value("path", "") != path || (r.value("method", "GET") != method && r.value("method", "") != "*")) continue;
      Json route = Json::object();
      for (const auto& [k, v] : r.items())
        if (k != "sequence") route[k] = v;
      if (const auto seq = r.find("sequence"); seq != r.end()) {
        const std::size_t n = route_hits[i]++;
        if (n < seq->size())
          for (const auto& [k, v] : (*seq)[n].items()) route[k] = v;
      }
      return route;
    }
    return nullptr;
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec{req.method, req.path, {}, req.body};
    for (const auto& [k, v] : req.headers) rec.headers.emplace_back(k, v);
    std::size_t index = 0;
    {
      std::lock_guard lock(mu);
      index = requests.size();
      requests.push_back(rec);
    }
    if (req.method == "GET" && req.path == "/__requests") {
      Json out = Json::array();
      std::lock_guard lock(mu);
      for (const auto& r : requests)
        out.push_back({{"method", r.method}, {"path", r.path}, {"body", crypto::base64_encode(r.body)}});
      res.set_content(out.dump(), "application/json");
      return;
    }
    const Json route = find_route(req.method, req.path);
    if (route.is_null()) {
      res.status = 404;
      res.set_content("no scripted route", "text/plain");
      return;
    }
    {
      std::lock_guard lock(mu);
      requests[index].outcome = route;
    }
    const std::string drop = route.value("drop", "");
    if (drop == "before_reply") {
      drop_connection(req.local_port, req.remote_port);
      return;
    }
    if (const int delay = route.value("delay_ms", 0); delay > 0) {
      std::unique_lock lock(mu);
      if (stopping_cv.wait_for(lock, std::chrono::milliseconds(delay), [&] { return stopping; })) {
        lock.unlock();
        drop_connection(req.local_port, req.remote_port);
        return;
      }
    }
    std::string body;
    if (route.contains("body_base64"))
      body = crypto::base64_decode(route["body_base64"].get<std::string>()).value_or("");
    else
      body = substitute(route.value("body", ""), base_url());
    res.status = route.value("status", 200);
    std::string type = "application/octet-stream";
    const Json headers = route.value("headers", Json::object());
    for (const auto& [k, v] : headers.items()) {
      if (k == "Content-Type")
        type = v.get<std::string>();
      else
        res.set_header(k, v.get<std::string>());
    }
    if (drop == "after_status") {
      // The status line and headers go out, announcing a body that never comes.
      res.set_content_provider(std::max<std::size_t>(body.size(), 1), type,
                               [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
      return;
    }
    if (route.contains("truncate_after")) {
      // The full length is announced, then the connection closes after the first bytes.
      const std::size_t cut = std::min<std::size_t>(route["truncate_after"].get<std::size_t>(), body.size());
      res.set_content_provider(body.size(), type,
                               [body, cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset >= cut) return false;
                                 sink.write(body.data() + offset, cut - offset);
                                 return true;
                               });
      return;
    }
    res.set_content(body, type);
  }
};

PeerServer::PeerServer(Json script) : impl_(std::make_unique<Impl>()) {
  signal(SIGPIPE, SIG_IGN);  // a write to a dropped connection must fail, not end the test
  impl_->script = std::move(script);
  const auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); };
  impl_->server.Get(".*", handler);
  impl_->server.Post(".*", handler);
  impl_->server.Put(".*", handler);
  impl_->server.Delete(".*", handler);
  impl_->server.Patch(".*", handler);
  // Replies go out at once: without it a small reply can sit behind a delayed ACK for 40 ms.
  impl_->server.set_tcp_nodelay(true);
  impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("the peer could not bind 127.0.0.1");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

PeerServer::~PeerServer() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->stopping_cv.notify_all();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int PeerServer::port() const { return impl_->port; }
std::string PeerServer::base_url() const { return impl_->base_url(); }

void PeerServer::set_script(Json script) {
  std::lock_guard lock(impl_->mu);
  impl_->script = std::move(script);
  impl_->route_hits.clear();
}

std::vector<RecordedRequest> PeerServer::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}

}  // namespace vz::test
