// Till reads of the point of sale.
#include <optional>
#include <string>
#include <vector>

#include "commands/modules.h"

namespace vz::cmd {
namespace {

struct PosAccount {
  std::string id;
  std::string tenant_id;
  std::string branch_id;
  std::string name;
  std::optional<std::string> name_ar;
  std::string account_type;
  std::int64_t current_balance = 0;
  bool is_default = false;
  bool is_active = true;
};
VZ_RECORD(PosAccount, id, tenant_id, branch_id, name, name_ar, account_type, current_balance, is_default, is_active)

// The branch's accounts in use, default first: the till binds its session to the first default one.
Result<std::vector<PosAccount>> get_accounts(Database db, std::string tenant_id, std::string branch_id) {
  auto guard = TRY(db.lock());
  return query_all<PosAccount>(
      *guard,
      "SELECT id, tenant_id, branch_id, name, name_ar, account_type, current_balance, is_default, is_active "
      "FROM accounts WHERE tenant_id = ?1 AND branch_id = ?2 AND deleted_at IS NULL AND is_active = 1 "
      "ORDER BY is_default DESC, name ASC",
      tenant_id, branch_id);
}

}  // namespace

void register_pos_commands(Registry& r) {
  r.add("get_accounts", get_accounts, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"));
}

}  // namespace vz::cmd
