// The command lanes behind both transports: reads on read connections beside the one writer, each
// from one snapshot; servers that stall hold up no sale; a confirmed restore runs alone and a
// command sent meanwhile is refused at once with its clear text.
#include <atomic>
#include <future>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "crypto/sealed.h"
#include "crypto/secrets.h"
#include "frame/lanes.h"
#include "modules/sync/cloud_sync.h"
#include "net/http.h"
#include "net/sync_store.h"
#include "peer_script.h"
#include "pos_fixture.h"

namespace vz::test {
namespace {

struct Answered {
  bool ok = false;
  Json value;
  std::string error;
};

Answered decode(const cmd::Answer& a) {
  Answered out;
  out.ok = a.ok;
  Json v = Json::parse(a.text.json(), nullptr, false);
  if (a.ok)
    out.value = std::move(v);
  else
    out.error = v.is_string() ? v.get<std::string>() : v.dump();
  return out;
}

// The lanes on the test application's dispatcher, and calls through them.
class Lanes {
 public:
  explicit Lanes(TestApp& app)
      : lanes_(std::shared_ptr<const cmd::Dispatcher>(&app.dispatcher(), [](const cmd::Dispatcher*) {})) {}
  std::future<Answered> send(const std::string& name, const Json& args) {
    auto promise = std::make_shared<std::promise<Answered>>();
    auto future = promise->get_future();
    lanes_.push({name, args.dump(), [promise](cmd::Answer a, bool) { promise->set_value(decode(a)); }});
    return future;
  }
  Answered call(const std::string& name, const Json& args) { return send(name, args).get(); }
  cmd::CommandLanes& lanes() { return lanes_; }

 private:
  cmd::CommandLanes lanes_;
};

class CommandLanesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.sign_in();
    pos.open_session();
  }
  // A sale of `lines` lines of one unit each, at 100 a unit, paid in cash.
  Json sale(int lines) {
    Json items = Json::array();
    for (int i = 0; i < lines; ++i) items.push_back(PosFixture::line("prod-1", 1, 100, batch));
    return pos.sale_args(std::move(items), "cash", 100 * lines);
  }
  TestApp app;
  PosFixture pos{app};
  std::string batch = pos.batch({.quantity = 100000});
};

TEST(CommandLaneTable, ReadsRemoteCallsAndWritesEachHaveTheirLane) {
  struct Case {
    const char* name;
    cmd::Lane lane;
  };
  for (const Case& c :
       {Case{"get_sales_report", cmd::Lane::read}, Case{"get_dashboard_stats", cmd::Lane::read},
        Case{"get_sale_detail", cmd::Lane::read}, Case{"get_account_ledger", cmd::Lane::read},
        // the search index is shared by every connection of the file
        Case{"search_products_pos", cmd::Lane::quick}, Case{"get_products", cmd::Lane::read},
        // a till's cheap reads stay clear of long reports
        Case{"get_db_tenant_id", cmd::Lane::quick}, Case{"get_active_session", cmd::Lane::quick},
        Case{"get_tenant_settings", cmd::Lane::quick},
        // they write default rows on the side
        Case{"get_notification_settings", cmd::Lane::write}, Case{"load_pos_workspace_state", cmd::Lane::write},
        Case{"create_sale", cmd::Lane::write}, Case{"create_backup", cmd::Lane::remote},
        Case{"run_cloud_sync_cycle", cmd::Lane::remote}, Case{"upload_backup_to_cloud", cmd::Lane::remote},
        Case{"get_cloud_backups", cmd::Lane::remote}, Case{"no_such_command", cmd::Lane::write}})
    EXPECT_EQ(cmd::command_lane(c.name), c.lane) << c.name;
  EXPECT_TRUE(cmd::restore_excludes("restore_from_local", R"({"confirm":true})"));
  EXPECT_TRUE(cmd::restore_excludes("restore_from_cloud", R"({"confirm":false,"confirm":true})"));
  EXPECT_FALSE(cmd::restore_excludes("restore_from_local", R"({"confirm":false})"));
  EXPECT_FALSE(cmd::restore_excludes("restore_from_local", R"({"confirm":"true"})"));
  EXPECT_FALSE(cmd::restore_excludes("create_sale", R"({"confirm":true})"));
}

// Long reports hold every thread of the read lane: a till's cheap read is answered meanwhile, on the
// quick lane, and the reports end once it is.
TEST(QuickLane, AnswersWhileReportsHoldEveryReadThread) {
  std::latch quick_answered(1);
  std::atomic<int> holding{0};
  cmd::Registry r;
  r.add(
      "get_sales_report",
      [&](Database) -> Result<std::int64_t> {
        ++holding;
        holding.notify_all();
        quick_answered.wait();
        return 1;
      },
      cmd::db());
  r.add(
      "get_db_tenant_id", [](Database) -> Result<std::int64_t> { return 7; }, cmd::db());
  ASSERT_TRUE(r.finish());
  TestApp app{std::move(r)};
  Lanes lanes(app);
  const int read_threads = static_cast<int>(cmd::LaneSizes{}.readers);
  std::vector<std::future<Answered>> reports;
  for (int i = 0; i < read_threads + 2; ++i) reports.push_back(lanes.send("get_sales_report", Json::object()));
  for (int n = holding.load(); n < read_threads; n = holding.load()) holding.wait(n);
  const Answered quick = lanes.call("get_db_tenant_id", Json::object());
  EXPECT_EQ(holding.load(), read_threads) << "every read thread holds a report, the others wait";
  quick_answered.count_down();
  EXPECT_TRUE(quick.ok) << quick.error;
  EXPECT_EQ(quick.value, 7);
  for (auto& report : reports) EXPECT_TRUE(report.get().ok);
}

// Three readers walk the cash ledger and the newest sales while one till sells 1 to 5 line sales:
// in every read the balance is the opening plus the postings, every sale comes with all its lines,
// and a reader never sees fewer sales than it saw before.
TEST_F(CommandLanesTest, EveryReadBesideAWriteStormIsOneSnapshot) {
  Lanes lanes(app);
  ASSERT_GT(lanes.lanes().readers(), 0u);
  constexpr int kSales = 150;
  std::atomic<bool> selling{true};
  std::atomic<int> reads{0};
  std::thread till([&] {
    for (int i = 0; i < kSales; ++i) {
      auto r = lanes.call("create_sale", sale(1 + i % 5));
      EXPECT_TRUE(r.ok) << r.error;
    }
    selling = false;
  });
  auto reader = [&] {
    std::size_t seen = 0;
    while (selling) {
      auto ledger = lanes.call("get_account_ledger", Json{{"tenantId", pos.tenant()}, {"accountId", "acct-main-cash"}});
      ASSERT_TRUE(ledger.ok) << ledger.error;
      const Json& rows = ledger.value["transactions"];
      const std::int64_t balance = ledger.value["account"]["current_balance"].get<std::int64_t>();
      const std::int64_t opening = rows.empty() ? balance : rows.front()["balance_before"].get<std::int64_t>();
      EXPECT_EQ(balance,
                opening + ledger.value["total_in"].get<std::int64_t>() - ledger.value["total_out"].get<std::int64_t>());
      if (!rows.empty()) {
        EXPECT_EQ(balance, rows.back()["balance_after"].get<std::int64_t>());
      }

      auto sales = lanes.call("get_session_sales", Json{{"tenantId", pos.tenant()}, {"sessionId", pos.session()}});
      ASSERT_TRUE(sales.ok) << sales.error;
      EXPECT_GE(sales.value.size(), seen);
      seen = sales.value.size();
      for (const Json& listed : sales.value)
        EXPECT_EQ(listed["total"].get<std::int64_t>(), 100 * listed["items_count"].get<std::int64_t>());
      if (!sales.value.empty()) {
        const Json& newest = sales.value.front();
        auto detail = lanes.call("get_sale_detail", Json{{"tenantId", pos.tenant()}, {"saleId", newest["id"]}});
        ASSERT_TRUE(detail.ok) << detail.error;
        std::int64_t lines_total = 0;
        for (const Json& item : detail.value["items"]) lines_total += item["quantity"].get<std::int64_t>() * 100;
        EXPECT_EQ(lines_total, detail.value["total"].get<std::int64_t>()) << detail.value.dump();
        EXPECT_EQ(detail.value["items"].size(), newest["items_count"].get<std::size_t>());
      }
      ++reads;
    }
  };
  std::thread r1(reader), r2(reader), r3(reader);
  till.join();
  r1.join();
  r2.join();
  r3.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(pos.i64("SELECT COUNT(*) FROM sales WHERE session_id = '" + pos.session() + "'"), kSales);
}

// Four tills at once: every sale answered and kept, the writer's commits on the write lane made
// without a sync of their own (one sync of the log after them answers them), every other thread's
// synced as ever.
TEST_F(CommandLanesTest, TheWriteLaneSharesTheLogsSyncAndOthersSyncTheirOwn) {
  Lanes lanes(app);
  constexpr int kTills = 4, kSales = 40;
  std::vector<std::thread> tills;
  for (int t = 0; t < kTills; ++t)
    tills.emplace_back([&] {
      for (int i = 0; i < kSales; ++i) {
        auto r = lanes.call("create_sale", sale(1 + i % 3));
        EXPECT_TRUE(r.ok) << r.error;
      }
    });
  for (auto& t : tills) t.join();
  EXPECT_EQ(pos.i64("SELECT COUNT(*) FROM sales WHERE session_id = '" + pos.session() + "'"), kTills * kSales);

  auto synchronous = [&] { return db::query_one<std::int64_t>(**app.db().lock(), "PRAGMA synchronous").value(); };
  EXPECT_EQ(synchronous(), 2) << "a thread outside the write lane commits with its own sync";
  db::t_commits_synced_later = true;
  EXPECT_EQ(synchronous(), 1);
  db::t_commits_synced_later = false;
  EXPECT_EQ(synchronous(), 2);
}

// An owner server and a backup server that accept and do not answer for seconds: the sync run and
// the cloud upload wait in the remote lane while every sale is answered and kept.
TEST_F(CommandLanesTest, AStalledServerHoldsUpNoSale) {
  (void)crypto::set_backup_secret(*crypto::load_secret_key(app.data_dir(), "backup-pass", "b.key"));
  // The server answers only after the clients have given up: each call ends on its time-out (the
  // sync run's per event, 5 s; the upload's, three times the default of 5 s). The remote lane runs
  // behind the tills, so on a busy machine a shorter time-out can run out before its request is
  // even written.
  constexpr int kStallMs = 30000;
  net::set_default_timeout_for_tests(std::chrono::milliseconds{5000});
  cmd::set_sync_client_timeout_for_tests(std::chrono::milliseconds{5000});
  const nlohmann::json stalled = {{"routes",
                                   {{{"method", "*"}, {"path", "/v1/events"}, {"delay_ms", kStallMs}},
                                    {{"method", "*"}, {"path", "/v1/backups"}, {"delay_ms", kStallMs}}}}};
  PeerServer peer(stalled);
  net::sync_store().replace({peer.base_url(), "token-1"});
  Lanes lanes(app);
  auto enqueued = lanes.call(
      "enqueue_cloud_sync_event",
      Json{{"tenantId", pos.tenant()}, {"data", {{"event_type", "test"}, {"entity_type", "x"}, {"entity_id", "1"}}}});
  ASSERT_TRUE(enqueued.ok) << enqueued.error;
  auto sync = lanes.send("run_cloud_sync_cycle", Json{{"tenantId", pos.tenant()}});
  auto upload = lanes.send("upload_backup_to_cloud", Json{{"tenantId", pos.tenant()}, {"userId", "user-admin"}});
  // Both calls are at the server before the first sale.
  const auto at_server = [&peer] {
    bool events = false, backups = false;
    for (const auto& r : peer.requests()) {
      events = events || r.path == "/v1/events";
      backups = backups || r.path == "/v1/backups";
    }
    return events && backups;
  };
  for (;;) {
    const bool ended = sync.wait_for(std::chrono::seconds(0)) == std::future_status::ready ||
                       upload.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    if (at_server()) break;
    // A call that ended before reaching the server (looked at again after it ended) fails the test
    // here instead of waiting on.
    if (ended) FAIL() << "a remote call ended before the server had it";
    // Polled, not spun: a spinning test thread would take the processor from the remote lane.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  constexpr int kSales = 10;
  for (int i = 0; i < kSales; ++i) {
    auto r = lanes.call("create_sale", sale(1 + i % 3));
    ASSERT_TRUE(r.ok) << r.error;
    if (i == 0) {
      // The first sale answered while both calls still wait on the server.
      EXPECT_EQ(sync.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
      EXPECT_EQ(upload.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    }
    auto found = lanes.call("get_sale_detail", Json{{"tenantId", pos.tenant()}, {"saleId", r.value["id"]}});
    ASSERT_TRUE(found.ok) << found.error;
  }
  // Both end on their time-outs, as failures that say so; nothing sold is lost meanwhile.
  EXPECT_FALSE(upload.get().ok);
  (void)sync.get();
  EXPECT_EQ(pos.i64("SELECT COUNT(*) FROM sales WHERE session_id = '" + pos.session() + "'"), kSales);
  net::sync_store().replace({});
  net::set_default_timeout_for_tests(std::nullopt);
  cmd::set_sync_client_timeout_for_tests(std::nullopt);
}

// A confirmed restore waits for the sale in progress, then runs alone: a command sent meanwhile
// gets the clear refusal at once, and after it commands run on the restored file.
TEST_F(CommandLanesTest, AConfirmedRestoreRunsAloneAndSaysSo) {
  Lanes lanes(app);
  auto backup = lanes.call("create_backup", Json{{"tenantId", pos.tenant()}, {"userId", "user-admin"}});
  ASSERT_TRUE(backup.ok) << backup.error;
  std::future<Answered> held_sale;
  std::future<Answered> restore;
  {
    // The writer's lock held here keeps a sale in progress in the write lane.
    auto guard = app.db().lock();
    ASSERT_TRUE(guard);
    held_sale = lanes.send("create_sale", sale(2));
    // A read answers meanwhile, beside the held writer.
    auto user = lanes.call("get_db_tenant_id", Json::object());
    EXPECT_TRUE(user.ok) << user.error;
    restore = lanes.send("restore_from_local",
                         Json{{"tenantId", pos.tenant()}, {"backupId", backup.value["id"]}, {"confirm", true}});
    for (const char* name : {"get_db_tenant_id", "create_sale", "get_sales_report"}) {
      auto refused = lanes.send(name, name == std::string{"create_sale"} ? sale(1) : Json::object());
      ASSERT_EQ(refused.wait_for(std::chrono::seconds(0)), std::future_status::ready) << name;
      EXPECT_EQ(refused.get().error, cmd::kRestoreInProgress) << name;
    }
    auto second = lanes.send("restore_from_local",
                             Json{{"tenantId", pos.tenant()}, {"backupId", backup.value["id"]}, {"confirm", true}});
    EXPECT_EQ(second.get().error, cmd::kRestoreInProgress);
  }
  // Either the sale had started before the restore (and ends whole) or it had not (and is refused).
  auto sold = held_sale.get();
  EXPECT_TRUE(sold.ok || sold.error == cmd::kRestoreInProgress) << sold.error;
  auto restored = restore.get();
  ASSERT_TRUE(restored.ok) << restored.error;
  // The backup was taken before the sale: the restored file holds none.
  auto after = lanes.call("get_session_sales", Json{{"tenantId", pos.tenant()}, {"sessionId", pos.session()}});
  ASSERT_TRUE(after.ok) << after.error;
  EXPECT_TRUE(after.value.empty());
}

}  // namespace
}  // namespace vz::test
