#include "kit/after_change.h"

#include "core/log.h"
#include "db/writers.h"

namespace vz::cmd {

namespace {

// The writes of one step commit together: each commit waits for the disk, and a till pays for every
// one. Inside the caller's transaction they join it (a write that fails is undone alone, by its
// savepoint); outside, they get one transaction of their own, or, should it not begin, each its own.
class OneCommit {
 public:
  explicit OneCommit(db::Connection& conn)
      : conn_(conn), joined_(conn.in_transaction()), own_(!joined_ && conn.exec("BEGIN IMMEDIATE")) {}
  ~OneCommit() {
    if (own_ && conn_.in_transaction() && !conn_.exec("COMMIT")) (void)conn_.exec("ROLLBACK");
  }
  OneCommit(const OneCommit&) = delete;
  OneCommit& operator=(const OneCommit&) = delete;

  // Runs one write; inside the caller's transaction under a savepoint, so its failure undoes it alone.
  template <class Write>
  auto write(Write w) {
    const bool saved = joined_ && conn_.exec("SAVEPOINT vz_after_change");
    auto r = w();
    if (saved) {
      if (!r) (void)conn_.exec("ROLLBACK TO vz_after_change");
      (void)conn_.exec("RELEASE vz_after_change");
    }
    return r;
  }

 private:
  db::Connection& conn_;
  bool joined_;
  bool own_;
};

}  // namespace

void after_change(db::Connection& conn, const AfterChange& c) {
  const auto warn = [&](const char* what, const std::string& cause) {
    log::after_change_warning(std::string{c.log_target}, what, std::string{c.command}, cause);
  };
  OneCommit one{conn};
  if (c.audit) {
    if (auto r = one.write([&] {
          return db::write_audit_entry(conn, c.tenant, c.actor, c.audit->action, c.audit->entity, c.audit->id,
                                       c.audit->changes);
        });
        !r)
      warn("audit log failed", r.error());
  }
  if (c.outbox) {
    if (auto r = one.write([&] { return db::enqueue_owner_refresh(conn, c.tenant, *c.outbox); }); !r)
      warn("cloud sync enqueue failed", r.error());
  }
  if (c.deletion) {
    if (auto r = one.write([&] {
          return db::record_sync_deletion(conn, c.tenant, c.deletion->branch_id, c.deletion->table, c.deletion->id);
        });
        !r)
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
