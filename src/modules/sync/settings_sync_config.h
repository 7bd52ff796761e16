// The owner's server settings as stored (cloud_sync_config rows 'endpoint' and 'token'), the
// start-up load into the sync store, and the sealed form of the token row.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "db/database.h"
#include "db/sqlite.h"
#include "net/sync_store.h"

namespace vz::cmd {

// Trimmed, every trailing "/" removed; empty or exactly a retired address (case-sensitive) gives
// the built-in default endpoint. Nothing else is checked.
std::string normalize_sync_endpoint(std::string_view text);

// The stored value of key when the row exists and is not empty; absent otherwise (errors too).
std::optional<std::string> read_sync_config_value(db::Connection& conn, std::string_view key);

// The 'token' row read back. A sealed value opens to its token; a value that is not a sealed form
// at all is a token stored in clear by an older version (legacy); a sealed value that does not open
// is no token (unreadable).
struct StoredToken {
  enum class Kind { sealed, legacy, unreadable } kind = Kind::unreadable;
  std::string token;  // the clear token for sealed and legacy
};
StoredToken open_stored_token(std::string_view row_value);
// The row form of a token: "" stays "", anything else is sealed.
Result<std::string> seal_token(std::string_view token);

// Start-up, before the sync threads: empty or unreadable rows count as absent; a stored endpoint
// that normalising changes is written back, a legacy clear token is sealed in place; the present
// values replace the launch values already in the store. Rows left 'processing' by an earlier run
// become 'failed'. Never fails: a poisoned lock leaves the store as it is.
void load_sync_settings(const Database& db, net::SyncStore& store);

}  // namespace vz::cmd
