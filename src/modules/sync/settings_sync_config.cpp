// Sync endpoint settings and the owner's remote configuration.
#include "modules/sync/settings_sync_config.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "build_settings.h"
#include "core/log.h"
#include "core/text.h"
#include "crypto/base64.h"
#include "crypto/sealed.h"
#include "db/query.h"
#include "frame/modules.h"
#include "kit/guard.h"
#include "modules/sync/cloud_sync_outbox.h"
#include "net/http.h"

namespace vz::cmd {
namespace {

constexpr const char* kLogTarget = "settings_sync_config";
constexpr std::string_view kBadCharacters = "رابط الخادم أو رمز التزامن يحتوي على محارف غير صالحة";

// The row as it is: absent when there is no row or it cannot be read.
std::optional<std::string> stored_text(db::Connection& conn, std::string_view key) {
  // An existing but empty value comes back as "", not as absent; get_sync_config and
  // effective_token depend on that difference.
  auto stmt = db::prepare_bound(conn, "SELECT value FROM cloud_sync_config WHERE key = ?1", key);
  if (!stmt) return std::nullopt;
  auto row = stmt->step();
  if (!row || !*row) return std::nullopt;
  auto text = stmt->text(0);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// The upsert relies on key being unique in the table: a second save of the same key overwrites the
// value instead of adding a row.
Result<void> upsert_config(db::Connection& conn, std::string_view key, std::string_view value) {
  TRY(db::execute(conn,
                  "INSERT INTO cloud_sync_config (key, value) VALUES (?1, ?2) "
                  "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                  key, value));
  return {};
}

bool has_control_character(std::string_view s) {
  // The cast matters where char is signed: the UTF-8 byte 0xD9 would read as -39 there, fall below
  // 0x20 and get Arabic text refused.
  for (const char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}

}  // namespace

std::string normalize_sync_endpoint(std::string_view text) {
  // Slashes go before the comparison with the retired addresses, so a retired address typed with a
  // trailing slash still matches. " host/api// " becomes "host/api", and "///" shrinks to nothing
  // and gives the default.
  std::string_view t = trim(text);
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  if (t.empty()) return std::string{build::kDefaultSyncEndpoint};
  for (std::string_view retired : build::kRetiredSyncEndpoints)
    if (!retired.empty() && t == retired) return std::string{build::kDefaultSyncEndpoint};
  return std::string{t};
}

std::optional<std::string> read_sync_config_value(db::Connection& conn, std::string_view key) {
  auto value = stored_text(conn, key);
  // Folding "" into absent makes load_sync_settings keep the launch value and lets
  // fetch_cloud_config fall back to the store with value_or.
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// ---- the token row ------------------------------------------------------------------------------

// The row belongs to the installation, not to a tenant: its key is derived under a fixed label.
constexpr std::string_view kTokenKeyLabel = "cloud_sync_config.token";

StoredToken open_stored_token(std::string_view row_value) {
  const auto bytes = crypto::base64_decode(row_value);
  // Text that is not base64, is too short or lacks the magic prefix counts as legacy.
  const bool sealed_form = bytes && bytes->size() > crypto::kConfigMagic.size() + 12 &&
                           std::string_view{*bytes}.starts_with(crypto::kConfigMagic);
  // Older versions stored the token in clear; such a value cannot be mistaken for a sealed one.
  if (!sealed_form) return {StoredToken::Kind::legacy, std::string{row_value}};
  auto opened = crypto::open_stored_token(kTokenKeyLabel, row_value);
  // Falling back to legacy here would send the sealed text itself to the server as a bearer token.
  if (!opened) return {StoredToken::Kind::unreadable, ""};
  return {StoredToken::Kind::sealed, std::move(*opened)};
}

Result<std::string> seal_token(std::string_view token) {
  // "" is stored unsealed so that the row can record a cleared token, which effective_token tells
  // apart from a missing row.
  if (token.empty()) return std::string{};
  return crypto::seal_stored_token(kTokenKeyLabel, token);
}

// ---- start-up -----------------------------------------------------------------------------------

void load_sync_settings(const Database& db, net::SyncStore& store) {
  auto log = log::get(kLogTarget);
  auto guard = db.lock();
  if (!guard) return;
  db::Connection& conn = **guard;
  // The pair starts from the launch values, and a part is overwritten only when its row yields a
  // usable value; both parts then go back in one replace.
  net::SyncPair pair = store.get();
  if (const auto endpoint = read_sync_config_value(conn, "endpoint")) {
    const std::string normalized = normalize_sync_endpoint(*endpoint);
    // A failed write-back is ignored: the pair carries the normalised address regardless, and the
    // next start tries again.
    if (normalized != *endpoint)
      (void)db::execute(conn, "UPDATE cloud_sync_config SET value = ?1 WHERE key = 'endpoint'", normalized);
    pair.endpoint = normalized;
  }
  if (const auto row = read_sync_config_value(conn, "token")) {
    const StoredToken token = open_stored_token(*row);
    if (token.kind == StoredToken::Kind::unreadable) {
      log->warn("the stored sync token cannot be opened with this installation's key; it is ignored");
    } else {
      // The clear token is used for this run even if sealing or the update fails; the row then
      // stays legacy until a later start seals it.
      if (token.kind == StoredToken::Kind::legacy)
        if (auto sealed = seal_token(token.token))
          (void)db::execute(conn, "UPDATE cloud_sync_config SET value = ?1 WHERE key = 'token'", *sealed);
      pair.token = token.token;
    }
  }
  store.replace(std::move(pair));
  if (auto failed = fail_interrupted_rows(conn); failed && *failed > 0)
    log->info("{} interrupted outbox deliveries are queued for retry", *failed);
}

namespace {

// ---- commands -----------------------------------------------------------------------------------

struct SyncEndpointConfig {
  std::string endpoint;
  std::string token;  // the mask when a token is set, "" when none
};
VZ_RECORD(SyncEndpointConfig, endpoint, token)

struct SyncEndpointConfigUpdate {
  std::string endpoint;
  // The mask keeps the present token, blank text clears it, and other text replaces it after
  // trimming.
  std::string token;
};
VZ_RECORD(SyncEndpointConfigUpdate, endpoint, token)

struct RemoteConfig {
  std::optional<std::string> announcement;
  std::optional<std::string> announcement_type;
};
VZ_RECORD(RemoteConfig, announcement, announcement_type)

using crypto::kTokenMask;

// The token the settings stand for now: the row's (opened) when there is one, else the store's.
std::string effective_token(db::Connection& conn, const net::SyncStore& store, bool row_empty_counts) {
  // row_empty_counts decides what an empty row means: with true it stands for "no token" and hides
  // the store's, with false the store's token is used. An unreadable row yields "" in both cases,
  // without falling back.
  if (const auto row = stored_text(conn, "token"); row && (row_empty_counts || !row->empty())) {
    if (row->empty()) return "";
    const StoredToken token = open_stored_token(*row);
    return token.kind == StoredToken::Kind::unreadable ? "" : token.token;
  }
  return store.get().token;
}

Result<SyncEndpointConfig> get_sync_config(Database db, AuthSessionState auth) {
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  TRY(require_writer(conn, auth, "", "", "", {"settings"}));
  const net::SyncStore& store = net::sync_store();
  // stored_text is used so that an empty endpoint row reaches normalize_sync_endpoint and shows as
  // the default, not as the store's address.
  const std::string endpoint = stored_text(conn, "endpoint").value_or(store.get().endpoint);
  const std::string token = effective_token(conn, store, true);
  return SyncEndpointConfig{normalize_sync_endpoint(endpoint), token.empty() ? "" : std::string{kTokenMask}};
}

Result<void> save_sync_config(Database db, SyncEndpointConfigUpdate data, AuthSessionState auth) {
  // The raw text is tested before trimming, so a newline pasted after the token is refused too.
  // The token later goes into an Authorization header, which a line break would cut short.
  if (has_control_character(data.endpoint) || has_control_character(data.token))
    return fail(std::string{kBadCharacters});
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  TRY(require_writer(conn, auth, "", "", "", {"settings"}));
  net::SyncStore& store = net::sync_store();
  const std::string endpoint = normalize_sync_endpoint(data.endpoint);
  // An untouched settings form returns the mask it got from get_sync_config. Sealing that would
  // replace the real token, so the token row is left alone and the effective token is looked up
  // just for the store.
  const bool keep_token = data.token == kTokenMask;
  std::string token = keep_token ? effective_token(conn, store, true) : std::string{trim(data.token)};
  {
    // Endpoint and token belong together, so they share one transaction, and the commit is reached
    // only after the writes have succeeded.
    auto tx = TRY(db::Transaction::begin(conn));
    TRY(db::with_prefix("Save endpoint: ", upsert_config(conn, "endpoint", endpoint)));
    if (!keep_token) {
      const std::string row = TRY(db::with_prefix("Save token: ", seal_token(token)));
      TRY(db::with_prefix("Save token: ", upsert_config(conn, "token", row)));
    }
    TRY(tx.commit());
  }
  // Runs after the commit, so a failed save leaves the running store unchanged, and still under
  // the database lock, so two saves cannot leave the rows from one and the store from the other.
  store.replace({endpoint, std::move(token)});
  return {};
}

Result<RemoteConfig> fetch_cloud_config(Database db) {
  std::string endpoint, token;
  {
    // The inner scope releases the lock before the request, which may take up to 8 seconds;
    // otherwise other database commands would wait on the server.
    auto guard = TRY(db.lock());
    const net::SyncStore& store = net::sync_store();
    endpoint = read_sync_config_value(*guard, "endpoint").value_or(store.get().endpoint);
    token = effective_token(*guard, store, false);
  }
  // Sync that is not set up gives an ordinary empty answer, not an error, and the cached
  // announcement rows stay as they are.
  if (endpoint.empty() || token.empty()) return RemoteConfig{};
  auto client = TRY(net::Client::create({.timeout = std::chrono::seconds{8}}));
  const auto reply = client.send(net::Request{.method = "GET",
                                              .url = net::sync_url(endpoint, "/v1/config"),
                                              .headers = {{"Authorization", "Bearer " + token}}});
  if (!reply) return fail("Network error: " + reply.error().text);
  if (reply->status < 200 || reply->status > 299) return fail("أعاد الخادم الحالة " + net::status_text(reply->status));
  nlohmann::json body;
  try {
    body = nlohmann::json::parse(reply->body);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  // A missing key, a value that is not a string and a body that is not an object read as absent:
  // {"announcement": 5} gives no announcement and no failure.
  const auto member = [&](const char* key) -> std::optional<std::string> {
    if (!body.is_object()) return std::nullopt;
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  RemoteConfig out{member("announcement"), member("announcement_type")};
  // Reached only after a 2xx reply that parsed, so a network error or a bad reply leaves the
  // cached rows in place.
  auto guard = TRY(db.lock());
  for (const auto& [key, value] : {std::pair{"cloud_announcement", &out.announcement},
                                   std::pair{"cloud_announcement_type", &out.announcement_type}}) {
    // An absent member deletes its cached row, so a withdrawn announcement disappears. A member
    // sent as "" is stored, yet get_cloud_remote_config_cached reads it back as absent.
    if (*value)
      TRY(db::with_prefix(std::string{"Cache "} + key + ": ", upsert_config(*guard, key, **value)));
    else
      (void)db::execute(*guard, "DELETE FROM cloud_sync_config WHERE key = ?1", std::string_view{key});
  }
  return out;
}

Result<RemoteConfig> get_cloud_remote_config_cached(Database db) {
  // Answers from the rows fetch_cloud_config last wrote, without a request; a row that cannot be
  // read looks the same as a missing one.
  auto guard = TRY(db.lock());
  return RemoteConfig{read_sync_config_value(*guard, "cloud_announcement"),
                      read_sync_config_value(*guard, "cloud_announcement_type")};
}

}  // namespace

void register_sync_config_commands(Registry& r) {
  // The sources listed after the handler follow the order of its parameters, so a changed
  // signature needs the same change here.
  r.add("get_sync_config", get_sync_config, db(), auth_session());
  r.add("save_sync_config", save_sync_config, db(), arg<SyncEndpointConfigUpdate>("data"), auth_session());
  r.add("fetch_cloud_config", fetch_cloud_config, db());
  r.add("get_cloud_remote_config_cached", get_cloud_remote_config_cached, db());
}

}  // namespace vz::cmd
