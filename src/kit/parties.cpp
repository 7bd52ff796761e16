/*
 * Forwards a master write to after_change as one bundle, leaving the user unset because the master
 * commands carry none.
 */
#include "kit/parties.h"

namespace vz::cmd {

void after_master_change(db::Connection& conn, std::string_view tenant, const MasterChange& change,
                         std::string_view log_target) {
  after_change(conn, {.command = change.command,
                      .tenant = tenant,
                      .audit = change.audit,
                      .outbox = change.outbox,
                      .log_target = log_target});
}

}  // namespace vz::cmd
