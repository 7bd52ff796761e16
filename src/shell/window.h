// The desktop window "main": a GTK 3 window holding a WebKitGTK view that shows the embedded
// interface from the vavarazi:// scheme and carries the page's commands to the command queue.
#pragma once
#include <filesystem>
#include <memory>

#include "app/context.h"
#include "core/result.h"
#include "shell/command_queue.h"

namespace vz::shell {

inline constexpr const char* kScheme = "vavarazi";
inline constexpr const char* kStartUri = "vavarazi://app/";
inline constexpr const char* kBridgeHandler = "bridge";
// The receipt's roll size ({"widthMm", "heightMm"} JSON text) for the print that follows.
inline constexpr const char* kPaperHandler = "printPaper";

class MainWindow {
 public:
  // Builds the window and its web view (GTK must be initialised). The page is not loaded yet.
  // Error: what the web view or window could not do.
  static Result<std::unique_ptr<MainWindow>> create(const app::ApplicationContext& context,
                                                    const std::filesystem::path& data_dir, CommandQueue& queue);
  ~MainWindow();
  // Starts loading the interface (after the setup step).
  void load();
  // Shows, restores from minimised and focuses the window; failures are ignored.
  void present();

 private:
  MainWindow() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vz::shell
