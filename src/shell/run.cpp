#include "shell/run.h"

#include <cstdio>
#include <iostream>
#include <memory>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "app/config.h"
#include "app/context.h"
#include "app/data_dir.h"
#include "app/process.h"
#include "app/setup.h"
#include "build_settings.h"
#include "core/log.h"
#include "frame/dispatcher.h"
#include "shell/command_queue.h"
#include "shell/http_bridge.h"
#include "shell/single_instance.h"
#include "shell/window.h"

namespace vz::shell {
namespace {

// Everything here lives until the process ends with _exit: nothing is ever destroyed, so no
// static destructor can race a detached thread.
struct Shell {
  app::LaunchOptions options;
  std::unique_ptr<app::ApplicationContext> context;
  CommandQueue queue;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<HttpBridge> http;
  std::string token;
  bool fixed_token = false;
  std::uint16_t port = 0;
  TaskRuntime* tasks = nullptr;
};

// Another launch handed over: bring the window forward. Its arguments are not used.
void on_second_instance(Shell& shell, std::vector<std::string>, std::string) {
  if (shell.window) shell.window->present();
}

std::shared_ptr<const cmd::Dispatcher> make_dispatcher(cmd::Registry registry, const app::StateRegistry& states,
                                                       TaskRuntime& tasks) {
  cmd::State state{*states.get<Database>(), *states.get<CloudSyncRuntime>(), *states.get<AuthSessionState>(),
                   *states.get<AppHandle>()};
  return std::make_shared<const cmd::Dispatcher>(std::move(registry), std::move(state), tasks);
}

// The log file under the state folder. Without one the program still runs (stderr stays the
// start-up failures' own: the reason goes to the log, which reaches stderr with QEV_LOG).
void open_log_file() {
  auto dir = app::resolve_log_dir(app::config());
  Result<void> opened = dir ? app::create_data_dir(*dir) : Result<void>{fail(dir.error())};
  if (opened) opened = log::enable_file_logging(*dir / "vavarazi.log");
  if (!opened) log::get("app")->warn("no log file: {}", opened.error());
}

// Binds the loopback bridge before the setup step, so a port already taken ends the start before
// the data folder or the database is touched. Calls that arrive early wait for the command queue.
void start_bridge(Shell& shell) {
  auto& cfg = app::config();
  const auto fixed = cfg.get("QEV_BRIDGE_TOKEN");
  shell.fixed_token = fixed && !fixed->empty();
  shell.token = shell.fixed_token ? *fixed : new_bridge_token();
  shell.http = std::make_unique<HttpBridge>(shell.context->assets, shell.queue, shell.token);
  auto port = shell.http->start(*shell.options.serve_port);
  if (!port)
    app::stop(kShellFailed, port.error(), shell.http->port_in_use() ? app::kExitPortInUse : app::kExitStartFailed);
  shell.port = *port;
}

void serve(Shell& shell) {
  std::string line = "serving http://127.0.0.1:" + std::to_string(shell.port) + "/";
  if (!shell.fixed_token) line += "?token=" + shell.token;
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
  g_unix_signal_add(
      SIGINT, +[](gpointer) -> gboolean { app::finish("SIGINT"); }, nullptr);
  g_unix_signal_add(
      SIGTERM, +[](gpointer) -> gboolean { app::finish("SIGTERM"); }, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
}

}  // namespace

void run(int argc, char** argv, char** envp, app::AssetTable assets) {
  // Before any thread: the environment is read here once and never again.
  app::config().snapshot(envp);
  auto* shell = new Shell();
  auto options = app::parse_launch_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "%s\n%s\nvavarazi --help lists the options\n", options.error().c_str(),
                 std::string{app::kUsage}.c_str());
    app::exit_now(app::kExitUsage);
  }
  shell->options = std::move(*options);
  if (shell->options.help) {
    std::fputs(app::help_text(build::kVersion).c_str(), stdout);
    app::exit_now(app::kExitOk);
  }
  if (shell->options.version) {
    std::printf("vavarazi %s\n", std::string{build::kVersion}.c_str());
    app::exit_now(app::kExitOk);
  }
  if (auto level = app::config().get("QEV_LOG")) log::enable_stderr_logging(*level);
  open_log_file();
  auto registry = cmd::build_registry();
  if (!registry) app::stop(kShellFailed, registry.error());

  auto context = app::application_context_on_startup_thread(assets);
  if (!context) app::stop_with(context.error());
  shell->context = std::make_unique<app::ApplicationContext>(std::move(*context));

  // A second launch hands over and ends here, before any folder or database is touched. Without a
  // resolvable data folder there is nothing to share: the setup step reports it.
  const auto data_dir = app::resolve_data_dir(shell->options, app::config());
  if (data_dir) {
    const auto role = claim_single_instance(*data_dir, app::config(), shell->options.argv,
                                            [shell](std::vector<std::string> args, std::string cwd) {
                                              on_second_instance(*shell, std::move(args), std::move(cwd));
                                            });
    if (role == InstanceRole::kHandedOver) {
      log::get("app")->info("handed over to the copy already running on {}", data_dir->string());
      app::exit_now(app::kExitOk);
    }
  }

  const bool window_mode = !shell->options.serve_port;
  if (window_mode) {
    // The application id: the Wayland app id and both halves of the X11 WM_CLASS, which docks and
    // task bars match against the installed com.kav.vavarazi.desktop to show its name and icon.
    const std::string id{app::kAppIdentifier};
    g_set_prgname(id.c_str());
    gdk_set_program_class(id.c_str());
    if (!gtk_init_check(nullptr, nullptr)) app::stop(kShellFailed, "cannot open the display");
    auto window = MainWindow::create(*shell->context, data_dir.value_or(""), shell->queue);
    if (!window) app::stop(kShellFailed, window.error());
    shell->window = std::move(*window);
  } else {
    start_bridge(*shell);
  }

  app::StateRegistry states;
  app::setup_app(shell->options, states);
  shell->tasks = new TaskRuntime(2);
  // Commands flow only from here on: the setup step has returned.
  shell->queue.start(make_dispatcher(std::move(*registry), states, *shell->tasks));

  log::get("app")->info("vavarazi {} started: {}, data folder {}", build::kVersion,
                        window_mode ? std::string{"window"} : "serving 127.0.0.1:" + std::to_string(shell->port),
                        data_dir.value_or("").string());
  if (!window_mode) serve(*shell);
  shell->window->load();
  gtk_main();
  app::finish("the event loop ended");
}

}  // namespace vz::shell
