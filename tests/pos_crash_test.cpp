// The real program killed in the middle of a burst of sales: after the restart every answered sale
// is there whole, no sale is there in part, and the numbers and the stock still add up.
#include <chrono>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "test_app.h"

#ifndef VZ_APP_BINARY
TEST(PosCrash, NeedsTheProgram) { GTEST_SKIP() << "built without the shell"; }
#else
#include "spawned_server.h"
#include "till_burst.h"

namespace vz::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kPassword = "pos-crash-pw1";

const SpawnOptions kServer{.env = {std::string{"QEV_INITIAL_ADMIN_PASSWORD="} + kPassword}};

TEST(PosCrash, EveryAnsweredSaleSurvivesWholeAndNoneInPart) {
  TempDir sandbox;
  const fs::path data = sandbox.path() / "data";
  std::string tenant, branch;
  {
    SpawnedServer first(sandbox.path(), data, kServer);
    ASSERT_GT(first.port(), 0);
    auto [status, ids] = first.invoke("get_db_tenant_id", Json::object());
    ASSERT_EQ(status, 200);
    tenant = ids["tenant_id"];
    branch = ids["branch_id"];
  }
  stock_burst_batch(data / "vavarazi.db", tenant, branch);
  std::set<std::string> answered;
  {
    SpawnedServer server(sandbox.path(), data, kServer);
    ASSERT_GT(server.port(), 0);
    const Json sale = open_burst_till(server, kPassword, tenant, branch);
    ASSERT_FALSE(sale.is_null());
    SellingTills tills(server, sale);
    tills.wait_for(50);
    server.kill9();
    answered = tills.stop();
  }
  ASSERT_GE(answered.size(), 50u);

  SpawnedServer again(sandbox.path(), data, kServer);  // recovers the journal as a restart would
  ASSERT_GT(again.port(), 0);
  again.kill9();
  DataFile f(data / "vavarazi.db");
  expect_burst_kept_whole(f, answered);
}

}  // namespace
}  // namespace vz::test
#endif
