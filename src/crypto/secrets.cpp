#include "crypto/secrets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <openssl/sha.h>

#include "core/random.h"
#include "core/text.h"

namespace vz::crypto {
namespace {

// A value that accepts its first store only. Readers after start-up see a fixed value, so a plain
// mutex is enough; the cells are tiny and read rarely.
template <class T>
class SetOnce {
 public:
  bool set(T value) {
    std::lock_guard lock(mu_);
    if (value_) return false;
    value_ = std::move(value);
    return true;
  }
  std::optional<T> get() const {
    std::lock_guard lock(mu_);
    return value_;
  }

 private:
  mutable std::mutex mu_;
  std::optional<T> value_;
};

// Leaked on purpose: detached threads may read them while static destructors run at exit.
SetOnce<std::string>& token_cell() {
  static auto* c = new SetOnce<std::string>();
  return *c;
}
SetOnce<Key32>& config_cell() {
  static auto* c = new SetOnce<Key32>();
  return *c;
}
SetOnce<Key32>& backup_cell() {
  static auto* c = new SetOnce<Key32>();
  return *c;
}

constexpr std::size_t kKeySize = 32;

std::string errno_text(int err) { return std::strerror(err); }

// The cause when the file exists but its bytes cannot be read (no access, a folder, an I/O error);
// nullopt when it is readable or missing.
std::optional<std::string> existing_but_unreadable(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    return errno_text(errno);
  }
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    const int err = errno;
    ::close(fd);
    if (n == 0) return std::nullopt;
    return errno_text(err);
  }
}

}  // namespace

bool set_token_secret(std::string bytes) { return token_cell().set(std::move(bytes)); }
std::optional<std::string> token_secret() { return token_cell().get(); }
bool set_cloud_config_secret(const Key32& key) { return config_cell().set(key); }
std::optional<Key32> cloud_config_secret() { return config_cell().get(); }
bool set_backup_secret(const Key32& key) { return backup_cell().set(key); }
std::optional<Key32> backup_secret() { return backup_cell().get(); }

std::optional<std::string> read_key_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;  // a folder or an unreadable file counts as missing
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<void> write_key_file(const std::filesystem::path& file, std::string_view bytes) {
  // The temp file lives beside the target so the rename stays on one file system; a crash leaves
  // either the old key or the new one, never half a key.
  std::filesystem::path tmp = file;
  tmp += ".tmp-" + to_hex(random_bytes(6).data(), 6);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno_text(errno));
  auto give_up = [&](int err) -> Result<void> {
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail(errno_text(err));
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return give_up(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd, 0600) != 0 || ::fsync(fd) != 0) return give_up(errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return fail(errno_text(err));
  }
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return fail(errno_text(err));
  }
  return {};
}

Result<std::string> read_or_create_key_file(const std::filesystem::path& file) {
  if (auto held = read_key_file(file); held && held->size() >= kKeySize) return std::move(*held);
  std::string fresh(kKeySize, '\0');
  fill_random(fresh.data(), fresh.size());
  TRY(write_key_file(file, fresh));
  return fresh;
}

Result<Key32> load_secret_key(const std::filesystem::path& folder, const std::optional<std::string>& variable,
                              std::string_view file_name) {
  Key32 key{};
  if (variable && is_valid_utf8(*variable)) {
    const std::string_view word = trim(*variable);
    if (!word.empty()) {
      SHA256(reinterpret_cast<const unsigned char*>(word.data()), word.size(), key.data());
      return key;
    }
  }
  // A key file that exists but cannot be read stops start-up: a fresh key written over it would
  // leave every cloud backup and stored token sealed under the old one unreadable.
  const std::filesystem::path file = folder / file_name;
  if (auto unreadable = existing_but_unreadable(file))
    return fail("فشل حفظ المفتاح السري للنسخ الاحتياطي: " + *unreadable);
  auto bytes = read_or_create_key_file(file);
  if (!bytes) return fail("فشل حفظ المفتاح السري للنسخ الاحتياطي: " + bytes.error());
  std::memcpy(key.data(), bytes->data(), kKeySize);
  return key;
}

}  // namespace vz::crypto
