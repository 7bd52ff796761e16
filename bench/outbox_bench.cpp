// 10,000 pending outbox rows through run_outbox_sync (page 500) to a peer answering 204 on a
// keep-alive connection, beside bare libcurl POSTs of the same bodies on one reused handle, in the
// same run, the database on tmpfs. Prints both rates; goal: the outbox at least a third of bare.
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "modules/sync/cloud_sync.h"
#include "net/sync_store.h"
#include "peer_script.h"
#include "test_app.h"

namespace {

using Clock = std::chrono::steady_clock;

// Queues rows in the database, times one run_outbox_sync call that posts them to a local test
// peer, then replays the bodies that peer received through plain libcurl and compares the two
// rates. The order matters: the bodies are known only after the outbox run, so the bare side goes
// second. discard swallows the replies and returns the full byte count, since libcurl treats a
// different number as a write error.
std::size_t discard(char*, std::size_t size, std::size_t n, void*) { return size * n; }

double bare_posts(const std::string& url, const std::vector<std::string>& bodies) {
  CURL* c = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, "X-QEV-Client-Version: 1");
  // An empty Expect header stops libcurl from waiting for a 100-continue reply before it sends a
  // larger body.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  const auto start = Clock::now();
  for (const auto& body : bodies) {
    // libcurl keeps this pointer without copying, so body must live until the perform call
    // returns; the size is given because the data is not measured as a C string.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    if (curl_easy_perform(c) != CURLE_OK) std::fprintf(stderr, "bare POST failed\n");
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  return static_cast<double>(bodies.size()) / seconds;
}

}  // namespace

int main() {
  // Before any thread: the test kit makes its data folder under TMPDIR.
  setenv("TMPDIR", "/dev/shm", 1);
  constexpr int kRows = 10000;
  vz::test::PeerServer peer{
      {{"routes", nlohmann::json::array({{{"method", "POST"}, {"path", "/v1/events"}, {"status", 204}}})}}};
  vz::test::TestApp app;
  const std::string tenant = app.tenant_id();
  {
    // One transaction, so the rows cost one commit rather than 10,000.
    std::string sql = "BEGIN;";
    for (int i = 0; i < kRows; ++i)
      sql +=
          "INSERT INTO cloud_sync_outbox (id, tenant_id, event_type, entity_type, entity_id, payload_json) VALUES "
          "(lower(hex(randomblob(16))), '" +
          tenant + "', 'refresh_request', 'owner_dashboard', 'owner_dashboard', '{\"reason\":\"bench " +
          std::to_string(i) + "\"}');";
    vz::test::exec_sql(app.db(), sql + "COMMIT;");
  }
  vz::net::sync_store().replace({peer.base_url(), "bench-token"});

  const auto start = Clock::now();
  // Ten thousand rows at 500 a page need 20 pages, well within the 100 allowed.
  const auto run = vz::cmd::run_outbox_sync(app.db(), vz::net::sync_store(), tenant,
                                            {.page_size = 500, .max_pages = 100, .auto_run = false});
  const double outbox_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The rate below divides kRows by the time, so a run that synced fewer rows must stop here.
  if (!run || run->synced != kRows) {
    std::fprintf(stderr, "outbox run failed: %s\n", run ? "not every row synced" : run.error().c_str());
    return 1;
  }
  // Collected before bare_posts sends its own requests to the same peer.
  std::vector<std::string> bodies;
  for (const auto& r : peer.requests()) bodies.push_back(r.body);
  const double outbox_rate = kRows / outbox_seconds;
  const double bare_rate = bare_posts(peer.base_url() + "/v1/events", bodies);
  std::printf("outbox run_outbox_sync: %.0f events/s (%d events, %.2f s)\n", outbox_rate, kRows, outbox_seconds);
  std::printf("bare libcurl POSTs:     %.0f events/s\n", bare_rate);
  char figure[32];
  std::snprintf(figure, sizeof figure, "%.2f", outbox_rate / bare_rate);
  vz::bench::print_goal("ratio outbox/bare", figure, ">= 0.33", outbox_rate / bare_rate >= 0.33);
  return 0;
}
