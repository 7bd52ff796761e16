// Feeds arbitrary bytes as the argument text of a few command signatures. Properties: no crash, exactly
// one answer per call, the handler is reached only when every argument decoded, and a record that a
// writer accepts holds no text over its limit and no control character (a 10 MB name or a NUL is
// refused with the rule's own text).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/text.h"
#include "frame/dispatcher.h"
#include "kit/inputs.h"

namespace {

using namespace vz;

struct Part {
  std::string code;
  std::optional<std::int64_t> qty;
};
VZ_RECORD(Part, code, qty)

struct Order {
  std::string name;
  std::int64_t total = 0;
  double rate = 0;
  bool paid = false;
  std::optional<std::string> note;
  std::vector<Part> parts;
};
VZ_RECORD(Order, name, total, rate, paid, note, parts)

bool g_reached = false;
bool g_refused = false;  // the handler ran and its text rules refused the record

const cmd::Dispatcher& dispatcher() {
  static TaskRuntime tasks(1);
  static const cmd::Dispatcher d = [] {
    using cmd::arg, cmd::opt;
    cmd::Registry r;
    r.add(
        "get_products",
        [](std::string t, std::optional<std::string> s, std::optional<bool> b) -> Result<std::string> {
          g_reached = true;
          return t + s.value_or("") + (b.value_or(false) ? "1" : "0");
        },
        arg<std::string>("tenantId"), opt<std::string>("search"), opt<bool>("isActive"));
    r.add(
        "get_product",
        [](std::int64_t n, double f, std::optional<std::int64_t> m) -> Result<double> {
          g_reached = true;
          return static_cast<double>(n) + f + static_cast<double>(m.value_or(0));
        },
        arg<std::int64_t>("n"), arg<double>("f"), opt<std::int64_t>("m"));
    r.add(
        "create_product",
        [](std::string, Order o) -> Result<Order> {
          g_reached = true;
          if (auto checked = cmd::check_record_texts(o); !checked) {
            g_refused = true;
            return std::unexpected(std::move(checked.error()));
          }
          return o;
        },
        arg<std::string>("tenantId"), arg<Order>("data"));
    r.add(
        "import_products",
        [](std::vector<Order> rows) -> Result<std::int64_t> {
          g_reached = true;
          return static_cast<std::int64_t>(rows.size());
        },
        arg<std::vector<Order>>("rows"));
    if (!r.finish()) std::abort();
    return cmd::Dispatcher(std::move(r), cmd::State{}, tasks);
  }();
  return d;
}

bool refused_by_a_text_rule(const std::string& error) {
  return error.starts_with("النص أطول من الحد المسموح") || error.starts_with(cmd::kControlCharacters);
}

// Every text of an accepted order is within its limit and free of control characters.
bool clean_texts(const nlohmann::ordered_json& order) {
  const auto ok = [](const nlohmann::ordered_json& v, std::size_t max, bool line_breaks) {
    if (!v.is_string()) return true;
    const auto& s = v.get_ref<const std::string&>();
    return code_point_count(s) <= max && !has_control_character(s, line_breaks);
  };
  if (!ok(order["name"], 200, false) || !ok(order["note"], 2000, true)) return false;
  for (const auto& p : order["parts"])
    if (!ok(p["code"], 200, false)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const char* name : {"get_products", "get_product", "create_product", "import_products"}) {
    g_reached = false;
    g_refused = false;
    int answers = 0;
    cmd::Answer last;
    const bool found = dispatcher().dispatch(name, text, [&](cmd::Answer a) {
      ++answers;
      last = std::move(a);
    });
    if (!found || answers != 1) std::abort();
    if (last.ok != (g_reached && !g_refused)) std::abort();  // success exactly when the handler ran and agreed
    if (g_refused && !refused_by_a_text_rule(last.value().get<std::string>())) std::abort();
    if (last.ok && std::string_view{name} == "create_product" && !clean_texts(last.value())) std::abort();
    // The answer's text must read back as JSON; an error is a JSON string.
    if (!last.ok && !last.value().is_string()) std::abort();
  }
  return 0;
}

// afl++ classic mode has no persistent loop here: each run reads one file (afl-fuzz passes @@).
// With several arguments (the corpus replay), every file is run in turn.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(argv[i])) {
      for (const auto& e : std::filesystem::directory_iterator(argv[i])) files.push_back(e.path());
    } else {
      files.emplace_back(argv[i]);
    }
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
  }
  return 0;
}
