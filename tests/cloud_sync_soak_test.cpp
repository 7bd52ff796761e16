// A long, seeded run of the outbox against a peer that fails three requests in ten (time-outs,
// 503, a connection dropped before the reply, a reply dropped after its status line) and then
// heals. Whatever happened on the way, every event ends delivered under its own id, each repeat
// carries the same bytes, and each row's attempt count is the number of requests seen for it (bar
// the rare attempt that timed out before the peer read it).
// QEV_SOAK_SEED repeats a run; QEV_SOAK_EVENTS changes its size (default 2000).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "modules/sync/cloud_sync.h"
#include "net/sync_store.h"
#include "peer_script.h"
#include "test_app.h"

namespace vz::test {
namespace {

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

TEST(CloudSyncSoak, EveryEventArrivesOnceUnderItsIdWhateverFails) {
  const std::uint64_t seed = env_number("QEV_SOAK_SEED", std::random_device{}());
  const std::size_t events = env_number("QEV_SOAK_EVENTS", 2000);
  std::printf("soak seed %llu, %zu events (QEV_SOAK_SEED=%llu repeats it)\n", static_cast<unsigned long long>(seed),
              events, static_cast<unsigned long long>(seed));
  std::mt19937_64 rng{seed};

  // The first requests fail three times in ten, in four ways; requests past the list are accepted.
  const Json failures[] = {{{"status", 204}, {"delay_ms", 200}},  // past the client's 100 ms
                           {{"status", 503}},
                           {{"drop", "before_reply"}},
                           {{"status", 200}, {"body", "{\"ok\":true}"}, {"drop", "after_status"}}};
  Json sequence = Json::array();
  std::uniform_int_distribution<int> percent{0, 99}, kind{0, 3};
  for (std::size_t i = 0; i < events + events / 4; ++i)
    sequence.push_back(percent(rng) < 30 ? failures[kind(rng)] : Json::object());
  PeerServer peer{
      {{"routes",
        Json::array({{{"method", "POST"}, {"path", "/v1/events"}, {"status", 204}, {"sequence", sequence}}})}}};

  TestApp app;
  app.sign_in();
  const std::string tenant = app.tenant_id();
  net::sync_store().replace({peer.base_url(), "soak-token"});
  cmd::set_sync_client_timeout_for_tests(std::chrono::milliseconds{100});
  {
    std::string sql = "BEGIN;";
    for (std::size_t i = 0; i < events; ++i) {
      char created[40];
      std::snprintf(created, sizeof created, "2026-01-01T00:%02zu:%02zu.%03zuZ", i / 60000 % 60, i / 1000 % 60,
                    i % 1000);
      sql +=
          "INSERT INTO cloud_sync_outbox (id, tenant_id, event_type, entity_type, entity_id, payload_json, "
          "created_at, updated_at) VALUES ('ev-" +
          std::to_string(i) + "', '" + tenant + "', 'soak', 'item', '" + std::to_string(i) +
          "', '{\"n\":" + std::to_string(rng() % 1000) + "}', '" + created + "', '" + created + "');";
    }
    exec_sql(app.db(), sql + "COMMIT;");
  }

  int cycles = 0;
  for (; cycles < 60; ++cycles) {
    if (query_i64(app.db(), "SELECT COUNT(*) FROM cloud_sync_outbox WHERE status <> 'synced'") == 0) break;
    auto r = app.invoke("run_cloud_sync_cycle", Json{{"tenantId", tenant}, {"pageSize", 500}, {"maxPages", 100}});
    ASSERT_TRUE(r.ok) << r.error_text();
    exec_sql(app.db(),
             "UPDATE cloud_sync_outbox SET last_attempt_at = '2000-01-01T00:00:00.000Z' WHERE status = 'failed'");
  }
  cmd::set_sync_client_timeout_for_tests(std::nullopt);
  net::sync_store().replace({});
  ASSERT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM cloud_sync_outbox WHERE status <> 'synced'"), 0)
      << "not idle after " << cycles << " cycles";

  std::map<std::string, std::size_t> seen;
  std::map<std::string, std::string> body_of;
  std::set<std::string> accepted;
  for (const auto& r : peer.requests()) {
    const auto body = nlohmann::json::parse(r.body);
    const std::string id = body["event_id"];
    ++seen[id];
    if (auto [it, fresh] = body_of.emplace(id, r.body); !fresh) {
      EXPECT_EQ(it->second, r.body) << id;
    }
    EXPECT_EQ(r.header("Authorization"), "Bearer soak-token");
    // The peer took the event whenever it got as far as a success status, also when the client
    // never saw it (a late reply, a cut one): those are the repeats it deduplicates.
    if (r.outcome.value("status", 0) / 100 == 2 && r.outcome.value("drop", "") != "before_reply") accepted.insert(id);
  }
  std::set<std::string> expected;
  for (std::size_t i = 0; i < events; ++i) expected.insert("ev-" + std::to_string(i));
  EXPECT_EQ(accepted, expected);
  EXPECT_EQ(seen.size(), events);
  auto guard = app.db().lock();
  ASSERT_TRUE(guard);
  auto stmt = (*guard)->prepare("SELECT id, attempt_count FROM cloud_sync_outbox");
  ASSERT_TRUE(stmt);
  std::size_t rows = 0, unseen = 0;
  while (*stmt->step()) {
    ++rows;
    const auto attempts = static_cast<std::size_t>(*stmt->i64(1));
    const std::size_t requests = seen[*stmt->text(0)];
    // More requests than attempts would be a resend behind the sender's back. Fewer happen only
    // when the client gave up before the peer had read the request (a loaded machine can take
    // 100 ms for that); they must stay rare.
    EXPECT_LE(requests, attempts) << *stmt->text(0);
    if (attempts > requests) unseen += attempts - requests;
  }
  EXPECT_EQ(rows, events);
  EXPECT_LE(unseen * 100, peer.requests().size()) << unseen << " attempts never reached the peer";
  std::printf("soak: %zu requests in %d cycles, %zu attempts timed out before the peer saw them\n",
              peer.requests().size(), cycles, unseen);
}

}  // namespace
}  // namespace vz::test
