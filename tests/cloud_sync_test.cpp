// The outbox sender against the scripted peer: delivery and its outcomes, the retry rule, paging,
// the busy flag, runs without an endpoint, the endpoint settings, the remote configuration, and
// the arguments and guards of the commands.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "build_settings.h"
#include "crypto/sealed.h"
#include "modules/sync/cloud_sync.h"
#include "modules/sync/cloud_sync_outbox_helpers.h"
#include "modules/sync/cloud_sync_scheduler.h"
#include "modules/sync/settings_sync_config.h"
#include "net/settings.h"
#include "net/sync_store.h"
#include "peer_script.h"
#include "test_app.h"

namespace vz::test {
namespace {

using namespace std::chrono_literals;
using cmd::SyncClock;

// Cycle and export return this text when the endpoint is blank. The tests compare the whole
// string, so a changed word or character in the command fails them.
constexpr const char* kNoEndpoint =
    "لم يتم تكوين QEV_OWNER_SYNC_ENDPOINT. قم بتعيينه إلى عنوان URL الأساسي لواجهة برمجة تطبيقات المزامنة السحابية.";
// Unlike the text above, this one is not returned as an error by a tick. It is written to the
// tenant's sync state and read back through the status.
constexpr const char* kSkipped = "لم يتم تكوين QEV_OWNER_SYNC_ENDPOINT. تم تخطي المزامنة في الخلفية.";
constexpr const char* kBusy = "تصدير المزامنة السحابية قيد التقدم بالفعل.";

// The given fields overlay an accepting route: {"status", 503} changes only the status, and a lone
// {"drop", ...} keeps the 204. An empty {} argument arrives as a null Json, which update() would
// reject with an exception, hence the object check.
Json events_route(Json fields) {
  Json route = {{"method", "POST"}, {"path", "/v1/events"}, {"status", 204}};
  if (fields.is_object()) route.update(fields);
  return {{"routes", Json::array({route})}};
}

// Returns copies, so a list taken earlier in a test does not change when more requests arrive. The
// busy-flag test also polls it while a run is still sending on another thread.
std::vector<RecordedRequest> event_requests(const PeerServer& peer) {
  std::vector<RecordedRequest> out;
  for (auto& r : peer.requests())
    if (r.path == "/v1/events") out.push_back(r);
  return out;
}

// Each test gets its own peer, app and tenant. The endpoint store, the client time-out and the
// setting lookup belong to the process instead, so SetUp points the store at this test's peer and
// TearDown puts all three back.
class CloudSync : public ::testing::Test {
 protected:
  // Signing in comes before the tenant is read, because the commands compare the tenant they are
  // given with the one in the session. The store then gets the peer's address and an empty token,
  // so a test starts ready to send without an Authorization header.
  void SetUp() override {
    crypto::Key32 key{};
    key.fill(7);
    crypto::set_cloud_config_secret(key);  // set once per process; later calls change nothing
    app.sign_in();
    tenant = app.tenant_id();
    use_peer("");
  }
  // These three values outlive the fixture. Without the reset, the 300 ms time-out of one test
  // would cut off the slow reply that a later test waits for. TearDown also runs when a failed
  // ASSERT has left the test body early.
  void TearDown() override {
    net::sync_store().replace({});
    cmd::set_sync_client_timeout_for_tests(std::nullopt);
    net::set_setting_lookup(nullptr);
  }
  // Changes only the pair in memory and writes no configuration row. The token is passed on
  // untrimmed, so a test can check what the sender does with surrounding spaces.
  void use_peer(std::string token) { net::sync_store().replace({peer.base_url(), std::move(token)}); }

  // Goes through the command, so the id is the one the application chose. It uses EXPECT because
  // ASSERT cannot be used in a function that returns a value; after a refusal the caller gets an
  // empty id and the test goes on, already marked as failed.
  std::string enqueue(Json data) {
    auto r = app.invoke("enqueue_cloud_sync_event", Json{{"tenantId", tenant}, {"data", std::move(data)}});
    EXPECT_TRUE(r.ok) << r.error_text();
    return r.ok ? r.value.get<std::string>() : "";
  }
  // The entity id is only a label here and need not be unique, since two events for the same
  // entity become two outbox rows.
  std::string enqueue_simple(const std::string& entity = "1") {
    return enqueue({{"event_type", "test"}, {"entity_type", "x"}, {"entity_id", entity}, {"payload_json", nullptr}});
  }
  // Outbox rows written directly, with a fixed created_at so their order is known.
  void insert_row(const std::string& id, const std::string& created_at, const std::string& status = "pending",
                  const std::string& last_attempt_at = "", int attempts = 0) {
    // An empty last_attempt_at is written as NULL, the state of a row that was never tried. The
    // entity id repeats the row id, and payload_json is left to the column's default.
    exec_sql(app.db(),
             "INSERT INTO cloud_sync_outbox (id, tenant_id, event_type, entity_type, entity_id, status, "
             "attempt_count, last_attempt_at, created_at, updated_at) VALUES ('" +
                 id + "', '" + tenant + "', 'test', 'x', '" + id + "', '" + status + "', " + std::to_string(attempts) +
                 ", " + (last_attempt_at.empty() ? std::string{"NULL"} : "'" + last_attempt_at + "'") + ", '" +
                 created_at + "', '" + created_at + "')");
  }
  // Makes failed rows due without sleeping: the longest retry delay is 300 seconds, and an attempt
  // dated in the year 2000 is past that for any attempt count.
  void age_failed_rows() {
    exec_sql(app.db(),
             "UPDATE cloud_sync_outbox SET last_attempt_at = '2000-01-01T00:00:00.000Z' WHERE status = 'failed'");
  }
  // Keys in extra are added to the arguments and would replace tenantId if they named it. The
  // reply is returned unchecked because several tests expect the command to refuse.
  Reply cycle(Json extra = Json::object()) {
    Json args = {{"tenantId", tenant}};
    args.update(extra);
    return app.invoke("run_cloud_sync_cycle", args);
  }
  // Runs a single page and takes limit and cursor, where cycle() takes pageSize and maxPages and
  // goes on from page to page by itself.
  Reply export_page(Json extra = Json::object()) {
    Json args = {{"tenantId", tenant}};
    args.update(extra);
    return app.invoke("run_cloud_sync_export", args);
  }
  // Reads through the list command rather than by SQL, because the tests need retry_ready and
  // next_retry_at as the command reports them. The result is a null Json when no row has the id,
  // and the call needs a signed-in session.
  Json outbox_row(const std::string& id) {
    auto r = app.invoke("list_cloud_sync_outbox", Json{{"tenantId", tenant}, {"limit", -1}});
    for (const auto& row : r.value)
      if (row["id"] == id) return row;
    return nullptr;
  }
  Json status() { return app.invoke("get_cloud_sync_status", Json{{"tenantId", tenant}}).value; }

  // Members are destroyed in reverse order, so the peer, declared before the app, is still there
  // while the app shuts down.
  PeerServer peer{events_route({})};
  TestApp app;
  std::string tenant;
};

// ---- delivery -----------------------------------------------------------------------------------

TEST_F(CloudSync, AFailedEventIsRetriedUnderItsIdWithTheSameBody) {
  // The script has to be in place before the cycle starts, since the route decides how the first
  // request is answered.
  peer.set_script(events_route({{"status", 503}}));
  const std::string id =
      enqueue({{"event_type", "test"}, {"entity_type", "x"}, {"entity_id", "1"}, {"payload_json", "{\"a\":1}"}});
  auto first = cycle();
  ASSERT_TRUE(first.ok) << first.error_text();
  EXPECT_EQ(first.value["processed"], 1);
  EXPECT_EQ(first.value["failed"], 1);
  EXPECT_EQ(first.value["endpoint"], peer.base_url());
  // A failed delivery is a result of the run, not a failure of the command. The reply is ok and
  // its own last_error stays null, while the HTTP text goes to the row and to the status, both
  // checked below.
  EXPECT_TRUE(first.value["last_error"].is_null());

  auto sent = event_requests(peer);
  ASSERT_EQ(sent.size(), 1u);
  const std::string created = query_text(app.db(), "SELECT created_at FROM cloud_sync_outbox WHERE id = '" + id + "'");
  // The body is compared as text, not as parsed JSON: keys in alphabetical order, no spaces,
  // created_at exactly as stored, and the payload embedded as an object instead of a quoted
  // string. The retry has to reproduce these bytes.
  EXPECT_EQ(sent[0].body, "{\"created_at\":\"" + created +
                              "\",\"entity_id\":\"1\",\"entity_type\":\"x\",\"event_id\":\"" + id +
                              "\",\"event_type\":\"test\",\"payload\":{\"a\":1},\"tenant_id\":\"" + tenant + "\"}");
  EXPECT_EQ(sent[0].header("X-QEV-Client-Version"), "1");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_EQ(sent[0].header("Authorization"), "");

  Json row = outbox_row(id);
  EXPECT_EQ(row["status"], "failed");
  EXPECT_EQ(row["attempt_count"], 1);
  EXPECT_EQ(row["last_error"], "HTTP 503 Service Unavailable");
  EXPECT_EQ(row["retry_ready"], false);
  // The delay is counted from the row's own last_attempt_at, so the expected value is exact and
  // does not depend on the clock. One attempt gives 5 seconds: an attempt at 10:00:00.000 is due
  // at 10:00:05.000.
  EXPECT_EQ(row["next_retry_at"],
            cmd::format_iso_ms(*cmd::parse_rfc3339_ms(row["last_attempt_at"].get<std::string>()) + 5000));
  EXPECT_EQ(status()["last_error"], "HTTP 503 Service Unavailable");

  // Not due yet: the next run leaves it alone.
  EXPECT_EQ(cycle().value["processed"], 0);
  age_failed_rows();
  // The peer heals only now, after the run above has shown that a row that is not yet due is left
  // alone.
  peer.set_script(events_route({{"status", 204}}));
  auto second = cycle();
  // The same row counts in both numbers: retried says that it came from the failed rows, synced
  // says how the new attempt ended.
  EXPECT_EQ(second.value["retried"], 1);
  EXPECT_EQ(second.value["synced"], 1);
  row = outbox_row(id);
  EXPECT_EQ(row["status"], "synced");
  EXPECT_EQ(row["attempt_count"], 2);
  EXPECT_TRUE(row["last_error"].is_null());
  // Null here differs from the false seen after the failure: readiness is reported for a failed
  // row and has no meaning once the row is synced.
  EXPECT_TRUE(row["retry_ready"].is_null());
  sent = event_requests(peer);
  ASSERT_EQ(sent.size(), 2u);
  // Equal bytes show that the id and created_at come from the stored row and are not made anew for
  // each attempt, which lets the receiver recognise a repeat.
  EXPECT_EQ(sent[1].body, sent[0].body);
  EXPECT_TRUE(status()["last_error"].is_null());
}

TEST_F(CloudSync, OnlyACompletedSuccessfulExchangeCountsAsDelivered) {
  // Well below the 1500 ms delay of the time-out case, so the client gives up long before that
  // reply comes, yet ample for the cases that answer at once.
  cmd::set_sync_client_timeout_for_tests(300ms);
  struct Case {
    const char* name;
    Json route;
    std::string error;  // "" = synced; ends with "…" = prefix
  };
  // The last case matters most: the client sees a 200 status line, but the connection ends before
  // the reply is complete, and the event counts as failed. The 599 case fixes the wording for a
  // status that has no standard phrase.
  const std::vector<Case> cases = {
      {"201", {{"status", 201}, {"body", "{}"}}, ""},
      {"204", {{"status", 204}}, ""},
      {"409", {{"status", 409}}, "HTTP 409 Conflict"},
      {"599", {{"status", 599}}, "HTTP 599 <unknown status code>"},
      {"time-out", {{"status", 204}, {"delay_ms", 1500}}, "Request failed: …"},
      {"drop before the reply", {{"drop", "before_reply"}}, "Request failed: …"},
      {"drop after the status line",
       {{"status", 200}, {"body", "{\"ok\":true}"}, {"drop", "after_status"}},
       "Request failed: …"},
  };
  for (const auto& c : cases) {
    peer.set_script(events_route(c.route));
    // The event is the only row in the outbox, so the run's synced or failed count must be exactly
    // 1.
    const std::string id = enqueue_simple(c.name);
    auto r = cycle();
    ASSERT_TRUE(r.ok) << c.name << ": " << r.error_text();
    const Json row = outbox_row(id);
    if (c.error.empty()) {
      EXPECT_EQ(row["status"], "synced") << c.name;
      EXPECT_EQ(r.value["synced"], 1) << c.name;
    } else {
      EXPECT_EQ(row["status"], "failed") << c.name;
      EXPECT_EQ(r.value["failed"], 1) << c.name;
      const std::string error = row["last_error"].get<std::string>();
      // The ellipsis takes three bytes in UTF-8, so cutting three leaves "Request failed: " as the
      // prefix. What follows it is the transport's own wording, which the test does not fix.
      if (c.error.ends_with("…"))
        EXPECT_TRUE(error.starts_with(c.error.substr(0, c.error.size() - 3))) << c.name << ": " << error;
      else
        EXPECT_EQ(error, c.error) << c.name;
    }
    // A row that failed here is due again after five seconds. Left in place, it could be picked up
    // by a later case and spoil that case's count.
    exec_sql(app.db(), "DELETE FROM cloud_sync_outbox");
  }
}

TEST_F(CloudSync, APayloadThatIsNotJsonIsSentAsNullAndATokenAsBearer) {
  // The spaces around the token must be gone by the time it is written into the header, as the
  // "Bearer tok" check below shows.
  use_peer("  tok  ");
  // No payload, a bare word and an empty text are all accepted when queued. None of them is a JSON
  // document, so each goes out with a null payload instead of holding up its event.
  for (const Json& payload : {Json(nullptr), Json("x"), Json("")})
    enqueue({{"event_type", "test"}, {"entity_type", "x"}, {"entity_id", "1"}, {"payload_json", payload}});
  ASSERT_EQ(cycle().value["synced"], 3);
  for (const auto& r : event_requests(peer)) {
    EXPECT_EQ(Json::parse(r.body)["payload"], nullptr) << r.body;
    EXPECT_EQ(r.header("Authorization"), "Bearer tok");
  }
}

TEST_F(CloudSync, TheEventsAddressHasOneSlashWhateverTheEndpointEndsWith) {
  // Writes straight to the store because saving through the command would strip the slashes, and
  // the sender would then never meet them.
  net::sync_store().replace({"  " + peer.base_url() + "///  ", ""});
  enqueue_simple();
  auto r = cycle();
  // The endpoint is reported without the outer spaces but with its slashes. They are dropped only
  // when the address is built, so base/// leads to base/v1/events; a doubled slash would miss the
  // peer's route.
  EXPECT_EQ(r.value["endpoint"], peer.base_url() + "///");
  EXPECT_EQ(r.value["synced"], 1);
  EXPECT_EQ(event_requests(peer).size(), 1u);
}

TEST_F(CloudSync, ARowLeftProcessingIsRetriedUnderItsOwnId) {
  // Stands for a delivery cut off midway: the row is still marked as processing and its first
  // attempt is already counted.
  insert_row("stuck", "2026-01-01T00:00:00.000Z", "processing", "2026-01-01T00:00:01.000Z", 1);
  // The first run turns it into a failed row (due at once: its attempt is long past), same id.
  auto r = cycle();
  EXPECT_EQ(r.value["retried"], 1);
  EXPECT_EQ(r.value["synced"], 1);
  const auto sent = event_requests(peer);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Json::parse(sent[0].body)["event_id"], "stuck");
  // Turning the row into a failed one adds no attempt. It keeps its count of 1, and the one new
  // request makes 2.
  EXPECT_EQ(query_i64(app.db(), "SELECT attempt_count FROM cloud_sync_outbox WHERE id = 'stuck'"), 2);
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM cloud_sync_outbox"), 1);
}

// ---- retry rule ---------------------------------------------------------------------------------

TEST(CloudSyncRetry, DelayDoublesFromFiveSecondsUpToFiveMinutes) {
  // The delay is 5 seconds doubled for each attempt after the first: the sixth gives 5 * 32 = 160,
  // and the seventh would give 320 but is held at 300. Counts below 1 are treated as the first
  // attempt, and the very large ones check that the doubling cannot overflow.
  const std::vector<std::pair<std::int64_t, std::int64_t>> cases = {{-3, 5},  {0, 5},         {1, 5},          {2, 10},
                                                                    {3, 20},  {4, 40},        {5, 80},         {6, 160},
                                                                    {7, 300}, {1000000, 300}, {INT64_MAX, 300}};
  for (auto [n, delay] : cases) EXPECT_EQ(cmd::retry_delay_seconds(n), delay) << n;
}

TEST(CloudSyncRetry, DueCountsWholeSecondsInUtc) {
  // Dereferences the parse result unchecked, so it is only for the well-formed "now" texts of the
  // table, not for the last-attempt texts, some of which are malformed on purpose.
  const auto at = [](const char* text) {
    return SyncClock::time_point{std::chrono::milliseconds{*cmd::parse_rfc3339_ms(text)}};
  };
  struct Case {
    std::optional<std::string> last;
    std::int64_t attempts;
    const char* now;
    bool due;
  };
  // Part seconds are dropped before comparing: 4.9 seconds count as 4, short of the 5 needed. In
  // the fifth row, from 00.5 to 10.499 is 9.999 seconds, counted as 9 against a delay of 10. A
  // missing, unreadable or impossible time, such as 30 February, makes the row due at once;
  // otherwise it could wait for ever.
  const std::vector<Case> cases = {
      {"2026-03-01T10:00:00.000Z", 1, "2026-03-01T10:00:04.900Z", false},
      {"2026-03-01T10:00:00.000Z", 1, "2026-03-01T10:00:05.000Z", true},
      {"2026-03-01T13:00:00+03:00", 1, "2026-03-01T10:00:04.999Z", false},
      {"2026-03-01T13:00:00+03:00", 1, "2026-03-01T10:00:05.000Z", true},
      {"2026-03-01 10:00:00.5z", 2, "2026-03-01T10:00:10.499Z", false},
      {"2026-03-01T10:00:10.000Z", 1, "2026-03-01T10:00:00.000Z", false},  // in the future
      {std::nullopt, 7, "2026-03-01T10:00:00.000Z", true},
      {"", 7, "2026-03-01T10:00:00.000Z", true},
      {"yesterday", 7, "2026-03-01T10:00:00.000Z", true},
      {"2026-02-30T10:00:00Z", 7, "2026-03-01T10:00:00.000Z", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cmd::retry_is_due(c.last, c.attempts, at(c.now)), c.due) << c.last.value_or("(null)") << " " << c.now;
}

TEST(CloudSyncRetry, NextRetryIsWrittenInUtcAcrossMidnight) {
  // Two attempts give 10 seconds, which carries 23:59:58.250 over into the next day, month and
  // year. The milliseconds are kept.
  EXPECT_EQ(cmd::compute_next_retry_at("2026-12-31T23:59:58.250Z", 2), "2027-01-01T00:00:08.250Z");
  EXPECT_EQ(cmd::compute_next_retry_at("2026-03-01T13:00:00.000+03:00", 1), "2026-03-01T10:00:05.000Z");
  // Seven attempts give the full 300 seconds, and 2024 is a leap year, so the result falls on 29
  // February.
  EXPECT_EQ(cmd::compute_next_retry_at("2024-02-28T23:59:59.999Z", 7), "2024-02-29T00:04:59.999Z");
  // There is no time to count from, so there is no next time either. retry_is_due treats such a
  // row as due now, so the two functions agree.
  EXPECT_EQ(cmd::compute_next_retry_at("garbage", 1), std::nullopt);
  EXPECT_EQ(cmd::compute_next_retry_at(std::nullopt, 1), std::nullopt);
}

TEST(CloudSyncSettings, LaunchIntegersAreBoundedAndFallBack) {
  // The transparent comparator std::less<> lets find() take the string_view from the lookup
  // without building a string first.
  std::map<std::string, std::string, std::less<>> values;
  // The lookup refers to the map itself, so changes made in the loops below are seen by the next
  // read. It must be removed before the map goes out of scope; this test has no fixture to do it,
  // hence the reset on its last line.
  net::set_setting_lookup([&](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(name);
    return it == values.end() ? std::nullopt : std::optional<std::string>{it->second};
  });
  // Two rules meet here. Text that is not a whole number, or does not fit in 64 bits, gives the
  // default of 50; a number outside the range is moved to the nearest bound, so -7 becomes 1 and
  // 9999 becomes 500. Outer spaces and one leading plus are accepted.
  const std::vector<std::pair<std::optional<std::string>, std::int64_t>> page_sizes = {
      {std::nullopt, 50}, {"", 50},     {"+", 50},     {"20abc", 50}, {"12345678901234567890", 50}, {"0", 1}, {"-7", 1},
      {"+20", 20},        {" 30 ", 30}, {"9999", 500}, {"--5", 50}};
  for (const auto& [text, expect] : page_sizes) {
    // Emptying the map first makes the absent case truly absent, with no value left over from the
    // previous round.
    values.clear();
    if (text) values["QEV_OWNER_SYNC_PAGE_SIZE"] = *text;
    EXPECT_EQ(cmd::read_scheduler_settings().page_size, expect) << text.value_or("(absent)");
  }
  // The bounds are 15 and 3600 seconds with a default of 120. A negative interval is handled
  // differently from a negative page size: -30 gives the default, not the lower bound.
  const std::vector<std::pair<std::string, std::int64_t>> intervals = {{"5", 15},   {"86400", 3600}, {"-30", 120},
                                                                       {"2m", 120}, {"+60", 60},     {"", 120}};
  for (const auto& [text, expect] : intervals) {
    values = {{"QEV_OWNER_SYNC_INTERVAL_SECONDS", text}, {"QEV_OWNER_SYNC_MAX_PAGES_PER_CYCLE", "1000"}};
    const auto s = cmd::read_scheduler_settings();
    EXPECT_EQ(s.interval_seconds, expect) << text;
    EXPECT_EQ(s.max_pages, 100);
  }
  net::set_setting_lookup(nullptr);
}

// ---- pages --------------------------------------------------------------------------------------

TEST_F(CloudSync, PagesWalkEqualTimesByIdAndTheCursorContinues) {
  // With equal times only the id can order the rows, so a position must hold both parts.
  for (const char* id : {"a", "b", "c"}) insert_row(id, "2026-01-01T00:00:00.000Z");
  auto first = export_page({{"limit", 2}});
  ASSERT_TRUE(first.ok) << first.error_text();
  EXPECT_EQ(first.value["processed"], 2);
  EXPECT_EQ(first.value["pages_run"], 1);
  // The cursor names the last row handled, and the next page starts strictly after it. With the
  // time alone, the next page would either skip c or offer a and b again.
  EXPECT_EQ(first.value["next_cursor"], "2026-01-01T00:00:00.000Z|b");
  EXPECT_EQ(first.value["has_more_pending"], true);
  // Another pending row behind the cursor is not this export's business.
  auto second = export_page({{"limit", 2}, {"cursor", first.value["next_cursor"]}});
  // The limit allows two rows, but only c lies after the cursor.
  EXPECT_EQ(second.value["processed"], 1);
  EXPECT_EQ(second.value["next_cursor"], "2026-01-01T00:00:00.000Z|c");
  EXPECT_EQ(second.value["has_more_pending"], false);
  std::vector<std::string> order;
  for (const auto& r : event_requests(peer)) order.push_back(Json::parse(r.body)["event_id"]);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(status()["last_run_mode"], "manual");

  // With nothing to send, the cursor is null rather than the position where the last page ended.
  auto empty = export_page();
  EXPECT_EQ(empty.value["processed"], 0);
  EXPECT_TRUE(empty.value["next_cursor"].is_null());
  EXPECT_EQ(empty.value["has_more_pending"], false);
}

TEST_F(CloudSync, ACursorThatIsNoPositionStartsAtTheOldestRow) {
  insert_row("old", "2026-01-01T00:00:00.000Z");
  insert_row("new", "2026-01-02T00:00:00.000Z");
  // Each of these lacks a separator, a time or an id. Such a cursor is not refused: the page is
  // run as if no cursor had been given, and next_cursor tells which row was taken.
  for (const char* cursor : {"abc", "|x", " | ", "2026-01-01T00:00:00.000Z|"}) {
    // The previous round delivered a row, so both are made pending again; otherwise the later
    // cursors would find "old" already synced.
    exec_sql(app.db(), "UPDATE cloud_sync_outbox SET status = 'pending'");
    auto r = export_page({{"limit", 1}, {"cursor", cursor}});
    EXPECT_EQ(r.value["next_cursor"], "2026-01-01T00:00:00.000Z|old") << cursor;
  }
  // A trimmed, valid cursor is a position.
  exec_sql(app.db(), "UPDATE cloud_sync_outbox SET status = 'pending'");
  EXPECT_EQ(export_page({{"limit", 1}, {"cursor", " 2026-01-01T00:00:00.000Z | old "}}).value["next_cursor"],
            "2026-01-02T00:00:00.000Z|new");
}

TEST_F(CloudSync, ARunPagesInOrderUntilNothingIsPending) {
  for (int i = 0; i < 120; ++i) {
    char at[40];
    // One row per second: row 59 gets 00:00:59 and row 60 gets 00:01:00, so the order by time is
    // the order of insertion.
    std::snprintf(at, sizeof at, "2026-01-01T00:%02d:%02d.000Z", i / 60, i % 60);
    insert_row("row-" + std::to_string(1000 + i), at);
  }
  // 120 rows in pages of 50 make 50 + 50 + 20, three pages. The limit of five is not reached, so
  // the run ends because nothing is left.
  auto r = cycle({{"pageSize", 50}, {"maxPages", 5}});
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_EQ(r.value["pages_run"], 3);
  EXPECT_EQ(r.value["processed"], 120);
  EXPECT_EQ(r.value["synced"], 120);
  EXPECT_EQ(r.value["has_more_pending"], false);
  const auto sent = event_requests(peer);
  // Stops the test when the count is wrong, because the loop below indexes sent up to 119.
  ASSERT_EQ(sent.size(), 120u);
  for (int i = 0; i < 120; ++i) EXPECT_EQ(Json::parse(sent[i].body)["event_id"], "row-" + std::to_string(1000 + i));
}

TEST_F(CloudSync, FailedRowsFillOnlyTheRoomThePendingRowsLeave) {
  // These rows were created a day after the failed ones and still go first: pending rows come
  // before failed rows whatever their age. With a limit of 50, the 45 of them leave room for five.
  for (int i = 0; i < 45; ++i) insert_row("p" + std::to_string(100 + i), "2026-01-02T00:00:00.000Z");
  // Ten failed rows, oldest attempt first: the five due ones are offered before the five waiting.
  for (int i = 0; i < 10; ++i)
    insert_row("f" + std::to_string(i), "2026-01-01T00:00:00.000Z", "failed",
               i < 5 ? "2026-01-01T00:00:0" + std::to_string(i) + ".000Z" : "2999-01-01T00:00:00.000Z", 1);
  auto r = export_page({{"limit", 50}});
  // 45 pending rows and the five due failed rows. The other five carry an attempt time in 2999, so
  // they cannot become due while the test runs.
  EXPECT_EQ(r.value["processed"], 50);
  EXPECT_EQ(r.value["retried"], 5);
  // With the pending rows gone, the waiting rows take room but are not counted.
  exec_sql(app.db(), "DELETE FROM cloud_sync_outbox WHERE id LIKE 'p%' OR (id LIKE 'f%' AND status = 'synced')");
  auto idle = export_page({{"limit", 50}});
  // Five waiting rows are still in the outbox, but a row that is not due is not sent, so the run
  // reports no work at all.
  EXPECT_EQ(idle.value["processed"], 0);
  EXPECT_EQ(idle.value["retried"], 0);
}

TEST_F(CloudSync, StatusCountsReadyAndWaitingRows) {
  // Two seconds ago with one attempt means a delay of 5 seconds, so this row is still waiting and
  // leaves about three seconds for the checks below to finish.
  const std::string now = cmd::format_iso_ms(
      std::chrono::duration_cast<std::chrono::milliseconds>(SyncClock::now().time_since_epoch()).count() - 2000);
  insert_row("recent", "2026-01-01T00:00:00.000Z", "failed", now, 1);
  insert_row("old1", "2026-01-01T00:00:01.000Z", "failed", "2026-01-01T00:00:00.000Z", 1);
  insert_row("old2", "2026-01-01T00:00:02.000Z", "failed", "2026-01-01T00:00:00.000Z", 1);
  insert_row("waiting", "2026-01-03T00:00:00.000Z");
  insert_row("busy", "2026-01-01T00:00:00.000Z", "processing");
  insert_row("done", "2025-01-01T00:00:00.000Z", "synced");
  const Json s = status();
  EXPECT_EQ(s["tenant_id"], tenant);
  // The row being processed is not counted as pending, and asking for the status does not turn it
  // into a failed one: the failed count below stays at the three rows inserted as failed.
  EXPECT_EQ(s["pending_count"], 1);
  EXPECT_EQ(s["failed_count"], 3);
  // Ready and waiting split the failed rows: old1 and old2 are past their delay and "recent" is
  // not, so 2 + 1 = 3.
  EXPECT_EQ(s["retry_ready_count"], 2);
  EXPECT_EQ(s["retry_waiting_count"], 1);
  // Looks at pending rows only. The synced row from 2025 is older and does not count.
  EXPECT_EQ(s["oldest_pending_created_at"], "2026-01-03T00:00:00.000Z");
  EXPECT_EQ(s["oldest_failed_created_at"], "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(outbox_row("recent")["next_retry_at"], cmd::compute_next_retry_at(now, 1));
  // A due row has no next time to show, as it can go in the next run. For failed rows, a null
  // next_retry_at therefore goes with retry_ready being true.
  EXPECT_TRUE(outbox_row("old1")["next_retry_at"].is_null());
  EXPECT_EQ(outbox_row("old1")["retry_ready"], true);
  for (const char* other : {"waiting", "busy", "done"}) {
    EXPECT_TRUE(outbox_row(other)["retry_ready"].is_null()) << other;
    EXPECT_TRUE(outbox_row(other)["next_retry_at"].is_null()) << other;
  }
  auto list = app.invoke("list_cloud_sync_outbox", Json{{"tenantId", tenant}});
  ASSERT_EQ(list.value.size(), 6u);
  EXPECT_EQ(list.value[0]["id"], "waiting");  // newest first
  // Zero means no rows; it is not read as a missing limit.
  EXPECT_EQ(app.invoke("list_cloud_sync_outbox", Json{{"tenantId", tenant}, {"limit", 0}}).value.size(), 0u);

  // A tenant that has never run gets nulls and zeros, not an error, although it is not the tenant
  // of the session. The run commands do refuse such a mismatch.
  const Json fresh = app.invoke("get_cloud_sync_status", Json{{"tenantId", "other-tenant"}}).value;
  EXPECT_TRUE(fresh["last_synced_at"].is_null());
  EXPECT_TRUE(fresh["last_run_mode"].is_null());
  EXPECT_EQ(fresh["last_run_processed"], 0);
  EXPECT_EQ(fresh["pending_count"], 0);
}

// ---- busy flag and no endpoint ------------------------------------------------------------------

TEST_F(CloudSync, ARunHoldsTheFlagAgainstExportsAndTicks) {
  // Keeps the first run inside its request long enough for the calls below to meet the raised
  // flag. The client's normal time-out is left in force and has to be longer than this delay, as
  // the run is expected to deliver.
  peer.set_script(events_route({{"delay_ms", 3000}}));
  enqueue_simple();
  std::thread running([&] { EXPECT_EQ(cycle().value["synced"], 1); });
  while (event_requests(peer).empty()) std::this_thread::sleep_for(10ms);
  // The peer has recorded the request by now, so the run is known to hold the flag. Calling
  // earlier could let this export take it first.
  EXPECT_EQ(export_page().error_text(), kBusy);
  EXPECT_EQ(cycle().error_text(), kBusy);
  cmd::sync_scheduler_tick(app.db(), app.state().runtime, {});
  EXPECT_TRUE(app.state().runtime.busy());  // the tick left the holder's flag alone
  // The flag is released as the run ends, so it can be checked only after the join.
  running.join();
  EXPECT_FALSE(app.state().runtime.busy());
  // Neither the two refused commands nor the tick sent anything; the one request belongs to the
  // first run.
  EXPECT_EQ(event_requests(peer).size(), 1u);
}

TEST_F(CloudSync, WithoutAnEndpointStrictRunsFailAndAutomaticRunsRecordTheSkip) {
  // An endpoint of spaces counts as none, even with a token beside it.
  net::sync_store().replace({"   ", "tok"});
  enqueue_simple();
  // json_array turns the two columns into one text and keeps a NULL visible as null, whereas
  // joining them with || would give NULL as soon as one was missing.
  const std::string before =
      query_text(app.db(), "SELECT json_array(last_attempt_at, last_run_mode) FROM cloud_sync_state");
  EXPECT_EQ(cycle().error_text(), kNoEndpoint);
  EXPECT_EQ(export_page().error_text(), kNoEndpoint);
  // A strict run that finds no endpoint fails before it records anything, so the state still
  // describes the previous run.
  EXPECT_EQ(query_text(app.db(), "SELECT json_array(last_attempt_at, last_run_mode) FROM cloud_sync_state"), before);

  cmd::sync_scheduler_tick(app.db(), app.state().runtime, {});
  Json s = status();
  EXPECT_EQ(s["last_error"], kSkipped);
  EXPECT_EQ(s["last_run_mode"], "auto");
  // Both fields are set from the same moment, so equality holds to the millisecond.
  EXPECT_EQ(s["last_auto_run_at"], s["last_attempt_at"]);
  EXPECT_EQ(s["last_run_processed"], 0);

  // The same function that fails for strict runs succeeds here: auto_run turns the missing
  // endpoint into an empty result with no pages, so the scheduler has no error to handle.
  const auto run = cmd::run_outbox_sync(app.db(), net::sync_store(), tenant, {.auto_run = true});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->endpoint, "");
  EXPECT_EQ(run->pages_run, 0);

  // With nothing waiting to be sent, a missing endpoint is no longer worth reporting, and the next
  // tick clears the earlier message.
  exec_sql(app.db(), "UPDATE cloud_sync_outbox SET status = 'synced'");
  cmd::sync_scheduler_tick(app.db(), app.state().runtime, {});
  EXPECT_TRUE(status()["last_error"].is_null());
  EXPECT_TRUE(event_requests(peer).empty());
}

TEST_F(CloudSync, ARecordedRunKeepsTheLastSuccessAndTheLastAutoRun) {
  enqueue_simple();
  cmd::sync_scheduler_tick(app.db(), app.state().runtime, {});
  const Json after_auto = status();
  ASSERT_EQ(after_auto["last_run_synced"], 1);
  ASSERT_FALSE(after_auto["last_synced_at"].is_null());
  // The recorded times have millisecond precision. Without the pause, the two runs could fall in
  // the same millisecond and the last check would fail by chance.
  std::this_thread::sleep_for(5ms);
  export_page();  // a manual run that delivers nothing
  const Json after_manual = status();
  EXPECT_EQ(after_manual["last_run_mode"], "manual");
  // Only a run that delivers something moves last_synced_at, and only an automatic run moves
  // last_auto_run_at. The manual run still updates last_attempt_at.
  EXPECT_EQ(after_manual["last_synced_at"], after_auto["last_synced_at"]);
  EXPECT_EQ(after_manual["last_auto_run_at"], after_auto["last_auto_run_at"]);
  EXPECT_NE(after_manual["last_attempt_at"], after_auto["last_attempt_at"]);
}

// ---- endpoint settings --------------------------------------------------------------------------

std::string config_row(TestApp& app, const std::string& key) {
  // Reads the row as it is stored. get_sync_config would hide the token behind a mask and fall
  // back to the store when a row is missing.
  return query_text(app.db(), "SELECT value FROM cloud_sync_config WHERE key = '" + key + "'");
}

TEST_F(CloudSync, ASavedEndpointAndTokenAreUsedByTheNextRun) {
  // Trimming and slash removal take place on saving, so the row, the store and the form all show
  // the address in one form.
  auto saved = app.invoke("save_sync_config",
                          Json{{"data", {{"endpoint", "  " + peer.base_url() + "//  "}, {"token", " tok "}}}});
  ASSERT_TRUE(saved.ok) << saved.error_text();
  EXPECT_TRUE(saved.value.is_null());
  const Json shown = app.invoke("get_sync_config").value;
  EXPECT_EQ(shown["endpoint"], peer.base_url());
  const std::string mask = shown["token"];
  EXPECT_FALSE(mask.empty());
  EXPECT_EQ(mask.find("tok"), std::string::npos);
  EXPECT_EQ(config_row(app, "endpoint"), peer.base_url());
  // The row holds the token sealed, never in clear.
  const std::string row = config_row(app, "token");
  EXPECT_EQ(row.find("tok"), std::string::npos);
  const auto opened = cmd::open_stored_token(row);
  EXPECT_EQ(opened.kind, cmd::StoredToken::Kind::sealed);
  EXPECT_EQ(opened.token, "tok");

  enqueue_simple();
  ASSERT_EQ(cycle().value["synced"], 1);
  // The token reaches the very next run without a restart, because saving also replaces the pair
  // in memory.
  EXPECT_EQ(event_requests(peer).back().header("Authorization"), "Bearer tok");

  // Saving the mask back (the form unchanged) keeps the stored token.
  ASSERT_TRUE(
      app.invoke("save_sync_config", Json{{"data", {{"endpoint", peer.base_url() + "/"}, {"token", mask}}}}).ok);
  // The whole sealed text is unchanged, so the mask was recognised and was not sealed as if it
  // were a new token.
  EXPECT_EQ(config_row(app, "token"), row);
  enqueue_simple("2");
  ASSERT_EQ(cycle().value["synced"], 1);
  EXPECT_EQ(event_requests(peer).back().header("Authorization"), "Bearer tok");

  // An empty token: events still go, without the header.
  ASSERT_TRUE(app.invoke("save_sync_config", Json{{"data", {{"endpoint", peer.base_url()}, {"token", "  "}}}}).ok);
  // A token of spaces is trimmed to empty and shown as empty, not as a mask, so the form tells
  // "none" from "set".
  EXPECT_EQ(app.invoke("get_sync_config").value["token"], "");
  enqueue_simple("3");
  ASSERT_EQ(cycle().value["synced"], 1);
  EXPECT_EQ(event_requests(peer).back().header("Authorization"), "");
}

TEST_F(CloudSync, EndpointsAreNormalisedToTheDefaultOnlyWhenEmptyOrRetired) {
  const std::string fallback{build::kDefaultSyncEndpoint};
  const std::string retired{build::kRetiredSyncEndpoints[0]};
  // Differs from the retired address only in case and is kept as given below, because the
  // comparison is case-sensitive.
  std::string upper = retired;
  // toupper() is defined only for unsigned char values and EOF, so a negative char has to be
  // converted first.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Spaces and end slashes go first and the comparison comes after: " retired// " becomes the
  // retired address and then the default, and "///" becomes empty and then the default. Nothing
  // checks that the rest is a URL, so "not an address" is stored as it is.
  const std::vector<std::pair<std::string, std::string>> cases = {{"", fallback},
                                                                  {"   ", fallback},
                                                                  {"///", fallback},
                                                                  {retired, fallback},
                                                                  {retired + "/", fallback},
                                                                  {" " + retired + "// ", fallback},
                                                                  {upper, upper},
                                                                  {"not an address", "not an address"}};
  // The function, the saved row and the pair in memory must agree; otherwise the address in use
  // would change at the next start.
  for (const auto& [given, stored] : cases) {
    EXPECT_EQ(cmd::normalize_sync_endpoint(given), stored) << given;
    ASSERT_TRUE(app.invoke("save_sync_config", Json{{"data", {{"endpoint", given}, {"token", ""}}}}).ok) << given;
    EXPECT_EQ(config_row(app, "endpoint"), stored) << given;
    EXPECT_EQ(net::sync_store().get().endpoint, stored) << given;
  }
}

TEST_F(CloudSync, AFailedSaveChangesNeitherTheRowsNorTheStore) {
  ASSERT_TRUE(app.invoke("save_sync_config", Json{{"data", {{"endpoint", peer.base_url()}, {"token", "old"}}}}).ok);
  const std::string token_row = config_row(app, "token");
  // A line break, NUL or DEL cannot stand in an address or a header line. The NUL case gives its
  // length because the literal would otherwise end at the NUL. A CR at the end is refused too, not
  // trimmed away.
  for (const auto& [endpoint, token] :
       std::vector<std::pair<std::string, std::string>>{{"http://a\nb", "t"},
                                                        {"http://x", "a\nb"},
                                                        {"http://x", std::string{"a\0b", 3}},
                                                        {"http://x\x7f", "t"},
                                                        {"http://x", "t\r"}}) {
    EXPECT_EQ(app.invoke("save_sync_config", Json{{"data", {{"endpoint", endpoint}, {"token", token}}}}).error_text(),
              "رابط الخادم أو رمز التزامن يحتوي على محارف غير صالحة");
  }
  // Only writes of the token row are blocked, so the unchanged endpoint row below shows that the
  // pair is never half saved. An insert and an update each need their own trigger, because saving
  // may use either.
  exec_sql(app.db(),
           "CREATE TRIGGER no_token_insert BEFORE INSERT ON cloud_sync_config WHEN NEW.key = 'token' "
           "BEGIN SELECT RAISE(ABORT, 'tokens are frozen'); END");
  exec_sql(app.db(),
           "CREATE TRIGGER no_token_update BEFORE UPDATE ON cloud_sync_config WHEN NEW.key = 'token' "
           "BEGIN SELECT RAISE(ABORT, 'tokens are frozen'); END");
  auto r = app.invoke("save_sync_config", Json{{"data", {{"endpoint", "http://elsewhere"}, {"token", "new"}}}});
  EXPECT_TRUE(r.error_text().starts_with("Save token: ")) << r.error_text();
  EXPECT_NE(r.error_text().find("tokens are frozen"), std::string::npos);
  EXPECT_EQ(config_row(app, "endpoint"), peer.base_url());
  EXPECT_EQ(config_row(app, "token"), token_row);
  // The pair in memory must not run ahead of the database: after a failed save, the sender goes on
  // with the address and token that are still stored.
  EXPECT_EQ(net::sync_store().get().endpoint, peer.base_url());
  EXPECT_EQ(net::sync_store().get().token, "old");
}

TEST_F(CloudSync, StartUpLoadsTheStoredPairOverTheLaunchValues) {
  struct Case {
    const char* name;
    // nullopt means that the row does not exist, while an empty string means a row with an empty
    // value. Loading treats both as "nothing stored", and the cases check each.
    std::optional<std::string> endpoint_row, token_row;
    net::SyncPair launch, expect;
  };
  // Endpoint and token are settled separately, so a stored endpoint can end up beside the launch
  // token. A token that cannot be opened does not stop the start; the launch token stays in use.
  const std::vector<Case> cases = {
      {"stored values win",
       "http://stored/",
       "legacy-tok",
       {"http://launch", "launch-tok"},
       {"http://stored", "legacy-tok"}},
      {"empty rows are absent", "", "", {"http://launch", "launch-tok"}, {"http://launch", "launch-tok"}},
      {"no token row", "http://stored", std::nullopt, {"", "launch-tok"}, {"http://stored", "launch-tok"}},
      {"a token sealed under another key is no token",
       "http://stored",
       *crypto::seal_stored_token("another key", "x"),
       {"", "launch-tok"},
       {"http://stored", "launch-tok"}},
  };
  for (const auto& c : cases) {
    exec_sql(app.db(), "DELETE FROM cloud_sync_config WHERE key IN ('endpoint', 'token')");
    if (c.endpoint_row)
      exec_sql(app.db(), "INSERT INTO cloud_sync_config (key, value) VALUES ('endpoint', '" + *c.endpoint_row + "')");
    if (c.token_row)
      exec_sql(app.db(), "INSERT INTO cloud_sync_config (key, value) VALUES ('token', '" + *c.token_row + "')");
    // The store has to hold the launch values before loading, because loading replaces only the
    // parts for which it finds a usable row.
    net::sync_store().replace(c.launch);
    cmd::load_sync_settings(app.db(), net::sync_store());
    EXPECT_EQ(net::sync_store().get().endpoint, c.expect.endpoint) << c.name;
    EXPECT_EQ(net::sync_store().get().token, c.expect.token) << c.name;
  }
  // The first case's rows were rewritten: the endpoint without its "/", the legacy token sealed.
  exec_sql(app.db(), "DELETE FROM cloud_sync_config WHERE key IN ('endpoint', 'token')");
  exec_sql(app.db(),
           "INSERT INTO cloud_sync_config (key, value) VALUES ('endpoint', 'http://stored/'), ('token', 'legacy-tok')");
  cmd::load_sync_settings(app.db(), net::sync_store());
  EXPECT_EQ(config_row(app, "endpoint"), "http://stored");
  const auto opened = cmd::open_stored_token(config_row(app, "token"));
  EXPECT_EQ(opened.kind, cmd::StoredToken::Kind::sealed);
  EXPECT_EQ(opened.token, "legacy-tok");
  // An interrupted delivery left 'processing' is queued for retry, attempts kept.
  insert_row("cut", "2026-01-01T00:00:00.000Z", "processing", "2026-01-01T00:00:01.000Z", 3);
  cmd::load_sync_settings(app.db(), net::sync_store());
  // In SQL, || gives NULL as soon as one part is NULL, so the full text also shows that no column
  // was emptied. The attempt time is kept because the retry delay is counted from it.
  EXPECT_EQ(query_text(app.db(),
                       "SELECT status || '|' || attempt_count || '|' || last_attempt_at || '|' || last_error "
                       "FROM cloud_sync_outbox WHERE id = 'cut'"),
            "failed|3|2026-01-01T00:00:01.000Z|Request failed: interrupted");
}

TEST_F(CloudSync, GetSyncConfigTakesAStoredEmptyTokenAsTheSetting) {
  net::sync_store().replace({"http://store", "store-tok"});
  // With no row, the token comes from the store, and the form shows a mask for it.
  exec_sql(app.db(), "DELETE FROM cloud_sync_config WHERE key = 'token'");
  EXPECT_FALSE(app.invoke("get_sync_config").value["token"].get<std::string>().empty());
  // An empty row is a choice: the user cleared the token. It therefore wins over the store here,
  // although loading at start-up treats the same row as absent.
  exec_sql(app.db(), "INSERT INTO cloud_sync_config (key, value) VALUES ('token', '')");
  EXPECT_EQ(app.invoke("get_sync_config").value["token"], "");
  exec_sql(app.db(), "DELETE FROM cloud_sync_config WHERE key = 'endpoint'");
  EXPECT_EQ(app.invoke("get_sync_config").value["endpoint"], "http://store");
}

// ---- remote configuration -----------------------------------------------------------------------

TEST_F(CloudSync, RemoteConfigurationIsFetchedCachedAndCleared) {
  // Works like events_route, but for the GET route. The given fields replace top-level keys, so a
  // case that sets only a body keeps status 200 and the JSON content type.
  const auto config_route = [](Json fields) {
    Json route = {{"method", "GET"},
                  {"path", "/v1/config"},
                  {"status", 200},
                  {"headers", {{"Content-Type", "application/json"}}}};
    if (fields.is_object()) route.update(fields);
    return Json{{"routes", Json::array({route})}};
  };
  ASSERT_TRUE(app.invoke("save_sync_config", Json{{"data", {{"endpoint", peer.base_url()}, {"token", ""}}}}).ok);
  // Without a token the command answers with nulls and does not contact the peer, as the empty
  // request list confirms.
  EXPECT_EQ(app.invoke("fetch_cloud_config").value, Json({{"announcement", nullptr}, {"announcement_type", nullptr}}));
  EXPECT_TRUE(peer.requests().empty());

  ASSERT_TRUE(
      app.invoke("save_sync_config", Json{{"data", {{"endpoint", peer.base_url() + "/"}, {"token", "tok"}}}}).ok);
  peer.set_script(config_route({{"body", R"({"announcement":"صيانة","announcement_type":"warning","other":1})"}}));
  const Json shown = {{"announcement", "صيانة"}, {"announcement_type", "warning"}};
  EXPECT_EQ(app.invoke("fetch_cloud_config").value, shown);
  ASSERT_EQ(peer.requests().size(), 1u);
  EXPECT_EQ(peer.requests()[0].path, "/v1/config");
  EXPECT_EQ(peer.requests()[0].header("Authorization"), "Bearer tok");
  // This header goes with events only; the configuration request does not carry it.
  EXPECT_EQ(peer.requests()[0].header("X-QEV-Client-Version"), "");
  EXPECT_EQ(app.invoke("get_cloud_remote_config_cached").value, shown);

  struct Case {
    const char* name;
    Json route;
    std::string error;  // "" = success
    // The two can differ: answer is what the fetch returns, and cached is what the cache command
    // returns afterwards.
    Json answer, cached;
  };
  const Json nulls = {{"announcement", nullptr}, {"announcement_type", nullptr}};
  // The order matters, since the cases share one cache. The first two expect the announcement
  // fetched above to survive a failure, and the third replaces it. There, a kind that is not text
  // becomes null and also removes the cached "warning".
  const std::vector<Case> cases = {
      {"503 keeps the cache",
       {{"status", 503}, {"body", "{}"}},
       "أعاد الخادم الحالة 503 Service Unavailable",
       nullptr,
       shown},
      {"not JSON keeps the cache", {{"body", "<html>"}}, "?", nullptr, shown},
      {"a number kind is deleted",
       {{"body", R"({"announcement":"a","announcement_type":3})"}},
       "",
       {{"announcement", "a"}, {"announcement_type", nullptr}},
       {{"announcement", "a"}, {"announcement_type", nullptr}}},
      {"an empty announcement is cached as none",
       {{"body", R"({"announcement":""})"}},
       "",
       {{"announcement", ""}, {"announcement_type", nullptr}},
       nulls},
      {"an array clears both", {{"body", "[]"}}, "", nulls, nulls},
  };
  for (const auto& c : cases) {
    peer.set_script(config_route(c.route));
    auto r = app.invoke("fetch_cloud_config");
    if (c.error.empty()) {
      EXPECT_EQ(r.value, c.answer) << c.name;
    } else if (c.error == "?") {
      // The message comes from the JSON parser, so its words are not fixed here. It must only not
      // be taken for a network failure, since the peer did answer.
      EXPECT_FALSE(r.ok) << c.name;
      EXPECT_FALSE(r.error_text().starts_with("Network error")) << r.error_text();
    } else {
      EXPECT_EQ(r.error_text(), c.error) << c.name;
    }
    EXPECT_EQ(app.invoke("get_cloud_remote_config_cached").value, c.cached) << c.name;
  }
  // Clearing removes the rows; it does not leave them behind with an empty value.
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM cloud_sync_config WHERE key LIKE 'cloud_announcement%'"), 0);

  // No reply at all gives the network message, unlike the 503 case, where the server's status is
  // reported.
  peer.set_script(config_route({{"drop", "before_reply"}}));
  EXPECT_TRUE(app.invoke("fetch_cloud_config").error_text().starts_with("Network error: "));
}

// ---- arguments and guards -----------------------------------------------------------------------

TEST_F(CloudSync, ArgumentsAreDecodedStrictlyAndChecksBelongToTheBody) {
  struct Case {
    const char* command;
    Json args;          // tenantId added
    std::string error;  // "" = accepted; "invalid args" = refused by the decoding
  };
  const Json event = {{"event_type", "t"}, {"entity_type", "x"}, {"entity_id", "1"}};
  // The decoder converts nothing: 20.0 and "20" are refused as integers, and 9223372036854775808
  // is one more than a signed 64-bit value can hold. An object may omit payload_json and carry
  // extra keys, but an array is read by position and needs all four items. Blank texts decode well
  // and are refused later, each with its own message.
  const std::vector<Case> cases = {
      {"list_cloud_sync_outbox", {{"limit", nullptr}}, ""},
      {"list_cloud_sync_outbox", {{"limit", 20.0}}, "invalid args"},
      {"list_cloud_sync_outbox", {{"limit", "20"}}, "invalid args"},
      {"run_cloud_sync_cycle", {{"pageSize", 0}, {"maxPages", 0}}, ""},
      {"run_cloud_sync_cycle", {{"pageSize", Json::parse("9223372036854775808")}}, "invalid args"},
      {"run_cloud_sync_export", {{"limit", 0}, {"cursor", nullptr}}, ""},
      {"enqueue_cloud_sync_event", {{"data", event}}, ""},
      {"enqueue_cloud_sync_event", {{"data", Json::array({"t", "x", "1", nullptr})}}, ""},
      {"enqueue_cloud_sync_event", {{"data", Json::array({"t", "x", "1"})}}, "invalid args"},
      {"enqueue_cloud_sync_event", {{"data", "t"}}, "invalid args"},
      {"enqueue_cloud_sync_event", {{"data", {{"event_type", "t"}, {"entity_type", "x"}}}}, "invalid args"},
      {"enqueue_cloud_sync_event",
       {{"data", Json{{"extra", 1}, {"event_type", "t"}, {"entity_type", "x"}, {"entity_id", "1"}}}},
       ""},
      {"enqueue_cloud_sync_event",
       {{"data", {{"event_type", "   "}, {"entity_type", "x"}, {"entity_id", "1"}}}},
       "نوع الحدث مطلوب"},
      {"enqueue_cloud_sync_event",
       {{"data", {{"event_type", "t"}, {"entity_type", " "}, {"entity_id", "1"}}}},
       "نوع الكيان مطلوب"},
      {"enqueue_cloud_sync_event",
       {{"data", {{"event_type", "t"}, {"entity_type", "x"}, {"entity_id", "\t"}}}},
       "معرف الكيان مطلوب"},
  };
  for (const auto& c : cases) {
    Json args = c.args;
    args["tenantId"] = tenant;
    // Counted anew for each case because accepted enqueues add rows; a refused call must leave the
    // number as it was.
    const auto rows_before = query_i64(app.db(), "SELECT COUNT(*) FROM cloud_sync_outbox");
    auto r = app.invoke(c.command, args);
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok) << c.command << " " << c.args.dump() << ": " << r.error_text();
    } else {
      EXPECT_FALSE(r.ok) << c.command << " " << c.args.dump();
      // Only the start is compared, because a decoding error may go on with details of the
      // argument.
      EXPECT_TRUE(r.error_text().starts_with(c.error)) << c.command << ": " << r.error_text();
      EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM cloud_sync_outbox"), rows_before) << c.command;
    }
  }
  // The enqueued texts are trimmed; the payload is kept as given.
  const std::string id =
      enqueue({{"event_type", " t "}, {"entity_type", "x"}, {"entity_id", "1"}, {"payload_json", " {"}});
  // The payload keeps its leading space and is stored although it is not JSON. It becomes null
  // only when the event is sent.
  EXPECT_EQ(
      query_text(app.db(), "SELECT event_type || '|' || payload_json FROM cloud_sync_outbox WHERE id = '" + id + "'"),
      "t| {");
}

TEST_F(CloudSync, SignedOutCallsAreRefusedAndWriteNothing) {
  // Queued while still signed in, so that the refused runs have a pending row they could have
  // sent.
  enqueue_simple();
  app.sign_out();
  // The arguments are well formed and name the right tenant, so the missing session is the only
  // reason left to refuse.
  const std::vector<std::pair<const char*, Json>> calls = {
      {"enqueue_cloud_sync_event",
       {{"tenantId", tenant}, {"data", {{"event_type", "t"}, {"entity_type", "x"}, {"entity_id", "1"}}}}},
      {"list_cloud_sync_outbox", {{"tenantId", tenant}}},
      {"run_cloud_sync_cycle", {{"tenantId", tenant}}},
      {"run_cloud_sync_export", {{"tenantId", tenant}}},
      {"get_sync_config", Json::object()},
      {"save_sync_config", {{"data", {{"endpoint", "http://elsewhere"}, {"token", "t"}}}}},
  };
  for (const auto& [command, args] : calls)
    EXPECT_EQ(app.invoke(command, args).error_text(), "يجب تسجيل الدخول أولاً") << command;
  // Exactly one pending row: the refused enqueue added none, and the refused runs left the earlier
  // row untouched.
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM cloud_sync_outbox WHERE status = 'pending'"), 1);
  EXPECT_TRUE(event_requests(peer).empty());
  EXPECT_NE(query_text(app.db(), "SELECT value FROM cloud_sync_config WHERE key = 'endpoint'"), "http://elsewhere");
  // A refused run must not leave the flag raised, or later runs would be told that one is still in
  // progress.
  EXPECT_FALSE(app.state().runtime.busy());
  // The status and the cached remote configuration stay open: the banner shows signed out.
  EXPECT_TRUE(app.invoke("get_cloud_sync_status", Json{{"tenantId", tenant}}).ok);
  EXPECT_TRUE(app.invoke("get_cloud_remote_config_cached").ok);
  // Another tenant's outbox is not the session's.
  app.sign_in();
  EXPECT_EQ(app.invoke("run_cloud_sync_cycle", Json{{"tenantId", "other-tenant"}}).error_text(),
            "هوية المستأجر غير متطابقة");
}

}  // namespace
}  // namespace vz::test
