// The HTTP client against the scripted loopback peer.
#include <gtest/gtest.h>

#include <chrono>

#include "net/http.h"
#include "net/sync_store.h"
#include "peer_script.h"

namespace vz::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

TEST(Http, AnswersAndFailuresAgainstTheScriptedPeer) {
  // The length is given because the first byte is NUL; without it the string would be empty. Three
  // escaped bytes and "tail" make 7.
  const std::string bytes("\x00\x01\xFFtail", 7);
  // Each route provokes one outcome: a body cut after 4 of its 10 bytes, a reply 1500 ms late
  // against a 200 ms timeout, and 2000 bytes against a limit of 1000.
  PeerServer peer(json{{"routes",
                        {{{"path", "/ok"}, {"body", "hello ${base}"}},
                         {{"path", "/missing"}, {"status", 404}, {"body", "gone"}},
                         {{"path", "/cut"}, {"body", "0123456789"}, {"truncate_after", 4}},
                         {{"path", "/slow"}, {"delay_ms", 1500}, {"body", "late"}},
                         {{"path", "/moved"}, {"status", 302}, {"headers", {{"Location", "/ok"}}}},
                         {{"path", "/big"}, {"body", std::string(2000, 'x')}}}}});
  const std::string base = peer.base_url();
  // ok means that a complete answer arrived, whatever its status, so a 404 is ok. A failure keeps
  // the status if the peer got as far as sending one.
  struct Case {
    const char* path;
    std::optional<std::chrono::milliseconds> timeout;
    std::size_t max_body;
    bool ok;
    std::optional<long> status;  // the answer's, or the failure's
    std::string body;
  };
  const Case cases[] = {
      {"/ok", std::nullopt, 1 << 20, true, 200, "hello " + base},
      {"/missing", std::nullopt, 1 << 20, true, 404, "gone"},
      {"/moved", std::nullopt, 1 << 20, true, 302, ""},  // not followed
      {"/cut", std::nullopt, 1 << 20, false, 200, ""},   // the peer answered, the body failed
      {"/big", std::nullopt, 1000, false, 200, ""},
      {"/slow", 200ms, 1 << 20, false, std::nullopt, ""},  // no reply at all
  };
  for (const auto& c : cases) {
    const auto r = net::send({.url = base + c.path, .timeout = c.timeout, .max_body = c.max_body});
    // ASSERT, because the lines below read either the value or the error, and only one of them
    // exists.
    ASSERT_EQ(r.has_value(), c.ok) << c.path << ": " << (r ? "" : r.error().text);
    if (c.ok) {
      EXPECT_EQ(r->status, *c.status) << c.path;
      EXPECT_EQ(r->body, c.body) << c.path;
    } else {
      EXPECT_EQ(r.error().status, c.status) << c.path << ": " << r.error().text;
      EXPECT_FALSE(r.error().text.empty());
    }
  }
  // /moved points at /ok, so a followed redirect would make this 2. The count has to be taken
  // before the POST below, which also goes to /ok.
  std::size_t to_ok = 0;
  for (const auto& rec : peer.requests()) to_ok += rec.path == "/ok";
  EXPECT_EQ(to_ok, 1u);

  // The body holds a NUL and a byte that is not valid UTF-8, so it arrives whole only if it is
  // sent by length and not as text. The header is looked up in lower case although it was sent in
  // mixed case.
  const auto posted =
      net::send({.method = "POST", .url = base + "/ok", .headers = {{"X-Backup-Id", "b-1"}}, .body = bytes});
  ASSERT_TRUE(posted.has_value());
  const auto rec = peer.requests().back();
  EXPECT_EQ(rec.method, "POST");
  EXPECT_EQ(rec.body, bytes);
  EXPECT_EQ(rec.header("x-backup-id"), "b-1");
}

// The peer is started only to learn a port that was free, and the inner scope ends it before the
// request. A refused connection must look like the timeout above: an error without a status.
TEST(Http, NoPeerIsNoReply) {
  int port = 0;
  {
    PeerServer gone;
    port = gone.port();
  }
  const auto r = net::send({.url = "http://127.0.0.1:" + std::to_string(port) + "/x", .timeout = 2000ms});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().status, std::nullopt);
}

// An unlisted code still gets a text. The scheme is matched without regard to case and returned in
// lower case, and an address lacking a scheme or a host is refused.
TEST(Http, StatusTextsAndUrls) {
  EXPECT_EQ(net::status_text(404), "404 Not Found");
  EXPECT_EQ(net::status_text(500), "500 Internal Server Error");
  EXPECT_EQ(net::status_text(599), "599 <unknown status code>");
  const auto url = net::parse_url("HTTPS://feed.example.com:8443/latest.json");
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->host, "feed.example.com");
  for (const char* bad : {"not a url", "", "https://", "://x"}) EXPECT_FALSE(net::parse_url(bad).has_value()) << bad;
}

// The built-in address of a build without an owner server is no server: the senders get no endpoint
// and send nothing, while every real address is kept as typed.
TEST(SyncTarget, AnAddressUnderTheReservedInvalidNameIsNoServer) {
  // The match is on the last label of the host, after trimming and ignoring case, port, path and a
  // final dot. "invalid-owner.example.com" is therefore kept, and so is text that does not parse
  // as an address.
  struct Case {
    const char* endpoint;
    bool kept;
  };
  for (const auto& c : std::initializer_list<Case>{{"https://owner.vavarazi.invalid", false},
                                                   {"  http://owner.vavarazi.invalid/ ", false},
                                                   {"https://SYNC.EXAMPLE.INVALID:8443/api", false},
                                                   {"https://invalid./", false},
                                                   {"https://owner.example.com", true},
                                                   {"https://invalid-owner.example.com", true},
                                                   {"http://127.0.0.1:9000", true},
                                                   {"not a url", true}}) {
    net::SyncStore store;
    store.replace({c.endpoint, "tok"});
    const auto target = net::sync_target_from_env(store);
    EXPECT_EQ(target.endpoint.has_value(), c.kept) << c.endpoint;
    // The token is still returned when the endpoint is dropped, so a token alone does not mean
    // there is a server to send to.
    EXPECT_EQ(target.token, std::optional<std::string>{"tok"}) << c.endpoint;
  }
}

}  // namespace
}  // namespace vz::test
