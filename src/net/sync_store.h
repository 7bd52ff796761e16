// Where the senders find the owner's server: the endpoint and bearer token, kept as one pair behind
// a lock. Start-up fills it from the launch values and then the stored settings; a committed save
// replaces it. Nothing reads or writes the process environment for it (setenv racing getenv in
// another thread can crash the C library).
#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vz::net {

struct SyncPair {
  std::string endpoint;  // as given: not trimmed, maybe ""
  std::string token;
};

class SyncStore {
 public:
  SyncPair get() const;
  void replace(SyncPair pair);

 private:
  mutable std::mutex mu_;
  SyncPair pair_;
};

// The process's one store, handed to the sync commands when they are registered.
SyncStore& sync_store();

// The pair as the senders use it, read at once: a value counts only when it is valid UTF-8 and not
// empty after trimming Unicode white space, and then it is the trimmed text.
struct SyncTarget {
  std::optional<std::string> endpoint;
  std::optional<std::string> token;
};
SyncTarget sync_target_from_env(const SyncStore& store = sync_store());
// An address whose host lies under the reserved top-level name "invalid": it can never answer.
bool is_placeholder_endpoint(std::string_view endpoint);
std::optional<std::string> sync_endpoint_from_env(const SyncStore& store = sync_store());
std::optional<std::string> sync_token_from_env(const SyncStore& store = sync_store());

// endpoint without its trailing "/" characters, followed by path ("/v1/events").
std::string sync_url(std::string_view endpoint, std::string_view path);

}  // namespace vz::net
