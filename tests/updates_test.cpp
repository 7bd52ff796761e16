// The update check, the pending-update record and the staged install, against the scripted feed
// with an Ed25519 key made here.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "crypto/base64.h"
#include "net/http.h"
#include "net/settings.h"
#include "peer_script.h"
#include "test_app.h"

namespace vz::test {
namespace {

namespace fs = std::filesystem;

// Runs the update commands through the app against a scripted peer and checks their replies, the
// tenants row and the staged file. SetUp routes setting lookups to a map in the fixture, which
// names the peer's address and the public half of a key pair made for that fixture. A test then
// calls feed() to sign a package and publish a manifest for it, or route() to serve one broken
// answer, and invokes a command. Each call replaces the peer's whole script, so only the latest
// feed is in force.
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

// A minisign signer: the key files and signatures as the release tooling writes them.
class Signer {
 public:
  // The key id goes unchecked into the key and signature blobs, so it must be exactly 8 bytes, as
  // minisign's fixed layout expects; "KEYID-01" and "OTHERKEY" both are.
  explicit Signer(std::string key_id) : key_id_(std::move(key_id)) {
    // Keygen allocates the key into this null pointer, and key_ takes ownership of it below.
    EVP_PKEY* raw = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx{EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                    EVP_PKEY_CTX_free};
    EVP_PKEY_keygen_init(ctx.get());
    EVP_PKEY_keygen(ctx.get(), &raw);
    key_.reset(raw);
  }
  // Two layers of base64: the inner one covers 2 + 8 + 32 = 42 bytes (algorithm tag, key id, raw
  // key), the outer one the whole two-line key file, so the setting is a single line of text. The
  // tag stays "Ed" here even when signatures use "ED".
  std::string public_key_text() const {
    std::string pk(32, '\0');
    std::size_t len = pk.size();
    EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(pk.data()), &len);
    return crypto::base64_encode("untrusted comment: test key\n" + crypto::base64_encode("Ed" + key_id_ + pk) + "\n");
  }
  // With prehashed set, the signed message is the 64-byte BLAKE2b-512 digest of the package and
  // the tag is "ED"; otherwise it is the package itself with the tag "Ed". The tag must match the
  // choice made here, because it tells a verifier which message to rebuild.
  std::string sign(const std::string& bytes, bool prehashed) const {
    std::string message = bytes;
    if (prehashed) {
      message.assign(64, '\0');
      unsigned int n = 0;
      EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(message.data()), &n, EVP_blake2b512(),
                 nullptr);
    }
    const std::string sig = raw_sign(message);
    // The same text is written into the file and signed a second time after the first signature's
    // 64 bytes, so a change to either the signature or the comment breaks the second one.
    const std::string comment = "timestamp:1767225600\tfile:vavarazi.tar.gz";
    return crypto::base64_encode(
        "untrusted comment: signature\n" + crypto::base64_encode((prehashed ? "ED" : "Ed") + key_id_ + sig) +
        "\ntrusted comment: " + comment + "\n" + crypto::base64_encode(raw_sign(sig + comment)) + "\n");
  }

 private:
  // Ed25519 hashes internally, so the digest argument stays null and the one-shot EVP_DigestSign
  // is required; the update and final calls do not work with this key type.
  std::string raw_sign(const std::string& m) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), EVP_MD_CTX_free};
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
    std::string sig(64, '\0');
    // In and out: the buffer's capacity on entry, the written length on return. An Ed25519
    // signature is 64 bytes, so the string needs no resizing.
    std::size_t len = sig.size();
    EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                   reinterpret_cast<const unsigned char*>(m.data()), m.size());
    return sig;
  }
  std::string key_id_;
  std::unique_ptr<EVP_PKEY, PkeyFree> key_;
};

class UpdatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef VZ_TEST_OVERRIDES
    // GTEST_SKIP returns from SetUp here and the test body does not run; TearDown still does.
    GTEST_SKIP() << "needs a build with VAVARAZI_TEST_OVERRIDES: only such a build takes a plain loopback feed and "
                    "a key from the environment";
#endif
    // The lambda reads the map at each lookup, so a test can change a setting between two
    // commands. It holds a pointer to this fixture, which is why TearDown must remove it before
    // the fixture is destroyed.
    net::set_setting_lookup([this](std::string_view name) -> std::optional<std::string> {
      const auto it = settings.find(std::string{name});
      return it == settings.end() ? std::nullopt : std::optional<std::string>{it->second};
    });
    net::set_default_timeout_for_tests(std::chrono::milliseconds{3000});
    settings["QEV_UPDATE_ENDPOINT"] = peer.base_url() + "/latest.json";
    settings["QEV_UPDATE_PUBKEY"] = signer.public_key_text();
    t = app.tenant_id();
  }
  void TearDown() override {
    net::set_setting_lookup(nullptr);
    net::set_default_timeout_for_tests(std::nullopt);
  }

  // A feed offering `version` with the package bytes signed by `by`.
  void feed(const std::string& version, const std::string& package, bool prehashed = true, const Signer* by = nullptr,
            const std::string& served = "", const std::string& pub_date = "2026-01-02T03:04:05.250+03:00") {
    // The version goes into the URL as given, "v" included: "v0.3.0" gives
    // /pkg/vavarazi-v0.3.0.tar.gz, and the route below is built from the same string. The peer
    // fills in ${base} when it serves the manifest.
    const Json manifest = {{"version", version},
                           {"notes", "<b>x</b>\nline2"},
                           {"pub_date", pub_date},
                           {"platforms",
                            {{"linux-x86_64",
                              {{"url", "${base}/pkg/vavarazi-" + version + ".tar.gz"},
                               {"signature", (by ? *by : signer).sign(package, prehashed)}}}}}};
    // The signature above covers `package`, while the route serves `served` when that is not
    // empty; this is how a test delivers bytes that differ from the signed ones. Base64 carries
    // binary packages unchanged and keeps them out of the ${base} replacement.
    peer.set_script({{"routes",
                      {{{"path", "/latest.json"}, {"body", manifest.dump()}},
                       {{"path", "/pkg/vavarazi-" + version + ".tar.gz"},
                        {"body_base64", crypto::base64_encode(served.empty() ? package : served)}}}}});
  }
  void route(Json r) { peer.set_script({{"routes", {r}}}); }

  // Gives [version, checked_at]. SQL NULL becomes the text 'NULL', so an unset column can be
  // compared like any other value.
  Json pending() {
    return {query_text(app.db(), "SELECT COALESCE(pending_update_version, 'NULL') FROM tenants"),
            query_text(app.db(), "SELECT COALESCE(pending_update_checked_at, 'NULL') FROM tenants")};
  }

  TestApp app;
  PeerServer peer;
  Signer signer{"KEYID-01"};
  std::map<std::string, std::string> settings;
  std::string t;
};

TEST_F(UpdatesTest, UnbuildableUpdaterIsNotConfigured) {
  for (const char* endpoint : {"   ", "http://example.invalid/latest.json", "not a url"}) {
    settings["QEV_UPDATE_ENDPOINT"] = endpoint;
    const auto r = app.invoke("check_for_update");
    ASSERT_TRUE(r.ok) << endpoint << ": " << r.error_text();
    // An endpoint no updater can be built from is a normal answer with configured false, not an
    // error.
    EXPECT_EQ(r.value, (Json{{"configured", false},
                             {"available", false},
                             {"version", ""},
                             {"current_version", "0.2.2"},
                             {"notes", nullptr},
                             {"pub_date", nullptr}}))
        << endpoint;
    EXPECT_TRUE(
        app.invoke("install_update").value["message"].get<std::string>().starts_with("خادم التحديث غير مكون: "));
    EXPECT_EQ(app.invoke("check_pending_update", Json{{"tenantId", t}}).value["available"], false);
  }
  settings["QEV_UPDATE_ENDPOINT"] = "not a url";
  EXPECT_TRUE(app.invoke("install_update")
                  .value["message"]
                  .get<std::string>()
                  .starts_with("خادم التحديث غير مكون: رابط تحديث غير صالح: "));
  // Not even the check time is written here, unlike a check that reaches the feed and finds
  // nothing newer.
  EXPECT_EQ(pending(), (Json{"NULL", "NULL"}));
}

// The feed's RFC 3339 date is shown as "YYYY-MM-DD HH:MM:SS +HH:MM"; a feed whose date is any other
// text is refused as a whole.
TEST_F(UpdatesTest, PublishedDateIsShownInOneFormOrRefused) {
  struct Case {
    const char* feed;
    const char* shown;  // null: the check is refused
  };
  // Accepted: lower-case "t" and "z", a space as separator, second 60, and a fraction, which is
  // cut off (05.5 shows as 05). Refused: month 13, day 00, hour 24, no offset, a point without
  // digits, an offset without its colon, a trailing space, a one-digit month and a digit outside
  // ASCII.
  const Case cases[] = {
      {"2026-01-02T03:04:05Z", "2026-01-02 03:04:05 +00:00"},
      {"2026-01-02t03:04:05.5z", "2026-01-02 03:04:05 +00:00"},
      {"2026-12-31 23:59:60-05:30", "2026-12-31 23:59:60 -05:30"},
      {"2026-13-02T03:04:05Z", nullptr},
      {"2026-01-00T03:04:05Z", nullptr},
      {"2026-01-02T24:04:05Z", nullptr},
      {"2026-01-02T03:04:05", nullptr},
      {"2026-01-02T03:04:05.Z", nullptr},
      {"2026-01-02T03:04:05+0300", nullptr},
      {"2026-01-02T03:04:05Z ", nullptr},
      {"2026-1-02T03:04:05Z", nullptr},
      {"\u0662026-01-02T03:04:05Z", nullptr},  // an Arabic-Indic digit first
  };
  for (const auto& c : cases) {
    // Version, package and signature are good in every case, so the date alone decides the
    // outcome.
    feed("v0.3.0", "new", true, nullptr, "", c.feed);
    const auto r = app.invoke("check_for_update");
    if (c.shown) {
      ASSERT_TRUE(r.ok) << c.feed << ": " << r.error_text();
      EXPECT_EQ(r.value["pub_date"], c.shown) << c.feed;
    } else {
      ASSERT_FALSE(r.ok) << c.feed;
      EXPECT_TRUE(r.error_text().ends_with("\"pub_date\" is not an RFC 3339 time")) << c.feed << ": " << r.error_text();
    }
  }
}

TEST_F(UpdatesTest, CheckAnswersTheFeed) {
  feed("0.2.2", "same");
  EXPECT_EQ(app.invoke("check_for_update").value["available"], false);
  EXPECT_EQ(app.invoke("check_for_update").value["configured"], true);
  // A stale record: the check must clear the version and still stamp the time, which the two lines
  // after it confirm.
  exec_sql(app.db(), "UPDATE tenants SET pending_update_version = '0.1.0'");
  EXPECT_EQ(app.invoke("check_pending_update", Json{{"tenantId", t}}).value["available"], false);
  EXPECT_EQ(pending()[0], "NULL");
  EXPECT_NE(pending()[1], "NULL");

  feed("v0.3.0", "new");
  const Json want = {{"available", true},
                     {"version", "0.3.0"},  // as a version, without the feed's "v"
                     {"current_version", "0.2.2"},
                     {"notes", "<b>x</b>\nline2"},
                     {"pub_date", "2026-01-02 03:04:05 +03:00"}};
  // The two commands give the same fields except "configured", which only check_for_update adds.
  Json with_configured = {{"configured", true}};
  with_configured.update(want);
  EXPECT_EQ(app.invoke("check_for_update").value, with_configured);
  EXPECT_EQ(app.invoke("check_pending_update", Json{{"tenantId", t}}).value, want);
  EXPECT_EQ(pending()[0], "0.3.0");
  const auto alerts = app.invoke("get_system_alerts", Json{{"tenantId", t}, {"branchId", "b"}}).value;
  // The record holds "0.3.0" without the "v", so the title's "v" is added when the alert is built.
  EXPECT_EQ(alerts.back()["title"], "Update Available: v0.3.0");
}

TEST_F(UpdatesTest, VersionsCompareBySemverPrecedence) {
  struct Case {
    const char* version;
    bool available;
  };
  // The running version is 0.2.2. Parts compare as numbers, so 0.2.10 is newer though it sorts
  // lower as text. A pre-release ranks below its own release, so 0.2.2-rc.9 is older, but
  // 0.2.3-rc.1 still beats 0.2.2. Build metadata does not count, so 0.2.2+build is equal and not
  // offered.
  const Case cases[] = {{"0.2.3-rc.1", true},  {"0.2.10", true},       {"0.10.0", true}, {"1.0.0+build.5", true},
                        {"0.2.2-rc.9", false}, {"0.2.2+build", false}, {"0.2.1", false}, {"v0.0.9", false}};
  for (const auto& c : cases) {
    feed(c.version, "pkg");
    const auto r = app.invoke("check_for_update");
    ASSERT_TRUE(r.ok) << c.version << ": " << r.error_text();
    EXPECT_EQ(r.value["available"], c.available) << c.version;
  }
}

TEST_F(UpdatesTest, FailedChecksAreErrorsAndWriteNothing) {
  Signer other{"OTHERKEY"};
  struct Case {
    std::function<void()> arrange;
    std::string error_start;
  };
  const Case cases[] = {
      {[&] {
         route({{"path", "/latest.json"}, {"status", 500}});
       },
       "خادم التحديث أجاب بالحالة 500 Internal Server Error"},
      {[&] {
         route({{"path", "/latest.json"}, {"body", "<html>"}});
       },
       "بيان التحديث غير صالح: "},
      {[&] {
         route({{"path", "/latest.json"}, {"body", R"({"version":"0.2"})"}});
       },
       "بيان التحديث غير صالح: "},
      {[&] { settings["QEV_UPDATE_ENDPOINT"] = "http://127.0.0.1:1/latest.json"; }, "تعذر الوصول إلى خادم التحديث: "},
      {[&] { feed("0.3.0", "pkg", true, &other); }, "توقيع التحديث صادر عن مفتاح غير معتمد"},
  };
  for (const auto& c : cases) {
    // Put back for each case, since one of them points the endpoint at a port other than the
    // peer's.
    settings["QEV_UPDATE_ENDPOINT"] = peer.base_url() + "/latest.json";
    c.arrange();
    const auto r = app.invoke("check_for_update");
    EXPECT_TRUE(r.error_text().starts_with(c.error_start)) << c.error_start << " / " << r.error_text();
    EXPECT_EQ(app.invoke("check_pending_update", Json{{"tenantId", t}}).value["available"], false);
    // The check time stays NULL too: a failed check does not count as a check.
    EXPECT_EQ(pending(), (Json{"NULL", "NULL"}));
  }
}

TEST_F(UpdatesTest, InstallStagesOnlyAVerifiedPackage) {
  const fs::path dir = app.data_dir() / "updates";
  for (const bool prehashed : {true, false}) {
    // The explicit length 17 counts the two leading bytes and the 15 characters after them. The
    // "ED" or "Ed" ending makes the two packages differ, so the second pass fails if the file
    // staged by the first is not replaced.
    const std::string package = std::string("\x1f\x8b package bytes ", 17) + (prehashed ? "ED" : "Ed");
    feed("0.3.0", package, prehashed);
    const auto r = app.invoke("install_update");
    ASSERT_TRUE(r.ok) << r.error_text();
    const fs::path file = dir / "vavarazi-0.3.0.tar.gz";
    // success is false even though the package was verified and stored; the message tells where it
    // lies.
    EXPECT_EQ(r.value,
              (Json{{"success", false},
                    {"message", "التثبيت التلقائي غير مدعوم على هذا النظام. الحزمة المتحقق منها: " + file.string()}}));
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), package);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits; what remains must be owner-only access, for the file here
    // and the directory below.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  // Clears what the loop staged, or the emptiness check below would see the old file.
  fs::remove_all(dir);
  std::string flipped = "signed bytes";
  // Signed and served bytes have the same length and differ in the last letter only, so a size
  // check could not tell them apart.
  feed("0.3.0", flipped, true, nullptr, "signed bytez");
  EXPECT_TRUE(app.invoke("install_update").error_text().starts_with("فشل التحقق من توقيع التحديث: "));
  // A directory may have been created, but no file may remain in it, not even under a temporary
  // name.
  EXPECT_TRUE(!fs::exists(dir) || fs::is_empty(dir));
  feed("0.2.2", "same");
  EXPECT_EQ(app.invoke("install_update").value["message"], "لا يوجد تحديث متاح");
}

}  // namespace
}  // namespace vz::test
