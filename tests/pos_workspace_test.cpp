// The till's parked carts: saved text comes back byte for byte, per tenant and session, through
// invoke() as the seeded owner.
#include <gtest/gtest.h>

#include <string>

#include "till_fixture.h"

namespace vz::test {
namespace {

class PosWorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.sign_in();
    t = app.tenant_id();
  }
  Reply save(const std::string& session, const std::string& text, const std::string& tenant = "") {
    return app.invoke("save_pos_workspace_state",
                      Json{{"tenantId", tenant.empty() ? t : tenant}, {"sessionId", session}, {"stateJson", text}});
  }
  Reply load(const std::string& session, const std::string& tenant = "") {
    return app.invoke("load_pos_workspace_state",
                      Json{{"tenantId", tenant.empty() ? t : tenant}, {"sessionId", session}});
  }
  Reply clear(const std::string& session, const std::string& tenant = "") {
    return app.invoke("clear_pos_workspace_state",
                      Json{{"tenantId", tenant.empty() ? t : tenant}, {"sessionId", session}});
  }
  std::int64_t rows() { return query_i64(app.db(), "SELECT COUNT(*) FROM pos_parked_carts"); }

  TestApp app;
  TillFixture till{app};
  std::string t;
};

TEST_F(PosWorkspaceTest, TextComesBackExactlyAndTheLastSaveWins) {
  EXPECT_EQ(load("s1").value, "");  // nothing saved yet: "" rather than an error
  // The text is opaque: spacing, key order and even broken JSON survive.
  for (const std::string& text : {std::string{"{ \"tabs\" : [ 1,2 ] ,\n\t\"b\":1, \"a\":2 }"},
                                  std::string{"{\"tabs\": ["}, std::string{"\"كرت\"  "}}) {
    ASSERT_TRUE(save("s1", text).ok) << text;
    EXPECT_EQ(load("s1").value, text);
  }
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(query_text(app.db(), "SELECT id FROM pos_parked_carts"), t + "-s1");

  // A later save keeps the first save's time and moves only the update time.
  exec_sql(app.db(), "UPDATE pos_parked_carts SET saved_at = '2020-01-01T00:00:00.000Z', updated_at = saved_at");
  ASSERT_TRUE(save("s1", "{}").ok);
  EXPECT_EQ(query_text(app.db(), "SELECT saved_at FROM pos_parked_carts"), "2020-01-01T00:00:00.000Z");
  EXPECT_GT(query_text(app.db(), "SELECT updated_at FROM pos_parked_carts"), "2026");

  // Other sessions are separate; clearing twice is fine and leaves "".
  ASSERT_TRUE(save("s2", "other").ok);
  EXPECT_TRUE(clear("s1").ok);
  EXPECT_TRUE(clear("s1").ok);
  EXPECT_EQ(load("s1").value, "");
  EXPECT_EQ(load("s2").value, "other");
}

TEST_F(PosWorkspaceTest, TenantsKeepTheirOwnWorkspaces) {
  // The second tenant's id is the first's plus "-s": its session "1" has the same row key as the
  // first tenant's session "s-1".
  const std::string other = t + "-s";
  const std::string owner = till.other_tenant(other);
  ASSERT_TRUE(save("s-1", "mine").ok);
  ASSERT_TRUE(save("x", "mine x").ok);

  app.sign_in(owner);
  EXPECT_EQ(load("x", other).value, "");  // same session id, other tenant: its own empty workspace
  ASSERT_TRUE(save("x", "theirs x", other).ok);
  EXPECT_EQ(load("1", other).value, "");  // the clashing key is not read as theirs
  EXPECT_EQ(save("1", "theirs", other).error_text(), "الجلسة غير موجودة");
  EXPECT_TRUE(clear("1", other).ok);  // nor cleared
  EXPECT_EQ(save("x", "y", t).error_text(), "هوية المستأجر غير متطابقة");

  app.sign_in();
  EXPECT_EQ(load("s-1").value, "mine");
  EXPECT_EQ(load("x").value, "mine x");
  EXPECT_EQ(rows(), 3);
}

}  // namespace
}  // namespace vz::test
