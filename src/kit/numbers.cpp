/*
 * Builds document numbers as a prefix plus a zero-padded value, either from a stored counter that
 * it advances or from a count of existing rows that it leaves alone.
 */
#include "kit/numbers.h"

#include "db/query.h"

namespace vz::cmd {

Result<std::string> next_sequence_number(db::Connection& conn, std::string_view tenant_id,
                                         std::string_view counter_name) {
  // Incrementing before reading makes the SELECT return the value just taken. An UPDATE that
  // matches no counter is not an error; the empty SELECT below reports it.
  TRY(db::execute(conn,
                  "UPDATE sequence_counters SET last_value = last_value + 1 WHERE tenant_id = ?1 AND counter_name = ?2",
                  tenant_id, counter_name));
  auto stmt = TRY(db::prepare_bound(
      conn, "SELECT prefix, last_value FROM sequence_counters WHERE tenant_id = ?1 AND counter_name = ?2", tenant_id,
      counter_name));
  if (!TRY(stmt.step())) return fail(std::string{db::kNoRows});
  const auto prefix = TRY(stmt.opt_text(0));
  std::string digits = std::to_string(TRY(stmt.i64(1)));
  // 42 becomes "00042" and 123456 stays whole. The size test also keeps the unsigned subtraction
  // from wrapping.
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
  return prefix.value_or("") + digits;
}

Result<std::string> next_return_number(db::Connection& conn, std::string_view tenant_id, std::string_view prefix) {
  // Nothing is reserved: until a return is inserted, a second call gives the same number.
  const std::int64_t count =
      TRY(db::query_one<std::int64_t>(conn, "SELECT COUNT(*) FROM supplier_returns WHERE tenant_id = ?1", tenant_id));
  std::string digits = std::to_string(count + 1);
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
  return std::string{prefix} + digits;
}

}  // namespace vz::cmd
