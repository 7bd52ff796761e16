// fake_peer: a scripted HTTP peer for the browser scenarios (the C++ suites use the same peer
// in-process, tests/tools/peer_script.h).
//
//   fake_peer SCRIPT.json
//
// Listens on 127.0.0.1 with a free port, prints "http://127.0.0.1:<port>" and a newline on stdout,
// and serves until SIGTERM or SIGINT. The script is one JSON object:
//
//   {"routes": [
//     {"method": "GET",              // or "POST", "PUT", "DELETE", "PATCH", "*" (any); default "GET"
//      "path": "/manifest.json",     // matched exactly, without the query
//      "status": 200,                // default 200
//      "headers": {"Content-Type": "application/json"},  // default type application/octet-stream
//      "body": "text",               // "${base}" is replaced by "http://127.0.0.1:<port>"
//      "body_base64": "AAEC",        // bytes instead of "body" (no replacement)
//      "delay_ms": 0,                // wait before answering
//      "truncate_after": 10,         // announce the full length, send this many bytes, close
//      "drop": "before_reply",       // close the connection without answering; "after_status":
//                                    // send the status line and headers, then close
//      "sequence": [{"status": 503}, {"drop": "before_reply"}]}
//                                    // the n-th request of the route takes entry n's keys over
//                                    // the route's own; requests past the list take the route's
//   ]}
//
// The first route whose method and path match answers; anything else gets 404. Every request is
// recorded, and GET /__requests answers them as [{"method", "path", "body" (base64)}, ...].
#include <signal.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "peer_script.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fake_peer SCRIPT.json\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream text;
  text << in.rdbuf();
  const auto script = nlohmann::json::parse(text.str(), nullptr, false);
  if (!in || script.is_discarded() || !script.is_object()) {
    std::cerr << "fake_peer: " << argv[1] << " is not a JSON object\n";
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before the server thread starts, so it inherits the mask
  vz::test::PeerServer peer(script);
  std::cout << peer.base_url() << std::endl;
  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}
