// The one step every changing command takes after its change is made: the audit entry, the owner
// refresh request in the outbox and the record of a deleted row, always in that order. A failed
// secondary write is logged as "<what> after <command>: <cause>" and never fails the command: the
// change itself is already made. The caller holds the Database lock. The writes commit together:
// in the caller's transaction when one is open (a hot path, like a sale, calls it before its commit
// so the change and its notes reach the disk in one sync), else in one transaction of their own.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "kit/guard.h"

namespace vz::cmd {

struct AuditNote {
  std::string_view action;  // "create", "update", "payment", ...
  std::string_view entity;  // "customer", "expense", ...
  std::string_view id;
  std::optional<std::string> changes = std::nullopt;  // JSON text
};

struct SyncDeletion {
  std::string_view branch_id;
  std::string_view table;
  std::string_view id;
};

struct AfterChange {
  std::string_view command;  // named in a warning
  std::string_view tenant;
  std::string_view actor = "system";  // the audit entry's user
  std::optional<AuditNote> audit = std::nullopt;
  std::optional<std::string_view> outbox = std::nullopt;  // the owner-refresh reason
  std::optional<SyncDeletion> deletion = std::nullopt;
  std::string_view log_target = "commands";
};

void after_change(db::Connection& conn, const AfterChange& change);

// The usual case, a change made by a signed-in writer: the tenant and the audit entry's user are the
// session's (SessionContext from require_writer or lock_writer).
struct WriterChange {
  std::string_view command;
  std::optional<AuditNote> audit = std::nullopt;
  std::optional<std::string_view> outbox = std::nullopt;
  std::optional<SyncDeletion> deletion = std::nullopt;
  std::string_view log_target = "commands";
};
void after_change(db::Connection& conn, const SessionContext& ctx, const WriterChange& change);

}  // namespace vz::cmd
