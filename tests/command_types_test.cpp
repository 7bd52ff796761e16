// The TypeScript map printed for the interface: every table name once, declared commands with the
// types of their declarations, and the codec descriptions it is made of.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "frame/commands_ts.h"
#include "frame/dispatcher.h"

namespace vz {
namespace {

using cmd::Json;
using cmd::ts_type;
using cmd::TsTypes;

// name → the text after "name: " of each entry of the printed `Commands` interface, in order.
std::vector<std::pair<std::string, std::string>> command_entries(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  const auto start = text.find("export interface Commands {\n");
  EXPECT_NE(start, std::string::npos);
  if (start == std::string::npos) return out;
  std::istringstream lines(text.substr(start));
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line) && line != "}") {
    const auto colon = line.find(": ");
    EXPECT_TRUE(line.starts_with("  ") && colon != std::string::npos) << line;
    if (colon == std::string::npos) continue;
    out.emplace_back(line.substr(2, colon - 2), line.substr(colon + 2));
  }
  return out;
}

TEST(CommandTypes, MapHoldsEveryTableNameOnceAndDeclaredOnesTyped) {
  auto registry = cmd::build_registry();
  ASSERT_TRUE(registry) << registry.error();
  auto text = cmd::commands_typescript(*registry);
  ASSERT_TRUE(text) << text.error();

  const auto entries = command_entries(*text);
  ASSERT_EQ(entries.size(), cmd::kCommandCount);
  std::map<std::string, int> seen;
  std::size_t declared = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& [name, type] = entries[i];
    EXPECT_EQ(name, cmd::command_name(i));
    EXPECT_EQ(++seen[name], 1) << name;
    const std::string undeclared = std::string{cmd::kUndeclaredCommandType} + ";";
    if (!registry->slots()[i]) {
      EXPECT_EQ(type, undeclared) << name;
      continue;
    }
    ++declared;
    EXPECT_NE(type, undeclared) << name;
    EXPECT_TRUE(type.starts_with("{ args: ")) << name;
    // A declared command names its answer: raw Json and untyped values are refused by the generator.
    const auto result = type.find("; result: ");
    ASSERT_NE(result, std::string::npos) << name;
    EXPECT_EQ(type.find("unknown", result), std::string::npos) << name << ": " << type;
  }
  EXPECT_GT(declared, 0u);

  // A few declarations spelled out: required, optional and state parameters, a shaped Json answer.
  std::map<std::string, std::string> by_name(entries.begin(), entries.end());
  EXPECT_EQ(
      by_name["get_products"],
      "{ args: { tenantId: string; search?: string | null; category?: string | null; isActive?: boolean | null }; "
      "result: Product[] };");
  EXPECT_EQ(by_name["clear_auth_session"], "{ args: Record<string, never>; result: null };");
  EXPECT_EQ(by_name["get_account_ledger"],
            "{ args: { tenantId: string; accountId: string; dateFrom?: string | null; dateTo?: string | null }; "
            "result: AccountLedger };");
  EXPECT_NE(text->find("export interface AccountLedger {\n  account: Account;\n  transactions: LedgerEntry[];\n"
                       "  total_in: number;\n  total_out: number;\n}\n"),
            std::string::npos);
  EXPECT_NE(text->find("export interface CustomerProfile extends Customer {\n"), std::string::npos);
}

struct Inner {
  std::string code;
};
VZ_RECORD(Inner, code)

struct Outer {
  std::int64_t id = 0;
  std::optional<std::string> note;
  std::vector<Inner> items;
  std::optional<Inner> main;
  std::string label;
};
VZ_RECORD_FIELDS(Outer, cmd::field("id", &Outer::id), cmd::field("note", &Outer::note),
                 cmd::field("items", &Outer::items), cmd::field("main", &Outer::main),
                 cmd::field("shown-label", &Outer::label))

namespace a {
struct Twin {
  std::string x;
};
VZ_RECORD(Twin, x)
}  // namespace a
namespace b {
struct Twin {
  std::int64_t x = 0;
};
VZ_RECORD(Twin, x)
}  // namespace b

TEST(CommandTypes, CodecDescriptions) {
  TsTypes t;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {ts_type<std::string>(t), "string"},
      {ts_type<std::int64_t>(t), "number"},
      {ts_type<double>(t), "number"},
      {ts_type<bool>(t), "boolean"},
      {ts_type<Json>(t), "unknown"},
      {ts_type<std::optional<std::string>>(t), "string | null"},
      {ts_type<std::vector<std::optional<std::int64_t>>>(t), "(number | null)[]"},
      {ts_type<std::optional<std::vector<std::string>>>(t), "string[] | null"},
      {ts_type<std::map<std::string, bool>>(t), "Record<string, boolean>"},
      {ts_type<cmd::JsonAs<std::vector<Inner>>>(t), "Inner[]"},
      {ts_type<Outer>(t), "Outer"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
  EXPECT_TRUE(t.problems().empty());
  // Each record once, nested ones included; optional members may be left out; odd keys quoted.
  ASSERT_EQ(t.interfaces().size(), 2u);
  EXPECT_EQ(t.interfaces().at("Inner"), " {\n  code: string;\n}");
  EXPECT_EQ(t.interfaces().at("Outer"),
            " {\n  id: number;\n  note?: string | null;\n  items: Inner[];\n  main?: Inner | null;\n"
            "  \"shown-label\": string;\n}");
}

TEST(CommandTypes, ClashesAndGapsAreProblems) {
  TsTypes t;
  (void)ts_type<a::Twin>(t);
  (void)ts_type<a::Twin>(t);  // the same record again is no clash
  EXPECT_TRUE(t.problems().empty());
  (void)ts_type<b::Twin>(t);
  struct NoCodec {};
  EXPECT_EQ(ts_type<NoCodec>(t), "unknown");
  ASSERT_EQ(t.problems().size(), 2u);
  EXPECT_NE(t.problems()[0].find("two records named Twin"), std::string::npos);
  EXPECT_NE(t.problems()[1].find("NoCodec"), std::string::npos);

  // A declared command whose answer is raw Json stops the generator.
  cmd::Registry r;
  r.add(
      "get_roles", [](std::string) -> Result<Json> { return Json::array(); }, cmd::arg<std::string>("tenantId"));
  auto text = cmd::commands_typescript(r);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "command get_roles answers raw Json: declare its shape with JsonAs<Shape>");
}

}  // namespace
}  // namespace vz
