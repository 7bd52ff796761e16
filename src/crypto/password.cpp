#include "crypto/password.h"

namespace vz::crypto {
// Placeholder until password hashing lands.
Result<std::string> hash_password(std::string_view) { return fail("not built yet"); }
bool verify_password(std::string_view, std::string_view) { return false; }
}  // namespace vz::crypto
