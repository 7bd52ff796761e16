#include "net/sync_store.h"

#include <mutex>

#include "core/text.h"
#include "net/http.h"

namespace vz::net {

SyncPair SyncStore::get() const {
  std::lock_guard lock(mu_);
  return pair_;
}

void SyncStore::replace(SyncPair pair) {
  std::lock_guard lock(mu_);
  pair_ = std::move(pair);
}

SyncStore& sync_store() {
  // Leaked on purpose: detached threads may read it while static destructors run at exit.
  static auto* store = new SyncStore();
  return *store;
}

namespace {
std::optional<std::string> configured(const std::string& value) {
  if (!is_valid_utf8(value)) return std::nullopt;
  const std::string_view t = trim(value);
  if (t.empty()) return std::nullopt;
  return std::string{t};
}

bool ends_with_ascii_nocase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text.remove_prefix(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}
}  // namespace

bool is_placeholder_endpoint(std::string_view endpoint) {
  const auto url = parse_url(trim(endpoint));
  if (!url) return false;
  std::string_view host = url->host;
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return host.size() == 7 ? ends_with_ascii_nocase(host, "invalid") : ends_with_ascii_nocase(host, ".invalid");
}

SyncTarget sync_target_from_env(const SyncStore& store) {
  const SyncPair pair = store.get();
  auto endpoint = configured(pair.endpoint);
  // The built-in address of a build that names no owner server is under the reserved "invalid"
  // name, which never resolves: it is no server, so nothing is sent and the status says so.
  if (endpoint && is_placeholder_endpoint(*endpoint)) endpoint.reset();
  return {std::move(endpoint), configured(pair.token)};
}
std::optional<std::string> sync_endpoint_from_env(const SyncStore& store) {
  return sync_target_from_env(store).endpoint;
}
std::optional<std::string> sync_token_from_env(const SyncStore& store) { return sync_target_from_env(store).token; }

std::string sync_url(std::string_view endpoint, std::string_view path) {
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.remove_suffix(1);
  return std::string{endpoint} + std::string{path};
}

}  // namespace vz::net
