#include "kit/after_change.h"

#include "core/log.h"
#include "db/writers.h"

namespace vz::cmd {

void after_change(db::Connection& conn, const AfterChange& c) {
  const auto warn = [&](const char* what, const std::string& cause) {
    log::after_change_warning(std::string{c.log_target}, what, std::string{c.command}, cause);
  };
  if (c.audit) {
    if (auto r = db::write_audit_entry(conn, c.tenant, c.actor, c.audit->action, c.audit->entity, c.audit->id,
                                       c.audit->changes);
        !r)
      warn("audit log failed", r.error());
  }
  if (c.outbox) {
    if (auto r = db::enqueue_owner_refresh(conn, c.tenant, *c.outbox); !r) warn("cloud sync enqueue failed", r.error());
  }
  if (c.deletion) {
    if (auto r = db::record_sync_deletion(conn, c.tenant, c.deletion->branch_id, c.deletion->table, c.deletion->id); !r)
      warn("cloud sync deletion outbox failed", r.error());
  }
}

void after_change(db::Connection& conn, const SessionContext& ctx, const WriterChange& c) {
  after_change(conn, {.command = c.command,
                      .tenant = ctx.tenant_id,
                      .actor = ctx.user_id,
                      .audit = c.audit,
                      .outbox = c.outbox,
                      .deletion = c.deletion,
                      .log_target = c.log_target});
}

}  // namespace vz::cmd
