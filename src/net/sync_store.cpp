#include "net/sync_store.h"

#include <mutex>

#include "core/text.h"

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
}  // namespace

SyncTarget sync_target_from_env(const SyncStore& store) {
  const SyncPair pair = store.get();
  return {configured(pair.endpoint), configured(pair.token)};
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
