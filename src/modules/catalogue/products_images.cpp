// Product pictures: one file per product at <data>/product_images/<tenant>/<product>.jpg, with the
// file's path kept in products.image_path.
//
// A save writes a temporary file first and renames it into place only once image_path is updated,
// inside one transaction, so a failed save never leaves a half-written picture or a path to nothing.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <system_error>

#include "core/random.h"
#include "crypto/base64.h"
#include "db/query.h"
#include "kit/guard.h"
#include "kit/inputs.h"
#include "modules/catalogue/products.h"

namespace vz::cmd {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxImageBytes = 1000000;
// The longest canonical encoding of kMaxImageBytes; anything longer cannot fit, so it is refused
// before decoding rather than after allocating for it.
constexpr std::size_t kMaxImageText = (kMaxImageBytes + 2) / 3 * 4;
constexpr std::string_view kTooLarge = "حجم الصورة يجب أن لا يتجاوز 1MB";
constexpr std::string_view kBadId = "معرف غير صالح";
constexpr std::string_view kPathUpdateFailed = "فشل تحديث مسار صورة المنتج: ";
constexpr std::string_view kPathClearFailed = "فشل مسح مسار صورة المنتج: ";

Result<void> check_ids(std::string_view tenant, std::string_view product) {
  if (!plain_name(tenant) || !plain_name(product)) return fail(std::string{kBadId});
  return {};
}

Result<fs::path> images_dir(const AppHandle& app, std::string_view tenant) {
  if (app.data_dir.empty()) return fail("فشل الحصول على مجلد بيانات التطبيق: no data folder");
  return app.data_dir / "product_images" / std::string{tenant};
}

Result<fs::path> ensure_images_dir(const AppHandle& app, std::string_view tenant) {
  auto dir = TRY(images_dir(app, tenant));
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail("فشل إنشاء مجلد صور المنتجات: " + ec.message());
  return dir;
}

// The bytes reach the disk before the caller renames the file into place: otherwise a crash soon
// after the rename can leave the picture's name on an empty or partial file.
Result<void> write_file(const fs::path& path, const std::string& bytes) {
  auto cause = [] { return fail(std::error_code(errno, std::generic_category()).message()); };
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return cause();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      auto r = cause();
      ::close(fd);
      return r;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    auto r = cause();
    ::close(fd);
    return r;
  }
  if (::close(fd) != 0) return cause();
  return {};
}

// Removes the temporary file on every path that does not rename it into place.
struct TempFile {
  fs::path path;
  bool keep = false;
  ~TempFile() {
    if (keep || path.empty()) return;
    std::error_code ec;
    fs::remove(path, ec);
  }
};

Result<std::string> save_product_image(AppHandle app, Database db, std::string tenant_id, std::string product_id,
                                       std::string base64_data, AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"products.edit"}));
  if (base64_data.size() > kMaxImageText) return fail(std::string{kTooLarge});
  if (auto fault = base64_fault(base64_data)) return fail("صورة base64 غير صالحة: " + *fault);
  auto bytes = crypto::base64_decode(base64_data);
  if (!bytes) return fail("صورة base64 غير صالحة: Invalid padding");
  if (bytes->size() > kMaxImageBytes) return fail(std::string{kTooLarge});
  TRY(check_ids(ctx.tenant_id, product_id));

  if (!TRY(db::query_one<bool>(
          conn, "SELECT EXISTS(SELECT 1 FROM products WHERE tenant_id = ?1 AND id = ?2 AND deleted_at IS NULL)",
          ctx.tenant_id, product_id)))
    return fail(std::string{kProductNotFound});

  const fs::path dir = TRY(ensure_images_dir(app, ctx.tenant_id));
  const fs::path target = dir / (product_id + ".jpg");
  TempFile temp{dir / ("." + product_id + "." + new_uuid_v4() + ".tmp")};
  if (auto w = write_file(temp.path, *bytes); !w) return fail("فشل حفظ الصورة: " + w.error());
  const std::string path_text = target.string();

  auto tx = TRY(db::Transaction::begin(conn));
  TRY(db::with_prefix(kPathUpdateFailed,
                      db::execute(conn, "UPDATE products SET image_path = ?3 WHERE tenant_id = ?1 AND id = ?2",
                                  ctx.tenant_id, product_id, path_text)));
  std::error_code ec;
  fs::rename(temp.path, target, ec);
  if (ec) return fail("فشل حفظ الصورة: " + ec.message());
  temp.keep = true;
  TRY(db::with_prefix(kPathUpdateFailed, tx.commit()));
  return path_text;
}

Result<std::optional<std::string>> get_product_image(AppHandle app, std::string tenant_id, std::string product_id) {
  TRY(check_ids(tenant_id, product_id));
  // A read creates nothing: a missing folder simply holds no picture.
  const fs::path file = TRY(images_dir(app, tenant_id)) / (product_id + ".jpg");
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("فشل قراءة الصورة: " + std::error_code(errno, std::generic_category()).message());
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return fail(std::string{"فشل قراءة الصورة: read failed"});
  return "data:image/jpeg;base64," + crypto::base64_encode(bytes);
}

Result<void> delete_product_image(AppHandle app, Database db, std::string tenant_id, std::string product_id,
                                  AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"products.edit"}));
  TRY(check_ids(ctx.tenant_id, product_id));
  const fs::path file = TRY(images_dir(app, ctx.tenant_id)) / (product_id + ".jpg");
  // The path is cleared and the file removed together: a failed removal keeps both.
  auto tx = TRY(db::Transaction::begin(conn));
  TRY(db::with_prefix(kPathClearFailed,
                      db::execute(conn, "UPDATE products SET image_path = NULL WHERE tenant_id = ?1 AND id = ?2",
                                  ctx.tenant_id, product_id)));
  std::error_code ec;
  fs::remove(file, ec);  // a missing file is not an error
  if (ec) return fail("فشل حذف الصورة: " + ec.message());
  TRY(db::with_prefix(kPathClearFailed, tx.commit()));
  return {};
}

}  // namespace

void register_product_image_commands(Registry& r) {
  r.add("save_product_image", save_product_image, app_handle(), db(), arg<std::string>("tenantId"),
        arg<std::string>("productId"), arg<std::string>("base64Data"), auth_session());
  r.add("get_product_image", get_product_image, app_handle(), arg<std::string>("tenantId"),
        arg<std::string>("productId"));
  r.add("delete_product_image", delete_product_image, app_handle(), db(), arg<std::string>("tenantId"),
        arg<std::string>("productId"), auth_session());
}

}  // namespace vz::cmd
