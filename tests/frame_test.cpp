// The command frame and dispatcher as a caller sees them: names, argument decoding, answers,
// poisoning and the asynchronous commands.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <limits>
#include <map>
#include <set>
#include <thread>

#include "frame/dispatcher.h"
#include "frame/stream.h"
#include "test_app.h"

namespace vz {
namespace {

using cmd::Json;
using test::Reply;
using test::TestApp;

// Checks what a caller of the command layer gets back, using a small registry of test handlers
// behind TestApp. Calls go in as a command name and JSON text; the tests compare exact error texts
// and use a call counter to show that refused arguments never reach a handler. Other tests cover
// the nesting limit, locks poisoned by a throwing handler, and an asynchronous command that waits
// while a synchronous one is answered. The answer tests write the same values directly as text and
// through a JSON tree, and require identical bytes.
struct Line {
  std::string sku;
  // The initial value is not a default for decoding: a line sent without qty is refused with a
  // missing-field error.
  std::int64_t qty = 0;
};
VZ_RECORD(Line, sku, qty)

struct ItemData {
  std::string name;
  std::int64_t price = 0;
  // Optional fields may be left out or sent as null. The plain ones must be present, as the
  // refusals for name, lines and qty show.
  std::optional<std::string> note;
  bool active = false;
  std::optional<double> ratio;
  std::vector<Line> lines;
};
// The order given here is the order of the array form and of the encoded answer, so rearranging it
// changes both.
VZ_RECORD(ItemData, name, price, note, active, ratio, lines)

// Counts handler calls, so tests can tell that a refused call never reached its handler.
std::atomic<int> g_calls{0};

// Builds the handlers the frame tests call. Their names are borrowed from the real command table,
// because finish() refuses a name it does not hold. The binders after each handler follow its
// parameter order, and arguments are decoded in that order, which decides the error reported when
// several are bad.
cmd::Registry test_registry() {
  using cmd::arg, cmd::opt, cmd::auth_session;
  cmd::Registry r;
  r.add(
      "get_products",
      [](Database, std::string tenant, std::optional<std::string> search, std::optional<std::string> category,
         std::optional<bool> active) -> Result<Json> {
        ++g_calls;
        // Echoes what was decoded, with null for an absent optional, so a test can read the
        // decoded arguments from the answer.
        return Json{{"tenant", tenant},
                    {"search", search ? Json(*search) : Json(nullptr)},
                    {"category", category ? Json(*category) : Json(nullptr)},
                    {"isActive", active ? Json(*active) : Json(nullptr)}};
      },
      cmd::db(), arg<std::string>("tenantId"), opt<std::string>("search"), opt<std::string>("category"),
      opt<bool>("isActive"));
  r.add(
      "get_suppliers",
      [](Database, std::string, std::optional<std::string> search) -> Result<std::optional<std::string>> {
        ++g_calls;
        return search;
      },
      cmd::db(), arg<std::string>("tenantId"), opt<std::string>("search"));
  // Declares locationId before tenantId and puts the database in third place, so binding has to
  // follow the declaration and not some fixed layout.
  r.add(
      "toggle_storage_location_active",
      [](std::string, std::string, Database, AuthSessionState) -> Result<void> {
        ++g_calls;
        return {};
      },
      arg<std::string>("locationId"), arg<std::string>("tenantId"), cmd::db(), auth_session());
  // Returns the record unchanged, so one call exercises both decoding and encoding.
  r.add(
      "create_product",
      [](Database, std::string, ItemData data) -> Result<ItemData> {
        ++g_calls;
        return data;
      },
      cmd::db(), arg<std::string>("tenantId"), arg<ItemData>("data"));
  r.add(
      "get_product",
      [](Database, std::int64_t n, double f) -> Result<Json> {
        ++g_calls;
        return Json{{"n", n}, {"f", f}};
      },
      cmd::db(), arg<std::int64_t>("n"), arg<double>("f"));
  // Fails with the database lock held: the lock must be poisoned for every later taker.
  r.add(
      "void_sale",
      [](Database db) -> Result<void> {
        // The guard is still alive when the exception leaves the handler, so it is released during
        // unwinding, and that is what poisons the lock.
        auto guard = TRY(db.lock());
        throw std::runtime_error("boom");
      },
      cmd::db());
  r.add(
      "close_session",
      [](AuthSessionState st) -> Result<void> {
        // The same for the session state, which has a lock of its own apart from the database's.
        auto guard = TRY(st.lock());
        throw std::runtime_error("boom");
      },
      auth_session());
  // Probes the database lock: it answers 1 while the lock is usable and passes on the error once
  // it is poisoned.
  r.add(
      "get_users",
      [](Database db) -> Result<std::int64_t> {
        auto guard = TRY(db.lock());
        return 1;
      },
      cmd::db());
  // Probes the session lock in the same way, through current().
  r.add(
      "get_current_user",
      [](AuthSessionState st) -> Result<bool> {
        auto s = TRY(st.current());
        return s.has_value();
      },
      auth_session());
  // add() reports nothing itself, so a bad declaration surfaces here; throwing stops the tests
  // from running with a broken registry.
  if (auto ok = r.finish(); !ok) throw std::runtime_error(ok.error());
  return r;
}

class FrameTest : public ::testing::Test {
 protected:
  // Each test gets its own app and therefore its own locks, so poisoning them in one test does not
  // affect another. The call counter is global and is reset by the tests that read it.
  TestApp app{test_registry()};
};

TEST(CommandTable, NamesGroupsAndAsync) {
  // Collecting the names in a set removes duplicates, so a repeated name would lower the count.
  std::set<std::string_view> names(cmd::kCommandNames.begin(), cmd::kCommandNames.end());
  EXPECT_EQ(names.size(), 186u);
  for (std::size_t i = 0; i < cmd::kCommandNames.size(); ++i) {
    const auto n = cmd::kCommandNames[i];
    EXPECT_GE(n.size(), 5u) << n;
    EXPECT_LE(n.size(), 31u) << n;
    // Looking up a name must lead back to its own position in the table.
    EXPECT_EQ(cmd::find_command(n).value(), i);
  }
  std::size_t total = 0;
  for (auto g : cmd::kCommandGroupSizes) total += g;
  EXPECT_EQ(total, 186u);
  // Fixes the size of each group, since moving a command from one group to another would leave the
  // total of 186 unchanged.
  EXPECT_EQ((std::vector<std::size_t>(cmd::kCommandGroupSizes.begin(), cmd::kCommandGroupSizes.end())),
            (std::vector<std::size_t>{10, 21, 17, 14, 20, 17, 20, 9, 9, 24, 10, 15}));
  int async = 0;
  for (auto n : cmd::kCommandNames) async += cmd::is_async_command(n);
  EXPECT_EQ(async, 4);
  EXPECT_TRUE(cmd::is_async_command("login")) << "its Argon2 check must not hold the command thread";
}

// Both faults are found by finish(), not by add(): a name that is not in the command table, and a
// second handler for the same name.
TEST(CommandTable, RegistryRefusesUnknownAndDoubleDeclarations) {
  cmd::Registry unknown;
  unknown.add(
      "get_productz", [](Database) -> Result<void> { return {}; }, cmd::db());
  EXPECT_FALSE(unknown.finish());
  cmd::Registry twice;
  twice.add(
      "get_users", [](Database) -> Result<void> { return {}; }, cmd::db());
  twice.add(
      "get_users", [](Database) -> Result<void> { return {}; }, cmd::db());
  EXPECT_FALSE(twice.finish());
}

// Names must match exactly: case counts, spaces are not trimmed, and a prefix is not enough. The
// error repeats the name as it was sent.
TEST_F(FrameTest, UnknownNamesAreNotFound) {
  // The name of 32 letters is one longer than the longest name in the table, which has 31.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Login", "Command Login not found"},
      {" login", "Command  login not found"},
      {"login ", "Command login  not found"},
      {"logi", "Command logi not found"},
      {std::string(32, 'a'), "Command " + std::string(32, 'a') + " not found"},
      {"", "Command  not found"},
      // In the table but without a handler in this registry: answered like an unknown name.
      {"login", "Command login not found"},
      {"create_backup", "Command create_backup not found"},
  };
  for (const auto& [name, text] : cases) {
    Reply r = app.invoke(name, "{}");
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(r.error_text(), text);
  }
}

// Fixes the exact wording for each kind of bad argument, and which one is reported when several
// are bad.
TEST_F(FrameTest, ArgumentDecoding) {
  const std::string p = "invalid args `";
  struct Case {
    std::string name;
    std::string args;
    std::string error;  // empty: success
    // When set, only the beginning of the error is compared.
    bool prefix = false;
  };
  // A number written with a fraction or an exponent is refused as an i64 even if it is whole, such
  // as 5.0 or 1e3. 9223372036854775808 is one past the maximum and is called an invalid value, not
  // an invalid type. An f64 does accept the integer 2.
  const std::vector<Case> cases = {
      {"get_products", "{}",
       "invalid args `tenantId` for command `get_products`: command get_products missing required key tenantId"},
      {"get_products", R"({"tenantId":"t","isActive":"yes"})",
       "invalid args `isActive` for command `get_products`: invalid type: ", true},
      {"get_products", R"({"tenantId":null})",
       "invalid args `tenantId` for command `get_products`: invalid type: null, expected a string"},
      {"get_products", R"({"tenantId":"t","isActive":1})",
       "invalid args `isActive` for command `get_products`: invalid type: integer `1`, expected a boolean"},
      // Two bad arguments: the first declared one is named.
      {"get_products", R"({"isActive":"x","search":5})",
       "invalid args `tenantId` for command `get_products`: command get_products missing required key tenantId"},
      {"get_products", R"({"tenantId":"t","search":5,"isActive":"x"})",
       "invalid args `search` for command `get_products`: invalid type: integer `5`, expected a string"},
      {"get_suppliers", R"({"tenantId":"t","search":5})",
       "invalid args `search` for command `get_suppliers`: invalid type: integer `5`, expected a string"},
      {"get_suppliers", R"({"tenantId":"t","search":[1]})",
       "invalid args `search` for command `get_suppliers`: invalid type: sequence, expected a string"},
      {"get_suppliers", R"({"tenantId":{"a":1}})",
       "invalid args `tenantId` for command `get_suppliers`: invalid type: map, expected a string"},
      {"get_suppliers", R"({"tenantId":true})",
       "invalid args `tenantId` for command `get_suppliers`: invalid type: boolean `true`, expected a string"},
      {"get_suppliers", R"({"tenantId":1.5})",
       "invalid args `tenantId` for command `get_suppliers`: invalid type: floating point `1.5`, expected a string"},
      {"toggle_storage_location_active", R"({"tenantId":"t"})",
       "invalid args `locationId` for command `toggle_storage_location_active`: command "
       "toggle_storage_location_active missing required key locationId"},
      // Whole numbers: integers in i64 only.
      {"get_product", R"({"n":12.5,"f":1})",
       "invalid args `n` for command `get_product`: invalid type: floating point `12.5`, expected i64"},
      {"get_product", R"({"n":5.0,"f":1})",
       "invalid args `n` for command `get_product`: invalid type: floating point `5.0`, expected i64"},
      {"get_product", R"({"n":1e3,"f":1})",
       "invalid args `n` for command `get_product`: invalid type: floating point `1000.0`, expected i64"},
      {"get_product", R"({"n":9223372036854775808,"f":1})",
       "invalid args `n` for command `get_product`: invalid value: integer `9223372036854775808`, expected i64"},
      {"get_product", R"({"n":"5","f":1})",
       "invalid args `n` for command `get_product`: invalid type: string \"5\", expected i64"},
      {"get_product", R"({"n":1,"f":"x"})",
       "invalid args `f` for command `get_product`: invalid type: string \"x\", expected f64"},
      {"get_product", R"({"n":9223372036854775807,"f":2})", ""},
      {"get_product", R"({"n":-9223372036854775808,"f":2.5})", ""},
      {"get_products", "[1,2]", std::string{cmd::kNotJsonObject}},
      {"get_products", "{not json", std::string{cmd::kNotJsonObject}},
  };
  for (const auto& c : cases) {
    // Reset for each case, so the count below belongs to this call alone.
    g_calls = 0;
    Reply r = app.invoke(c.name, c.args);
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok) << c.args << " -> " << r.error_text();
      EXPECT_EQ(g_calls, 1);
      continue;
    }
    ASSERT_FALSE(r.ok) << c.args;
    if (c.prefix)
      EXPECT_EQ(r.error_text().substr(0, c.error.size()), c.error) << r.error_text();
    else
      EXPECT_EQ(r.error_text(), c.error) << c.args;
    EXPECT_EQ(g_calls, 0) << "handler reached for " << c.args;
  }
}

TEST_F(FrameTest, ValuesAbsentNullExtraAndRepeatedKeys) {
  // Unknown keys are ignored whatever they contain, and an explicit null is treated like an absent
  // optional.
  Reply r = app.invoke("get_products", R"({"tenantId":"t","extra":[1,{"x":null}],"search":null})");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value.dump(), R"({"tenant":"t","search":null,"category":null,"isActive":null})");
  EXPECT_TRUE(app.invoke("get_suppliers", R"({"tenantId":"t"})").value.is_null());
  EXPECT_TRUE(app.invoke("get_suppliers", R"({"tenantId":"t","search":null})").value.is_null());
  // A repeated top-level key keeps its last value.
  EXPECT_EQ(app.invoke("get_suppliers", R"({"tenantId":"t","search":"a","search":"b"})").value, "b");
  // The first value is not a boolean, yet the call succeeds: only the last value of a repeated key
  // is decoded.
  EXPECT_EQ(app.invoke("get_products", R"({"tenantId":"t","isActive":"x","isActive":false})").value["isActive"], false);
  // Empty argument text is an empty object.
  EXPECT_TRUE(app.invoke("toggle_storage_location_active", R"({"locationId":"l","tenantId":"t"})").ok);
  EXPECT_EQ(app.invoke("get_products", "").error_text(),
            "invalid args `tenantId` for command `get_products`: command get_products missing required key tenantId");
}

// Checks decoding into a struct, from an object or from an array in field order, and the encoding
// back. Records are stricter than the argument object around them: a repeated key is an error
// here, while unknown keys are still ignored.
TEST_F(FrameTest, Records) {
  const std::string pre = "invalid args `data` for command `create_product`: ";
  struct Case {
    std::string data;
    std::string error;  // empty: accepted
  };
  // The first fault in text order wins. With the price "5" before the second name the type error
  // is reported; with the second name first it is the duplicate. The array form needs all six
  // elements, so five are refused although the optional fields could be null.
  const std::vector<Case> cases = {
      {R"({"name":"A","price":5,"active":true,"lines":[{"sku":"x","qty":2}],"unknown":1})", ""},
      {R"(["A",5,null,true,0.5,[["x",2]]])", ""},
      {R"({"name":"A","price":5,"active":true,"lines":[],"note":null})", ""},
      {R"({"name":"A","name":"B","price":5,"active":true,"lines":[]})", "duplicate field `name`"},
      {R"({"price":5,"active":true,"lines":[]})", "missing field `name`"},
      {R"({"name":"A","price":5,"active":true})", "missing field `lines`"},
      {R"({"name":"A","price":"5","name":"B"})", "invalid type: string \"5\", expected i64"},
      {R"({"name":"A","name":"B","price":"5"})", "duplicate field `name`"},
      {R"({"name":null,"price":5,"active":true,"lines":[]})", "invalid type: null, expected a string"},
      {R"(["A",5,null,true,0.5])", "invalid length 5, expected struct ItemData with 6 elements"},
      {R"({"name":"A","price":5,"active":true,"lines":[{"sku":"x"}]})", "missing field `qty`"},
      {R"({"name":"A","price":5,"active":true,"lines":[{"sku":"x","qty":1,"qty":2}]})", "duplicate field `qty`"},
      {R"({"name":"A","price":5,"active":true,"lines":{"sku":"x"}})", "invalid type: map, expected a sequence"},
      {R"("A")", "invalid type: string \"A\", expected struct ItemData"},
      {R"(7)", "invalid type: integer `7`, expected struct ItemData"},
  };
  for (const auto& c : cases) {
    g_calls = 0;
    // The record is joined in as raw text, because a Json value could not carry the repeated keys
    // that some cases need.
    Reply r = app.invoke("create_product", R"({"tenantId":"t","data":)" + c.data + "}");
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok) << c.data << " -> " << r.error_text();
    } else {
      EXPECT_EQ(r.error_text(), pre + c.error) << c.data;
      EXPECT_EQ(g_calls, 0);
    }
  }
  // Encoding follows field order; absent optionals are null.
  Reply r = app.invoke("create_product", R"({"tenantId":"t","data":{"lines":[],"active":false,"price":1,"name":"n"}})");
  // The keys were sent in another order, so this shows that the output follows the declaration and
  // not the input.
  EXPECT_EQ(r.value.dump(), R"({"name":"n","price":1,"note":null,"active":false,"ratio":null,"lines":[]})");
}

// Nested arrays (`[[…]]`) or objects (`{"a":{"a":…1}}`), n levels deep.
std::string nested_arrays(std::size_t n) { return std::string(n, '[') + std::string(n, ']'); }
// With n = 2 this gives {"a":{"a":1}}.
std::string nested_objects(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += R"({"a":)";
  return s + "1" + std::string(n, '}');
}

// Levels count from the argument object itself; the text is refused while it is parsed, so a body of
// 100,000 levels is never built, and the first failure in text order wins.
TEST_F(FrameTest, ArgumentsNestedDeeperThan256LevelsAreRefused) {
  // Follows the command name and, when the depth occurs below a top-level key, the name of that
  // key as well.
  const std::string too_deep = ": nesting deeper than 256 levels";
  const std::string products_a = "invalid args `a` for command `get_products`" + too_deep;
  constexpr std::size_t kHuge = 100'000;
  struct Case {
    std::string name;
    std::string args;
    std::string error;  // empty: accepted
  };
  // The outer object is one level, so 255 nested arrays inside it make 256 and pass, and 256 make
  // 257 and are refused. A bare array has no key to name, so its error is shorter. The depth error
  // applies to undeclared keys too, and comes before a missing tenantId.
  const std::vector<Case> cases = {
      {"get_products", R"({"tenantId":"t","a":)" + nested_arrays(kHuge) + "}", products_a},
      {"get_products", R"({"a":)" + nested_arrays(kHuge) + R"(,"tenantId":"x"})", products_a},
      {"get_products", R"({"tenantId":"t","a":)" + nested_objects(kHuge) + "}", products_a},
      {"get_products", R"({"a":)" + nested_objects(kHuge) + R"(,"tenantId":"x"})", products_a},
      {"get_products", nested_objects(kHuge), products_a},
      {"get_products", nested_arrays(kHuge), "invalid args" + too_deep},
      // Ends before the parse could find the text cut short.
      {"get_products", R"({"tenantId":"t","a":)" + std::string(kHuge, '['), products_a},
      // 256 levels in all: decoded as usual.
      {"get_products", R"({"tenantId":"t","a":)" + nested_arrays(255) + "}", ""},
      {"get_products", R"({"tenantId":"t","a":)" + nested_objects(255) + "}", ""},
      {"get_suppliers", R"({"tenantId":"t","search":)" + nested_arrays(255) + "}",
       "invalid args `search` for command `get_suppliers`: invalid type: sequence, expected a string"},
      {"create_product", R"({"tenantId":"t","data":)" + nested_objects(255) + "}",
       "invalid args `data` for command `create_product`: missing field `name`"},
      {"get_products", nested_arrays(256), std::string{cmd::kNotJsonObject}},
      // 257 levels.
      {"get_products", R"({"tenantId":"t","a":)" + nested_arrays(256) + "}", products_a},
      {"get_suppliers", R"({"tenantId":"t","search":)" + nested_arrays(256) + "}",
       "invalid args `search` for command `get_suppliers`" + too_deep},
      {"create_product", R"({"tenantId":"t","data":)" + nested_objects(256) + "}",
       "invalid args `data` for command `create_product`" + too_deep},
      {"get_products", R"({"a":1,"a":)" + nested_objects(256) + R"(,"tenantId":"x"})", products_a},
      {"get_products", nested_arrays(257), "invalid args" + too_deep},
  };
  for (const auto& c : cases) {
    g_calls = 0;
    Reply r = app.invoke(c.name, c.args);
    // Shows only the first 40 bytes and the size, so a failure does not print hundreds of
    // kilobytes of brackets.
    const std::string shown = c.args.substr(0, 40) + "… (" + std::to_string(c.args.size()) + " bytes)";
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok) << shown << " -> " << r.error_text();
      EXPECT_EQ(g_calls, 1) << shown;
    } else {
      EXPECT_EQ(r.error_text(), c.error) << shown;
      EXPECT_EQ(g_calls, 0) << "handler reached for " << shown;
    }
  }
}

// The window hands the frame a dump of the page's arguments, parsed before any limit applies.
TEST(FrameDump, DeepValuesAreWrittenLikeTheLibraryWithoutRecursing) {
  // An invalid byte at the innermost level, so replacement is checked at full depth.
  Json mixed = std::string("a\xff");
  // Wraps the value 300 times, alternating arrays and objects. Empty containers beside it and keys
  // containing a quote exercise commas and escaping at each level.
  for (int i = 0; i < 300; ++i) {
    Json outer = i % 2 ? Json::object() : Json::array();
    if (outer.is_array()) {
      outer.push_back(Json::object());
      outer.push_back(std::move(mixed));
      outer.push_back(nullptr);
    } else {
      outer["k\"" + std::to_string(i)] = std::move(mixed);
      outer["e"] = Json::array();
    }
    mixed = std::move(outer);
  }
  // At 300 levels the library's own recursive dump can still serve as the reference, set to
  // replace invalid UTF-8 in the same way.
  EXPECT_EQ(cmd::dump(mixed), mixed.dump(-1, ' ', false, Json::error_handler_t::replace));
  Json deep = 1;
  // At 100,000 levels a dump that recurses once per level could exhaust the stack, so the expected
  // text is built by hand below instead of by the library.
  for (int i = 0; i < 100'000; ++i) {
    Json outer = Json::array();
    outer.push_back(std::move(deep));  // an initializer list would copy the whole chain each time
    outer.push_back(true);
    deep = std::move(outer);
  }
  std::string expected = std::string(100'000, '[') + "1";
  // Each level closes with its own true: two levels give [[1,true],true].
  for (int i = 0; i < 100'000; ++i) expected += ",true]";
  EXPECT_EQ(cmd::dump(deep), expected);
}

TEST_F(FrameTest, InvalidUtf8IsReplacedInAnswers) {
  Reply r = app.invoke("get_suppliers", "{\"tenantId\":\"t\",\"search\":\"a\xff\"}");
  // The parser refuses invalid UTF-8 in JSON text, so it never reaches a handler.
  EXPECT_FALSE(r.ok);
  // Text that comes from a handler can still hold invalid bytes. Here the byte is replaced by
  // U+FFFD, whose UTF-8 form is EF BF BD.
  EXPECT_EQ(cmd::dump(Json(std::string("a\xff"))), "\"a\xEF\xBF\xBD\"");
}

// An exception inside a handler becomes one general error, and the lock it held stays unusable
// afterwards. The order of the calls matters: each probe runs once before its lock is poisoned and
// again after.
TEST_F(FrameTest, ThrowingHandlerPoisonsTheLockAndAnswersOnce) {
  EXPECT_TRUE(app.invoke("get_users").ok);
  Reply r = app.invoke("void_sale");
  // The caller gets the fixed text and not the exception's own "boom".
  EXPECT_EQ(r.error_text(), cmd::kInternalFailure);
  // Asked twice, because a failed attempt to take the lock must not clear the poisoning.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(app.invoke("get_users").error_text(), kPoisonedLock);
  // The session lock still works, so a poisoned database lock does not spread to it.
  EXPECT_TRUE(app.invoke("get_current_user").ok);
  EXPECT_EQ(app.invoke("close_session").error_text(), cmd::kInternalFailure);
  EXPECT_EQ(app.invoke("get_current_user").error_text(), kPoisonedLock);
}

// ---- answer text ----------------------------------------------------------------------------------

// Every kind a record field can have, and keys that need escaping.
struct Edge {
  std::string text;
  std::int64_t whole = 0;
  double real = 0;
  bool flag = false;
  std::optional<std::string> maybe;
  std::optional<std::int64_t> count;
  std::optional<Line> first;
  std::vector<Line> lines;
  std::vector<std::vector<std::int64_t>> grid;
  std::map<std::string, std::optional<std::string>> tags;
  Json extra;
};
// Names the JSON keys separately from the members, which lets two of them need special care: one
// in Arabic and one containing a quote and a backslash.
VZ_RECORD_FIELDS(Edge, cmd::field("text", &Edge::text), cmd::field("whole", &Edge::whole),
                 cmd::field("real", &Edge::real), cmd::field("flag", &Edge::flag), cmd::field("اسم", &Edge::maybe),
                 cmd::field("a\"b\\c", &Edge::count), cmd::field("first", &Edge::first),
                 cmd::field("lines", &Edge::lines), cmd::field("grid", &Edge::grid), cmd::field("tags", &Edge::tags),
                 cmd::field("extra", &Edge::extra))

struct EdgeTree : Edge {
  // The children are plain Edge values without children of their own, so the nesting stops after
  // one level.
  std::vector<std::optional<Edge>> children;
};
VZ_RECORD_EXTENDS(EdgeTree, Edge, children)

template <class T>
std::string written(const T& v) {
  // Writes the value straight to text with the field writer, without building a tree. The text is
  // copied into a string because the Answer that owns it is a temporary.
  return std::string{cmd::Answer::written(true, [&](cmd::JsonWriter& w) { cmd::write_value(w, v); }).text.json()};
}

// The answer text is written field by field; it must be the very bytes the JSON tree of the same
// value dumps to, for every edge a stored value can reach.
TEST(AnswerText, WritesTheBytesOfTheTree) {
  // The control characters 1 to 31, plus 127. NUL is tested separately below.
  std::string controls;
  for (char c = 1; c < 0x20; ++c) controls += c;
  controls += '\x7f';
  // The string with a NUL needs its explicit length of 10, or it would end at the third letter.
  // The malformed sequences cover different ways UTF-8 can break, and both writers must replace
  // each of them in the same way.
  const std::vector<std::string> texts = {
      "",
      "plain",
      std::string("nul\0inside", 10),
      controls,
      "\"quoted\" back\\slash /slash",
      "سيف الدين أموكسيسيلين ٥٠٠ ملغ",
      "mixed\tعربي\nEnglish 💊 €",
      "\xEF\xBF\xBD",              // U+FFFD itself, well formed
      "\x80",                      // a lone continuation byte
      "end cut \xD8",              // a sequence cut short at the end
      "\xC0\x80 overlong",         // an overlong NUL
      "\xED\xA0\x80 surrogate",    // a UTF-16 surrogate
      "\xF4\x90\x80\x80 too big",  // past U+10FFFF
      "\xF5\xFE\xFF bytes",
      "ok \xE2\x82 then ok",  // cut short mid-text
  };
  // JSON has no form for NaN or infinity, and the library writes them as null, so the direct
  // writer must do the same. The others test the sign of zero, exponents and the shortest digits.
  const std::vector<double> reals = {0.0,
                                     -0.0,
                                     5.0,
                                     12.5,
                                     0.1,
                                     -1234.5678,
                                     1e21,
                                     1e-7,
                                     123456789012345680.0,
                                     1e300,
                                     5e-324,
                                     std::numeric_limits<double>::max(),
                                     std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity()};
  const std::vector<std::int64_t> wholes = {0, -1, 1, std::numeric_limits<std::int64_t>::min(),
                                            std::numeric_limits<std::int64_t>::max()};
  Json deep = nullptr;
  // 300 levels, more than arguments may have, so the comparison also covers answers deeper than
  // that limit.
  for (int i = 0; i < 300; ++i) deep = Json::array({std::move(deep), "x\x01"});  // past the nesting limit

  std::vector<EdgeTree> cases;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EdgeTree e;
    e.text = texts[i];
    // Takes the text from the opposite end of the list, so most records hold two different texts.
    e.maybe = texts[texts.size() - 1 - i];
    // Uses the text as a key as well, since map keys need the same escaping and replacement as
    // values.
    e.tags[texts[i]] = texts[i];
    e.tags["null"] = std::nullopt;
    e.lines = {{texts[i], -1}, {"", 0}};
    e.extra = Json{{"k", texts[i]}, {"n", nullptr}};
    cases.push_back(std::move(e));
  }
  for (double r : reals) {
    EdgeTree e;
    // The number goes into a typed field and into a raw Json field, two separate routes to the
    // output.
    e.real = r;
    e.extra = r;
    cases.push_back(std::move(e));
  }
  for (std::int64_t n : wholes) {
    EdgeTree e;
    e.whole = n;
    e.count = n;
    e.flag = n > 0;
    e.first = Line{"sku", n};
    // Includes an empty inner list, where a misplaced comma would be easy to miss.
    e.grid = {{}, {n}, {n, n / 2, 0}};
    cases.push_back(std::move(e));
  }
  EdgeTree nested;
  nested.extra = deep;
  // The casts keep only the Edge part of the first and last cases so far: the one with the empty
  // text and the one with the largest integer.
  nested.children = {std::nullopt, static_cast<Edge>(cases.front()), static_cast<Edge>(cases.back())};
  cases.push_back(std::move(nested));

  for (const auto& c : cases) {
    SCOPED_TRACE(cmd::dump(cmd::to_json(c)));
    EXPECT_EQ(written(c), cmd::dump(cmd::to_json(c)));
  }
  // Writes all the records again as one list, which adds the brackets and the commas between them.
  EXPECT_EQ(written(cases), cmd::dump(cmd::to_json(cases)));
  // Empty and long lists (a long one reserves its size from its first elements).
  const std::vector<EdgeTree> none;
  EXPECT_EQ(written(none), "[]");
  std::vector<Line> many(5000, Line{"سطر", 7});
  // Makes the element sizes uneven, so a size reserved from the first elements does not fit the
  // rest. Steps of 7 share no factor with the 15 texts, so each text is used.
  for (std::size_t i = 0; i < many.size(); i += 7) many[i].sku = texts[i % texts.size()];
  EXPECT_EQ(written(many), cmd::dump(cmd::to_json(many)));
  EXPECT_EQ(written(std::optional<std::vector<Line>>{}), "null");
}

// One row of every column kind, for lists written straight from their statement.
struct Cell {
  std::string text;
  std::optional<std::string> maybe;
  std::int64_t whole = 0;
  std::optional<std::int64_t> count;
  double real = 0;
  std::optional<bool> flag;
  std::int64_t total = 0;  // the fold's running sum of `whole`
};
// The test's query selects its columns in this same order, so the two must be changed together.
VZ_RECORD(Cell, text, maybe, whole, count, real, flag, total)

// A running sum of column 2 into `total` that refuses to leave int64.
struct RunningSum {
  std::int64_t sum = 0;
  // Column 2, counted from zero, is the whole number. An absent value adds nothing. The builtin
  // returns true when the sum does not fit, and the error then ends the writing of the list.
  Result<void> operator()(const db::Statement& s) {
    const auto v = s.i64(2);
    if (!v) return {};
    if (__builtin_add_overflow(sum, *v, &sum)) return fail(std::string{"sum overflows"});
    return {};
  }
  // Supplies a value only for the total field. For the others it returns nothing, which leaves the
  // value read from the row in place.
  std::optional<std::int64_t> computed(std::size_t field) const {
    if (field == cmd::field_index<Cell>("total")) return sum;
    return std::nullopt;
  }
};

// A list written from its statement is the text of the records read_row reads, with the rows it
// refuses (another storage class, a NULL where none is allowed, invalid UTF-8) left out of the list
// and out of the fold; a failing fold fails the whole answer.
TEST(AnswerText, RowsWrittenFromTheirStatementAreTheRecordsReadRowReads) {
  TestApp app;
  const std::string i64_max = std::to_string(std::numeric_limits<std::int64_t>::max());
  const std::string i64_min = std::to_string(std::numeric_limits<std::int64_t>::min());
  // The columns have no declared type, so SQLite keeps each value in the storage class it was
  // given. That is what lets text or a blob sit where an integer belongs.
  test::exec_sql(app.db(), "CREATE TEMP TABLE cells (n, t, m, w, c, r, f, k)");
  // Six of the fifteen rows are readable: the first five and the last. Most of the refused ones
  // carry 100 as their number, so adding one by mistake would shift the totals that follow it.
  std::vector<std::string> rows = {
      "'plain', NULL, 1, NULL, 0.5, NULL",
      "'', '', " + i64_min + ", " + i64_max + ", 2, 1",  // empty texts, i64 extremes, a whole REAL column
      "'سيف الدين ٥٠٠ ملغ 💊', 'tab' || char(9) || 'nl' || char(10) || '\"q\" \\', 0, -1, -0.0, 0",
      "char(1, 31, 127), 'x', 3, 0, 1e300, 7",            // control characters; any integer is a flag
      "CAST(x'ceb1' AS TEXT), NULL, 4, NULL, 0.1, NULL",  // well-formed two-byte text
      "CAST(x'80' AS TEXT), NULL, 100, NULL, 0, NULL",    // invalid UTF-8: left out
      "'ok', CAST(x'c0af' AS TEXT), 100, NULL, 0, NULL",  // overlong form in an optional text
      "NULL, NULL, 100, NULL, 0, NULL",                   // NULL in a required text
      "5, NULL, 100, NULL, 0, NULL",                      // an integer where text belongs
      "x'6869', NULL, 100, NULL, 0, NULL",                // a blob where text belongs
      "'r', NULL, 1.5, NULL, 0, NULL",                    // a REAL where an integer belongs
      "'s', NULL, '7', NULL, 0, NULL",                    // text where an integer belongs
      "'u', NULL, 100, NULL, 'x', NULL",                  // text where a real belongs
      "'v', NULL, 100, NULL, 0, 0.5",                     // a REAL flag
      "'last', 'y', -4, 9, 3, NULL",
  };
  // Each row is numbered by its position, which the query sorts by and the later updates use to
  // pick rows. The final 0 is only a placeholder for the total, which the fold computes.
  for (std::size_t i = 0; i < rows.size(); ++i)
    test::exec_sql(app.db(), "INSERT INTO cells VALUES (" + std::to_string(i) + ", " + rows[i] + ", 0)");
  // The bound limits which rows are read: 1000 takes them all and 0 takes none.
  const std::string sql = "SELECT t, m, w, c, r, f, k FROM cells WHERE n < ?1 ORDER BY n";

  // Moves both the lock guard and the prepared statement into the stream, which therefore holds
  // the database lock for as long as it lives.
  auto stream = [&](std::int64_t below) {
    auto guard = app.db().lock();
    auto stmt = (*guard)->prepare(sql);
    EXPECT_TRUE(stmt && stmt->bind(1, below));
    return cmd::RowStream<Cell, RunningSum>{std::move(*guard), std::move(*stmt), 4};
  };
  // Writes into a local string and returns it only on success, so a fold that fails halfway gives
  // an error and not a partial list.
  auto text_of = [](const auto& v) -> Result<std::string> {
    std::string out;
    cmd::JsonWriter w{out};
    TRY(cmd::write_checked(w, v));
    return out;
  };
  // The records as read_row reads them, the sum taken over those alone.
  std::vector<Cell> expected;
  {
    // This block releases the guard at its end, before stream() takes the same lock.
    auto guard = app.db().lock();
    auto stmt = (*guard)->prepare(sql);
    ASSERT_TRUE(stmt && stmt->bind(1, std::int64_t{1000}));
    expected = cmd::collect_rows<Cell>(*stmt);
  }
  ASSERT_EQ(expected.size(), 6u);
  std::int64_t sum = 0;
  // Each record gets the sum up to and including itself. The first has 1, and the second has 1
  // plus the int64 minimum, which still fits.
  for (auto& c : expected) c.total = sum += c.whole;

  {  // the stream holds the lock until it is dropped
    const auto all = stream(1000);
    const auto written = text_of(all);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, cmd::dump(cmd::to_json(expected)));
    EXPECT_EQ(cmd::dump(cmd::to_json(all)), *written) << "the tree of the same stream";
    // Writing the same stream a third time must rewind both the statement and the sum; a leftover
    // sum would change the totals.
    EXPECT_EQ(*text_of(all), *written) << "written again from its first row";
  }
  EXPECT_EQ(*text_of(stream(0)), "[]");

  // 1 + 1 + 0 + 3 + 4 + i64 max: a sum that leaves int64 fails the whole list.
  test::exec_sql(app.db(), "UPDATE cells SET w = " + i64_max + " WHERE n = 14");
  // Row 1 held the int64 minimum, which would have cancelled the new maximum: 1 + min + 0 + 3 + 4
  // + max is only 7. With 1 in its place the sum overflows.
  test::exec_sql(app.db(), "UPDATE cells SET w = 1 WHERE n = 1");
  EXPECT_EQ(text_of(stream(1000)).error(), "sum overflows");
  // A refused row's value never reaches the sum.
  test::exec_sql(app.db(), "UPDATE cells SET t = NULL WHERE n = 14");
  EXPECT_TRUE(text_of(stream(1000)));
}

// The window's envelope is wrapped around the text where it lies; the bytes are those of the tree.
TEST(AnswerText, EnvelopeInPlace) {
  struct Case {
    bool ok;
    Json value;
  };
  const Case cases[] = {{true, nullptr}, {true, Json::array()}, {true, Json{{"a", 1}}}, {false, "خطأ \"x\""}};
  for (const auto& c : cases) {
    // The reference is built with ok first, then value on success or error on failure, since the
    // order of the keys is part of the bytes compared.
    Json tree = Json::object();
    tree["ok"] = c.ok;
    tree[c.ok ? "value" : "error"] = c.value;
    cmd::Answer a = cmd::Answer::of(c.ok, c.value);
    EXPECT_EQ(a.value(), c.value);
    // The envelope is asked for only after a move, so the text must stay intact when an answer
    // changes hands.
    cmd::Answer moved = std::move(a);
    const std::string_view env = moved.text.envelope(c.ok);
    EXPECT_EQ(env, cmd::dump(tree));
    // The byte just after the text is a terminating NUL, so the pointer can also be used as a C
    // string.
    EXPECT_EQ(env.data()[env.size()], '\0');
    // A second call returns the same text and does not wrap the envelope in another one.
    EXPECT_EQ(moved.text.envelope(c.ok), env) << "wrapped once";
  }
}

// Holds an asynchronous command in its handler while a synchronous one is dispatched and answered,
// then lets the first finish. The recorded order shows that neither waited for the other.
TEST(AsyncCommands, RunOnTheTaskRuntimeWhileSyncCommandsAreServed) {
  // The handler keeps a reference to this latch, so it is declared before the app that owns the
  // handler and outlives it.
  std::latch release(1);
  std::atomic<int> async_answers{0};
  cmd::Registry r;
  r.add(
      "check_for_update",
      [&](Database) -> Result<std::string> {
        // Blocks until the test counts the latch down, which happens only after both dispatches.
        // If the command ran on the dispatching thread, the test would hang here.
        release.wait();
        return std::string{"later"};
      },
      cmd::db());
  r.add(
      "get_users", [](Database) -> Result<std::int64_t> { return 7; }, cmd::db());
  ASSERT_TRUE(r.finish());
  TestApp app{std::move(r)};
  std::vector<std::string> order;
  // Guards the recorded order, since the two answers may arrive on different threads.
  std::mutex mu;
  std::promise<void> async_done;
  ASSERT_TRUE(app.dispatcher().dispatch("check_for_update", "{}", [&](cmd::Answer a) {
    std::lock_guard lock(mu);
    order.push_back(a.value().get<std::string>());
    ++async_answers;
    // Comes last in the callback, so the order and the counter are complete by the time the
    // waiting test goes on.
    async_done.set_value();
  }));
  int sync_answers = 0;
  ASSERT_TRUE(app.dispatcher().dispatch("get_users", "{}", [&](cmd::Answer a) {
    std::lock_guard lock(mu);
    order.push_back(std::to_string(a.value().get<std::int64_t>()));
    ++sync_answers;
  }));
  // Only now can the asynchronous handler return, so its answer has to come after the 7.
  release.count_down();
  // Waits for the answer before reading the results, and keeps the objects the callback refers to
  // alive until it has used them.
  async_done.get_future().wait();
  EXPECT_EQ(order, (std::vector<std::string>{"7", "later"}));
  EXPECT_EQ(sync_answers, 1);
  EXPECT_EQ(async_answers, 1);
}

}  // namespace
}  // namespace vz
