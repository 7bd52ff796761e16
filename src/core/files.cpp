/*
 * Replaces a file in one step and reads one whole. The new bytes go to a randomly named sibling,
 * are synced and closed, and take the final name only through the rename, so a reader finds the
 * old content or the new. One result value carries the first failure past the remaining steps to
 * the cleanup.
 */
#include "core/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/random.h"

namespace vz {
namespace {

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

Result<void> write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno_text(errno));
    // write may accept only part of the bytes, so the next round continues after them.
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  std::filesystem::path temp = path;
  temp += ".tmp-" + to_hex(random_bytes(6).data(), 6);
  // O_EXCL refuses a name that already exists, so two writers cannot share a temporary file.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return fail(errno_text(errno));
  auto written = write_all(fd, bytes);
  // The bytes reach the disk before the rename: otherwise a crash soon after it can leave the
  // final name on an empty or partial file.
  if (written && ::fsync(fd) != 0) written = fail(errno_text(errno));
  // The descriptor is closed even after a failed write; its own error counts only if nothing
  // failed before.
  if (::close(fd) != 0 && written) written = fail(errno_text(errno));
  if (written && ::rename(temp.c_str(), path.c_str()) != 0) written = fail(errno_text(errno));
  if (!written) ::unlink(temp.c_str());
  return written;
}

Result<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(errno_text(errno ? errno : ENOENT));
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return fail(errno_text(errno ? errno : EIO));
  return bytes;
}

}  // namespace vz
