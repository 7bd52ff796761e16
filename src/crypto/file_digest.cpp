#include "crypto/file_digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vz::crypto {
namespace {

// The file is read on a second thread while this one hashes what it has read: on a backup's 1.7 GB
// both take about a second, one after the other twice as long.
class PipelinedReader {
 public:
  struct Piece {
    std::vector<unsigned char> bytes = std::vector<unsigned char>(std::size_t{1} << 20);
    ssize_t size = 0;  // 0 at the end, -1 on a failed read
    int error = 0;
  };

  explicit PipelinedReader(int fd) : fd_(fd), thread_([this] { read_all(); }) {}
  ~PipelinedReader() {
    {
      std::lock_guard lock{mu_};
      stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  PipelinedReader(const PipelinedReader&) = delete;
  PipelinedReader& operator=(const PipelinedReader&) = delete;

  // The next piece in file order; valid until the next call.
  const Piece& next() {
    std::unique_lock lock{mu_};
    if (taken_) {  // the one handed out before is free again
      ++freed_;
      cv_.notify_all();
    }
    cv_.wait(lock, [&] { return read_ > freed_; });
    taken_ = true;
    return ring_[freed_ % ring_.size()];
  }

 private:
  void read_all() {
    for (std::size_t i = 0;; ++i) {
      {
        std::unique_lock lock{mu_};
        cv_.wait(lock, [&] { return stopping_ || i - freed_ < ring_.size(); });
        if (stopping_) return;
      }
      Piece& p = ring_[i % ring_.size()];
      do p.size = ::read(fd_, p.bytes.data(), p.bytes.size());
      while (p.size < 0 && errno == EINTR);
      p.error = p.size < 0 ? errno : 0;
      {
        std::lock_guard lock{mu_};
        ++read_;
      }
      cv_.notify_all();
      if (p.size <= 0) return;
    }
  }

  int fd_;
  std::array<Piece, 4> ring_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t read_ = 0;   // pieces read
  std::size_t freed_ = 0;  // pieces hashed and given back
  bool taken_ = false;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once the rest is set
};

}  // namespace

Result<std::string> file_sha256_hex(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    ::close(fd);
    return fail("digest unavailable");
  }
  int failed = 0;
  {
    PipelinedReader reader(fd);
    for (;;) {
      const auto& piece = reader.next();
      if (piece.size < 0) failed = piece.error;
      if (piece.size <= 0) break;
      EVP_DigestUpdate(ctx.get(), piece.bytes.data(), static_cast<std::size_t>(piece.size));
    }
  }
  ::close(fd);
  if (failed) return fail(std::strerror(failed));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

}  // namespace vz::crypto
