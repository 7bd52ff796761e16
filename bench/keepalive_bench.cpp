// The round trip of a trivial command (get_db_tenant_id) through `vavarazi --serve 127.0.0.1:0` on one
// keep-alive connection, as a browser makes it: request out, whole answer in. An absolute figure:
// goal, a median under 1 ms (a stalled answer waits about 40 ms for a delayed acknowledgement).
#include <benchmark/benchmark.h>

#include <cstdio>

#ifdef VZ_APP_BINARY
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "bench_support.h"
#include "test_app.h"

namespace {

// The program serving a fresh data folder, until destroyed.
class Served {
 public:
  Served() {
    env_ = {"HOME=" + (dir_.path() / "home").string(), "XDG_RUNTIME_DIR=" + dir_.path().string(), "PATH=/usr/bin:/bin",
            "QEV_INITIAL_ADMIN_PASSWORD=bench-pass-1"};
    auto s = vz::bench::start_serving(
        {VZ_APP_BINARY, "--serve", "127.0.0.1:0", "--data-dir", (dir_.path() / "data").string()}, env_);
    pid_ = s.pid;
    port_ = s.port;
    token_ = std::move(s.token);
  }
  ~Served() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  int port() const { return port_; }
  const std::string& token() const { return token_; }

 private:
  vz::test::TempDir dir_;
  std::vector<std::string> env_;
  pid_t pid_ = 0;
  int port_ = 0;
  std::string token_;
};

// A browser-like connection: TCP_NODELAY, one send per request.
int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0)
    throw std::runtime_error("cannot connect");
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  return fd;
}

// Sends the request and reads its whole answer (by Content-Length). False: the connection ended.
bool exchange(int fd, const std::string& request, std::string& got) {
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
  got.clear();
  std::size_t want = std::string::npos;
  while (got.size() < want) {
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n <= 0) return false;
    got.append(buf, static_cast<std::size_t>(n));
    const auto head_end = got.find("\r\n\r\n");
    if (want == std::string::npos && head_end != std::string::npos) {
      const auto at = got.find("Content-Length: ");
      want = head_end + 4 + (at < head_end ? std::stoul(got.substr(at + 16)) : 0);
    }
  }
  return true;
}

std::vector<double> samples_ms;

void BM_KeepAliveRoundTrip(benchmark::State& st) {
  Served served;
  const int fd = connect_to(served.port());
  const std::string request =
      "POST /invoke/get_db_tenant_id HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(served.port()) +
      "\r\nX-Bridge-Token: " + served.token() + "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
  std::string answer;
  for (int i = 0; i < 20; ++i) (void)exchange(fd, request, answer);  // warm: first calls open the database
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!exchange(fd, request, answer) || !answer.starts_with("HTTP/1.1 200 ")) {
      st.SkipWithError("the connection ended or the call failed");
      break;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    st.SetIterationTime(s);
    samples_ms.push_back(s * 1e3);
  }
  ::close(fd);
}
// Within the bridge's keep-alive count (kKeepAliveRequests), so every call rides the one connection.
BENCHMARK(BM_KeepAliveRoundTrip)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (samples_ms.empty()) return 1;
  std::sort(samples_ms.begin(), samples_ms.end());
  const auto at = [&](double q) { return samples_ms[static_cast<std::size_t>(q * (samples_ms.size() - 1))]; };
  std::printf(
      "keep-alive round trip of a trivial command: median %.3f ms (goal < 1 ms), p90 %.3f ms, p99 %.3f ms, "
      "max %.3f ms, over 40 ms: %td\n",
      at(0.5), at(0.9), at(0.99), samples_ms.back(),
      std::count_if(samples_ms.begin(), samples_ms.end(), [](double ms) { return ms > 40; }));
  return 0;
}
#else
int main() {
  std::puts("built without the program");
  return 0;
}
#endif
