// Product pictures on disk, with the path kept on the product.
#include <filesystem>

#include <gtest/gtest.h>

#include "crypto/base64.h"
#include "test_app.h"

namespace vz::test {
namespace {

namespace fs = std::filesystem;

// Saves pictures sent as base64 text, then checks the reply, the product row and the files on disk
// against each other. Each picture lands in a folder per tenant under a name made from the product
// id, so both ids become parts of a path and are checked as such. Refusals are proved by counting
// the files and the products with a path, both of which must stay at zero.
class ProductImages : public ::testing::Test {
 protected:
  void SetUp() override {
    app.sign_in();
    tenant = app.tenant_id();
  }
  Reply save(const std::string& product, const std::string& data) {
    return app.invoke("save_product_image", Json{{"tenantId", tenant}, {"productId", product}, {"base64Data", data}});
  }
  Reply get(const std::string& product, const std::string& t = "") {
    return app.invoke("get_product_image", Json{{"tenantId", t.empty() ? tenant : t}, {"productId", product}});
  }
  fs::path folder() const { return app.data_dir() / "product_images" / tenant; }
  // Counts regular files under every tenant's folder, so a stray temporary file or a write to the
  // wrong tenant shows up. The check for the folder comes first because the iterator throws when
  // it is missing.
  std::size_t files() const {
    std::error_code ec;
    if (!fs::exists(app.data_dir() / "product_images", ec)) return 0;
    std::size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(app.data_dir() / "product_images")) n += e.is_regular_file();
    return n;
  }

  TestApp app;
  std::string tenant;
};

TEST_F(ProductImages, RefusalsWriteNothing) {
  // 1000001 bytes encode to 1333336 characters, just as many as the 1000000 bytes allowed below,
  // so this one can only be caught by its decoded size. The next case, one character longer, is
  // refused by its length alone.
  const std::string too_big = crypto::base64_encode(std::string(1000001, 'x'));
  struct Case {
    std::string product;
    std::string data;
    // The offsets count from 0: in the data URL the colon, symbol 58, stands at 4. "YR==" has the
    // right shape, but R leaves a bit set in the part that is dropped, where "YQ==" leaves none.
    // The id holding a NUL is built with an explicit length, or the string would end at the "a".
    std::string error;
  } cases[] = {
      {"prod-1", too_big, "حجم الصورة يجب أن لا يتجاوز 1MB"},
      {"prod-1", std::string(1333337, 'A'), "حجم الصورة يجب أن لا يتجاوز 1MB"},  // refused before decoding
      {"prod-1", "YQ", "صورة base64 غير صالحة: Invalid padding"},
      {"prod-1", "YQ===", "صورة base64 غير صالحة: Invalid padding"},
      {"prod-1", "YW Jj", "صورة base64 غير صالحة: Invalid symbol 32, offset 2."},
      {"prod-1", "data:image/jpeg;base64,YWJj", "صورة base64 غير صالحة: Invalid symbol 58, offset 4."},
      {"prod-1", "YW=j", "صورة base64 غير صالحة: Invalid symbol 61, offset 2."},
      {"prod-1", "YWJjZ", "صورة base64 غير صالحة: Invalid input length: 5"},
      {"prod-1", "YR==", "صورة base64 غير صالحة: Invalid last symbol 82, offset 1."},
      {"a/b", "YWJj", "معرف غير صالح"},
      {"..", "YWJj", "معرف غير صالح"},
      {"a\\b", "YWJj", "معرف غير صالح"},
      {std::string("a\0b", 3), "YWJj", "معرف غير صالح"},
      {"", "YWJj", "معرف غير صالح"},
      {"nope", "YWJj", "المنتج غير موجود"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(save(c.product, c.data).error_text(), c.error) << c.product << " " << c.data.substr(0, 30);
  EXPECT_EQ(files(), 0u);
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM products WHERE image_path IS NOT NULL"), 0);
}

TEST_F(ProductImages, RoundTripAtTheSizeLimit) {
  std::string bytes(1000000, '\0');
  // The step of 7 shares no factor with 256, so every byte value turns up, including NUL and those
  // above 127.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  const std::string text = crypto::base64_encode(bytes);
  auto saved = save("prod-1", text);
  ASSERT_TRUE(saved.ok) << saved.error_text();
  const fs::path file = folder() / "prod-1.jpg";
  EXPECT_EQ(saved.value, file.string());
  EXPECT_EQ(query_text(app.db(), "SELECT image_path FROM products WHERE id = 'prod-1'"), file.string());
  EXPECT_EQ(fs::file_size(file), 1000000u);
  EXPECT_EQ(files(), 1u);  // no temporary file left behind

  // The reply carries the data URL prefix that save refuses, so a caller must strip it before
  // sending a picture back.
  EXPECT_EQ(get("prod-1").value, "data:image/jpeg;base64," + text);
  ASSERT_TRUE(save("prod-1", "").ok);  // an empty picture is accepted and replaces the file
  // A stored empty picture still gives the bare prefix, which differs from the null of a product
  // without a picture.
  EXPECT_EQ(get("prod-1").value, "data:image/jpeg;base64,");

  auto removed = app.invoke("delete_product_image", Json{{"tenantId", tenant}, {"productId", "prod-1"}});
  ASSERT_TRUE(removed.ok) << removed.error_text();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(query_text(app.db(), "SELECT image_path FROM products WHERE id = 'prod-1'"), "");
  // Deleting again, with no file, still succeeds.
  EXPECT_TRUE(app.invoke("delete_product_image", Json{{"tenantId", tenant}, {"productId", "prod-1"}}).ok);
}

TEST_F(ProductImages, ReadsNeedNoSessionAndCreateNothing) {
  app.sign_out();
  auto r = get("prod-2");
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_TRUE(r.value.is_null());
  EXPECT_FALSE(fs::exists(app.data_dir() / "product_images"));
  // The tenant id is checked like the product id, since it names the folder.
  EXPECT_EQ(get("prod-2", "..").error_text(), "معرف غير صالح");
  EXPECT_EQ(get("a:b").error_text(), "معرف غير صالح");
  EXPECT_EQ(save("prod-2", "YWJj").error_text(), "يجب تسجيل الدخول أولاً");
  EXPECT_EQ(app.invoke("delete_product_image", Json{{"tenantId", tenant}, {"productId", "prod-2"}}).error_text(),
            "يجب تسجيل الدخول أولاً");
}

}  // namespace
}  // namespace vz::test
