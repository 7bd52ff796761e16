// A scripted HTTP peer on 127.0.0.1 for tests: the C++ suites start one in-process, and
// tests/tools/fake_peer runs the same script as a program for the browser scenarios. The script
// format is described at the top of fake_peer.cpp.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vz::test {

struct RecordedRequest {
  std::string method;
  std::string path;  // without the query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  nlohmann::json outcome;  // the route (after its sequence entry) that answered; null for none
  std::string header(const std::string& name) const;  // first match, case-insensitive; "" if none
};

class PeerServer {
 public:
  // Starts listening on 127.0.0.1 with a free port before returning.
  explicit PeerServer(nlohmann::json script = {{"routes", nlohmann::json::array()}});
  ~PeerServer();
  PeerServer(const PeerServer&) = delete;
  PeerServer& operator=(const PeerServer&) = delete;

  int port() const;
  std::string base_url() const;  // "http://127.0.0.1:<port>"
  void set_script(nlohmann::json script);
  std::vector<RecordedRequest> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vz::test
