/*
 * Builds the application's fixed description: version, main window, updater settings,
 * capabilities, a drawn icon and the embedded assets. application_context_on_startup_thread does
 * this on a thread with a larger stack, passing a job in and reading the result out after the
 * join. The join is the only synchronisation, so the job must not be read before it. Version
 * parsing and window lookup stand on their own and can be used without that thread.
 */
#include "app/context.h"

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "build_settings.h"

namespace vz::app {
namespace {

Result<std::uint64_t> version_number(std::string_view part) {
  // "0" is accepted but "01" is not, as semantic versioning allows no leading zeros. An empty
  // part, as in "1..3", is refused here too.
  if (part.empty() || (part.size() > 1 && part[0] == '0')) return fail("bad version number");
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
  if (ec != std::errc{} || end != part.data() + part.size()) return fail("bad version number");
  return v;
}

bool ident_chars(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.')) return false;
  // Dots separate identifiers, and none may be empty: "rc.1" passes, while ".rc", "rc." and
  // "rc..1" do not.
  return !s.starts_with('.') && !s.ends_with('.') && s.find("..") == std::string_view::npos;
}

// The product logo drawn at icon size: a navy rounded square holding a teal cross, the same
// geometry as the interface's 512 x 512 drawing, 4 x 4 samples per pixel for smooth edges.
void draw_icon(std::array<std::uint8_t, kIconSize * kIconSize * 4>& out) {
  constexpr double kScale = 512.0 / kIconSize;
  auto in_rounded_square = [](double x, double y) {
    constexpr double r = 112, lo = 0, hi = 512;
    // (cx, cy) is the nearest point of the inner square from 112 to 400, and the sample must lie
    // within 112 of it. The corner (0, 0) is measured from (112, 112): 25,088 exceeds 12,544, so
    // it is outside. The edge point (0, 256) gives exactly 12,544 and is inside.
    const double cx = std::clamp(x, lo + r, hi - r), cy = std::clamp(y, lo + r, hi - r);
    return x >= lo && x <= hi && y >= lo && y <= hi && (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
  };
  auto in_cross = [](double x, double y) {
    auto in_bar = [](double x0, double y0, double x1, double y1, double x, double y) {
      return x >= x0 && x <= x1 && y >= y0 && y <= y1;
    };
    return in_bar(200, 96, 312, 416, x, y) || in_bar(96, 200, 416, 312, x, y);
  };
  for (int py = 0; py < kIconSize; ++py)
    for (int px = 0; px < kIconSize; ++px) {
      int navy = 0, teal = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          // Samples sit at the centres of a 4 x 4 grid, at 0.125, 0.375, 0.625 and 0.875 of the
          // pixel, and are then scaled to the 512-unit drawing.
          const double x = (px + (sx + 0.5) / 4) * kScale, y = (py + (sy + 0.5) / 4) * kScale;
          if (!in_rounded_square(x, y)) continue;
          (in_cross(x, y) ? teal : navy)++;
        }
      const int covered = navy + teal;
      std::uint8_t* p = &out[(py * kIconSize + px) * 4];
      // A pixel with no covered sample is written as fully transparent; going on would divide by
      // zero.
      if (covered == 0) {
        std::memset(p, 0, 4);
        continue;
      }
      // #001f49 and #0fa3a6 mixed by coverage; alpha is the covered share.
      p[0] = static_cast<std::uint8_t>((0x00 * navy + 0x0f * teal) / covered);
      // Dividing by the covered samples rather than 16 keeps edge colours from darkening, since
      // alpha carries the coverage separately. Eight navy and eight teal samples give (31*8 +
      // 163*8) / 16 = 97.
      p[1] = static_cast<std::uint8_t>((0x1f * navy + 0xa3 * teal) / covered);
      p[2] = static_cast<std::uint8_t>((0x49 * navy + 0xa6 * teal) / covered);
      // Eight covered samples of 16 give 127, and all 16 give 255.
      p[3] = static_cast<std::uint8_t>(255 * covered / 16);
    }
}

struct StartupJob {
  AssetTable assets;
  std::optional<ApplicationContext> result;
};

void* context_thread(void* arg) {
  auto* job = static_cast<StartupJob*>(arg);
  // An exception leaving a thread function would end the process, so every one is turned into an
  // empty result.
  try {
    job->result = build_application_context(job->assets);
  } catch (...) {
    job->result.reset();  // reported by the waiting thread
  }
  return nullptr;
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  // Build metadata is cut off first because it may contain dashes: "1.2.3+a-b" has build "a-b" and
  // no pre-release. The pre-release then starts at the first dash, so "1.2.3-rc-1" gives "rc-1".
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string{core.substr(plus + 1)};
    if (!ident_chars(v.build)) return fail("bad build metadata");
    core = core.substr(0, plus);
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string{core.substr(dash + 1)};
    if (!ident_chars(v.pre_release)) return fail("bad pre-release");
    core = core.substr(0, dash);
  }
  const auto d1 = core.find('.');
  const auto d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  if (d2 == std::string_view::npos || core.find('.', d2 + 1) != std::string_view::npos)
    return fail("a version has three numbers");
  v.major = TRY(version_number(core.substr(0, d1)));
  v.minor = TRY(version_number(core.substr(d1 + 1, d2 - d1 - 1)));
  v.patch = TRY(version_number(core.substr(d2 + 1)));
  return v;
}

const WindowConfig* ApplicationContext::window(std::string_view label) const {
  // The result points into the windows vector, so it is valid only while the context lives and
  // that vector is unchanged.
  for (const auto& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

ApplicationContext build_application_context(AssetTable assets) {
  ApplicationContext c;
  c.product_name = "KAV Vavarazi";
  auto version = parse_semver("0.2.2");
  if (!version) throw std::runtime_error(version.error());  // fixed text: cannot happen
  c.version = *version;
  c.identifier = std::string{kAppIdentifier};
  c.description = "KAV Vavarazi Management System";
  c.authors = "you";
  c.short_name = "app";
  c.windows.push_back(WindowConfig{.label = std::string{kMainWindow},
                                   .page = "index.html",
                                   .title = "KAV Vavarazi",
                                   .width = 1280,
                                   .height = 768,
                                   .min_width = 1024,
                                   .min_height = 600,
                                   .centred = true,
                                   .maximised = true});
  c.updater.active = true;
  // With no endpoint built in, the list stays empty although the updater is still marked active.
  if (!build::kUpdateEndpoint.empty()) c.updater.endpoints.emplace_back(build::kUpdateEndpoint);
  c.updater.pubkey = std::string{build::kUpdatePubkey};
  c.capabilities.push_back(
      Capability{.identifier = "default",
                 .windows = {std::string{kMainWindow}},
                 .permissions = {"core:path:default", "core:event:default", "core:window:default",
                                 "core:webview:default", "core:app:default", "core:image:default",
                                 "core:resources:default", "core:menu:default", "core:tray:default"}});
  draw_icon(c.icon_rgba);
  // Copies only the span and the pointer, so the table's entries and bytes must outlive the
  // context.
  c.assets = assets;
  return c;
}

Result<ApplicationContext> application_context_on_startup_thread(AssetTable assets) {
  // std::thread cannot choose its stack size, so this one thread is a plain pthread.
  constexpr std::size_t kStack = 8 * 1024 * 1024;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The pthread calls return their error code instead of setting errno, so rc carries the first
  // failure down to the message, and no thread is started if the stack size was refused.
  int rc = pthread_attr_setstacksize(&attr, kStack);
  auto job = std::make_unique<StartupJob>();
  job->assets = assets;
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, context_thread, job.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail("unable to create thread with 8MiB stack: " + std::string{std::strerror(rc)});
  pthread_setname_np(thread, "app-context");
  // The thread uses the job through a raw pointer, so it must finish before the job is freed or
  // its result is read.
  pthread_join(thread, nullptr);
  if (!job->result) return fail(std::string{kContextFailed});
  // The explicit move is needed because the value sits inside the job and is not a local that
  // would be moved by itself.
  return std::move(*job->result);
}

}  // namespace vz::app
