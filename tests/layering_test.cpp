// The layers of the command code, read from the includes of src/: the frame and the kit include no
// module; a module group includes only the groups its layer stands on; reports include nothing that
// writes; backups and sync stand on top, so no other group includes them; and nothing below the
// start-up code includes app/ or shell/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "shape.h"

namespace {

namespace fs = std::filesystem;
using vz::test::search_match;

struct Include {
  std::string file;  // under src/, as "modules/pos/pos_sale.cpp"
  int line = 0;
  std::string target;  // as written: "modules/stock/warehouse.h"
};

std::string where(const Include& inc) { return inc.file + ":" + std::to_string(inc.line) + " includes " + inc.target; }

// Every quoted include of every source file under src/.
std::vector<Include> source_includes() {
  const fs::path src = fs::path{VZ_SOURCE_DIR} / "src";
  std::vector<Include> out;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".in")) continue;
    std::ifstream in{entry.path()};
    std::string text;
    int n = 0;
    while (std::getline(in, text)) {
      ++n;
      if (auto m = search_match(text, "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\""))
        out.push_back({fs::relative(entry.path(), src).generic_string(), n, (*m)[1]});
    }
  }
  std::sort(out.begin(), out.end(), [](const Include& a, const Include& b) { return where(a) < where(b); });
  return out;
}

const std::vector<Include>& includes() {
  static const std::vector<Include> all = source_includes();
  return all;
}

// The layer of a path under src/: "modules/<group>" for a module file, else its first folder.
std::string layer(const std::string& path) {
  const auto first = path.find('/');
  if (first == std::string::npos) return path;
  const std::string top = path.substr(0, first);
  if (top != "modules") return top;
  const auto second = path.find('/', first + 1);
  return second == std::string::npos ? top : path.substr(0, second);
}

bool is_module(const std::string& layer_name) { return layer_name.starts_with("modules/"); }
std::string group(const std::string& layer_name) { return layer_name.substr(std::string{"modules/"}.size()); }

// The module groups each group may include besides its own; a group not named here includes none.
// Backups and sync stand on top of every other group.
const std::map<std::string, std::set<std::string>>& may_include() {
  static const std::set<std::string> below_top = {"users", "catalogue", "money",  "parties",    "stock",
                                                  "pos",   "reports",   "assets", "purchasing", "settings"};
  static const std::map<std::string, std::set<std::string>> rules = {
      {"users", {"catalogue"}},  // a sign-in starts building the tenant's product search index
      {"pos", {"stock", "parties", "money", "catalogue"}},  // the till searches the product index
      {"purchasing", {"stock", "parties"}},
      {"backups", below_top},
      {"sync", below_top},
  };
  return rules;
}

TEST(Layering, FrameAndKitIncludeNoModule) {
  for (const auto& inc : includes()) {
    const std::string from = layer(inc.file);
    if (from != "frame" && from != "kit") continue;
    EXPECT_FALSE(is_module(layer(inc.target))) << where(inc);
  }
}

TEST(Layering, ModuleGroupsIncludeOnlyTheGroupsTheyStandOn) {
  for (const auto& inc : includes()) {
    const std::string from = layer(inc.file);
    const std::string to = layer(inc.target);
    if (!is_module(from) || !is_module(to) || from == to) continue;
    const auto rule = may_include().find(group(from));
    const bool allowed = rule != may_include().end() && rule->second.contains(group(to));
    EXPECT_TRUE(allowed) << where(inc);
  }
}

TEST(Layering, ReportsIncludeNothingThatWrites) {
  const std::set<std::string> writers = {"kit/after_change.h", "kit/ledger.h",  "kit/stock.h",
                                         "kit/parties.h",      "kit/numbers.h", "db/writers.h"};
  for (const auto& inc : includes()) {
    if (layer(inc.file) != "modules/reports") continue;
    const std::string to = layer(inc.target);
    EXPECT_FALSE(is_module(to) && to != "modules/reports") << where(inc);
    EXPECT_FALSE(writers.contains(inc.target)) << where(inc);
  }
}

TEST(Layering, NothingBelowStartUpIncludesAppOrShell) {
  const std::set<std::string> below = {"core", "crypto", "db", "net", "frame", "kit"};
  for (const auto& inc : includes()) {
    const std::string from = layer(inc.file);
    if (!below.contains(from) && !is_module(from)) continue;
    const std::string to = layer(inc.target);
    EXPECT_NE(to, "app") << where(inc);
    EXPECT_NE(to, "shell") << where(inc);
  }
}

TEST(Layering, TheBaseIncludesNoCommandCode) {
  const std::set<std::string> base = {"core", "crypto", "db", "net"};
  for (const auto& inc : includes()) {
    if (!base.contains(layer(inc.file))) continue;
    const std::string to = layer(inc.target);
    EXPECT_TRUE(to != "frame" && to != "kit" && !is_module(to)) << where(inc);
  }
}

// A rule that reads no include would pass for the wrong reason.
TEST(Layering, TheIncludesAreRead) {
  std::set<std::string> layers;
  for (const auto& inc : includes()) layers.insert(layer(inc.file));
  for (const auto* expected : {"frame", "kit", "modules/pos", "modules/stock", "modules/reports", "core", "app"})
    EXPECT_TRUE(layers.contains(expected)) << expected;
}

}  // namespace
