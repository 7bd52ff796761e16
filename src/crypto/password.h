// Password hashes in PHC string form.
#pragma once
#include <string>
#include <string_view>

#include "core/result.h"

namespace vz::crypto {
// Argon2id v=19, m=19456 KiB, t=2, p=1, 16-byte random salt, 32-byte hash:
// "$argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash>" in unpadded base64.
Result<std::string> hash_password(std::string_view password);
// True when password matches the PHC string (argon2id, argon2i or argon2d; v=19 or v=16, absent v
// meaning 16; the stored parameters). Anything malformed is false. Never throws; needs no lock.
bool verify_password(std::string_view phc, std::string_view password);
}  // namespace vz::crypto
