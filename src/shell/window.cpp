#include "shell/window.h"

#include <optional>
#include <utility>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/config.h"
#include "app/data_dir.h"
#include "app/process.h"
#include "core/log.h"
#include "core/text.h"
#include "shell/single_instance.h"

namespace vz::shell {
namespace {

auto logger() { return log::get("window"); }

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  cmd::Answer answer;
};

// Back on the main thread: the page's promise resolves with the envelope text, wrapped around the
// answer's text where it lies.
gboolean deliver_reply(gpointer data) {
  std::unique_ptr<PendingReply> p(static_cast<PendingReply*>(data));
  JSCValue* value = jsc_value_new_string(p->js, p->answer.text.envelope(p->answer.ok).data());
  webkit_script_message_reply_return_value(p->reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(p->reply);
  g_object_unref(p->js);
  return G_SOURCE_REMOVE;
}

void reply_now(WebKitScriptMessageReply* reply, JSCValue* message, const std::string& error) {
  JSCValue* value =
      jsc_value_new_string(jsc_value_get_context(message), envelope_text(cmd::error_answer(error)).c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

// $XDG_CACHE_HOME/com.kav.vavarazi/<tag of the data folder>. A cache left inside the data folder
// by an earlier version is removed: it is only a cache, and it made every copy of the data larger.
// Without a cache folder (no HOME) the cache stays in the data folder as before.
std::filesystem::path web_cache_dir(const std::filesystem::path& data_dir) {
  const std::filesystem::path old = data_dir / "webview" / "cache";
  auto root = app::resolve_cache_dir(app::config());
  if (!root || !data_dir.is_absolute()) return old;  // the setup step then stops for want of a folder
  std::error_code ec;
  if (std::filesystem::exists(old, ec)) {
    std::filesystem::remove_all(old, ec);
    if (ec) logger()->warn("cannot remove the old web cache {}: {}", old.string(), ec.message());
  }
  return *root / data_dir_tag(data_dir);
}

// A receipt roll's page as the page measured it, for the next print only.
struct PaperRequest {
  double width_mm = 0;
  double height_mm = 0;
};

// {"widthMm": 80, "heightMm": 143}: sizes a person could feed to a printer, or nothing.
std::optional<PaperRequest> parse_paper_request(const char* text) {
  const cmd::Json parsed = cmd::Json::parse(text ? text : "", nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  const cmd::Json* w = cmd::find_last(parsed, "widthMm");
  const cmd::Json* h = cmd::find_last(parsed, "heightMm");
  if (!w || !h || !w->is_number() || !h->is_number()) return std::nullopt;
  PaperRequest r{w->get<double>(), h->get<double>()};
  if (!(r.width_mm >= 20 && r.width_mm <= 300 && r.height_mm >= 20 && r.height_mm <= 5000)) return std::nullopt;
  return r;
}

}  // namespace

struct MainWindow::Impl {
  const app::ApplicationContext* context = nullptr;
  CommandQueue* queue = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::optional<PaperRequest> paper;

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const app::AssetEntry* entry = app::resolve_asset(self->context->assets, path ? path : "/");
    auto bytes = entry ? app::decode_asset(self->context->assets, *entry) : fail("not found");
    if (!bytes) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, bytes.error().c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    const auto size = static_cast<gint64>(bytes->size());
    auto* owned = new std::string(std::move(*bytes));
    GBytes* gbytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer s) { delete static_cast<std::string*>(s); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    const std::string mime{app::asset_mime_type(entry->path)};
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    // What the page asked for and what it got: a font refused or served under the wrong type is
    // otherwise silent (WebKit falls back to a system font). The smoke test's fixed page also
    // reports its measurements through a request path.
    logger()->debug("served {} as {} ({})", sanitize_utf8(path ? path : "/"), mime, entry->path);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(gbytes);
  }

  // The page sends JSON text {"name": …, "args": {…}} and gets JSON text back: the envelope.
  static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                    gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!jsc_value_is_string(message)) {
      reply_now(reply, message, "bridge message must be JSON text");
      return TRUE;
    }
    char* raw = jsc_value_to_string(message);
    const cmd::Json parsed = cmd::Json::parse(raw, nullptr, false);
    g_free(raw);
    const cmd::Json* name = parsed.is_object() ? cmd::find_last(parsed, "name") : nullptr;
    if (!name || !name->is_string()) {
      reply_now(reply, message, "bridge message needs a command name");
      return TRUE;
    }
    // A page object cannot repeat a key, so the arguments lose nothing by a round trip.
    const cmd::Json* args = cmd::find_last(parsed, "args");
    std::string args_text = args && !args->is_null() ? cmd::dump(*args) : "{}";
    webkit_script_message_reply_ref(reply);
    auto* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
    self->queue->push(CommandJob{name->get<std::string>(), std::move(args_text), [reply, js](cmd::Answer answer, bool) {
                                   g_idle_add(deliver_reply, new PendingReply{reply, js, std::move(answer)});
                                 }});
    return TRUE;
  }

  // Blob and file downloads ask where to save, starting from the page's suggested name.
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new("حفظ الملف", GTK_WINDOW(self->window), GTK_FILE_CHOOSER_ACTION_SAVE, "_إلغاء",
                                    GTK_RESPONSE_CANCEL, "_حفظ", GTK_RESPONSE_ACCEPT, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (suggested && *suggested) gtk_file_chooser_set_current_name(chooser, suggested);
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      gchar* uri = gtk_file_chooser_get_uri(chooser);
      webkit_download_set_allow_overwrite(download, TRUE);  // the dialog already asked
      webkit_download_set_destination(download, uri);
      g_free(uri);
    } else {
      webkit_download_cancel(download);
    }
    gtk_widget_destroy(dialog);
    return TRUE;
  }

  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
  }

  // The receipt asks for its roll before it prints: GTK's print dialog ignores the page's CSS
  // @page size and would print the slip on A4.
  static gboolean on_paper_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                   gpointer data) {
    auto* self = static_cast<Impl*>(data);
    char* raw = jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr;
    self->paper = parse_paper_request(raw);
    g_free(raw);
    JSCValue* answer = jsc_value_new_boolean(jsc_value_get_context(message), self->paper.has_value());
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
  }

  static void on_print_finished(WebKitPrintOperation*, gpointer) { logger()->info("print finished"); }
  static void on_print_failed(WebKitPrintOperation*, GError* error, gpointer) {
    logger()->warn("printing failed: {}", error ? error->message : "unknown");
  }

  // window.print() of the page or of a hidden frame: WebKit's own print dialog handles both, on the
  // roll the receipt asked for if it did. QEV_PRINT_TO (a PDF path) starts the dialog on the
  // print-to-file printer with that file, so a test can look at the page a printer would get.
  static gboolean on_print(WebKitWebView*, WebKitPrintOperation* op, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const auto paper = std::exchange(self->paper, std::nullopt);
    GtkPrintSettings* settings = gtk_print_settings_new();
    if (paper) {
      GtkPaperSize* size =
          gtk_paper_size_new_custom("vavarazi-receipt", "Receipt", paper->width_mm, paper->height_mm, GTK_UNIT_MM);
      GtkPageSetup* setup = gtk_page_setup_new();
      gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
      gtk_page_setup_set_paper_size(setup, size);
      for (auto set : {gtk_page_setup_set_top_margin, gtk_page_setup_set_bottom_margin, gtk_page_setup_set_left_margin,
                       gtk_page_setup_set_right_margin})
        set(setup, 0, GTK_UNIT_MM);
      webkit_print_operation_set_page_setup(op, setup);
      gtk_print_settings_set_paper_size(settings, size);
      g_object_unref(setup);
      gtk_paper_size_free(size);
    }
    logger()->debug("print requested ({})",
                    paper ? fmt::format("{} x {} mm", paper->width_mm, paper->height_mm) : std::string{"page size"});
    const auto to_file = app::config().get("QEV_PRINT_TO");
    if (to_file && !to_file->empty()) {
      gchar* uri = g_filename_to_uri(to_file->c_str(), nullptr, nullptr);
      gtk_print_settings_set_printer(settings, "Print to File");
      gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
      if (uri) gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
      g_free(uri);
    }
    webkit_print_operation_set_print_settings(op, settings);
    g_object_unref(settings);
    g_signal_connect(op, "finished", G_CALLBACK(on_print_finished), nullptr);
    g_signal_connect(op, "failed", G_CALLBACK(on_print_failed), nullptr);
    // WebKit's own handler runs the dialog for the frame that asked (the public print call would
    // print the whole page instead).
    return FALSE;
  }
};

Result<std::unique_ptr<MainWindow>> MainWindow::create(const app::ApplicationContext& context,
                                                       const std::filesystem::path& data_dir, CommandQueue& queue) {
  const app::WindowConfig* config = context.window(app::kMainWindow);
  if (!config) return fail("no window \"main\" in the application context");
  std::unique_ptr<MainWindow> w(new MainWindow());
  w->impl_ = std::make_unique<Impl>();
  Impl* impl = w->impl_.get();
  impl->context = &context;
  impl->queue = &queue;

  // Browser storage ("qev-auth", "app_lang", receipt preferences) persists in the data folder; the
  // web cache goes to the cache folder, one per data folder.
  const std::string base = (data_dir / "webview").string();
  const std::string cache = web_cache_dir(data_dir).string();
  auto* data_manager =
      WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", base.c_str(),
                                               "base-cache-directory", cache.c_str(), nullptr));
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  if (!web_context) return fail("cannot create the web view context");
  webkit_web_context_register_uri_scheme(web_context, kScheme, Impl::on_scheme_request, impl, nullptr);
  // Secure and CORS-enabled, or module scripts and same-origin fetches of the page fail.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  g_signal_connect(web_context, "download-started", G_CALLBACK(Impl::on_download_started), impl);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::bridge", G_CALLBACK(Impl::on_bridge_message), impl);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler, nullptr))
    return fail("cannot register the page bridge");
  g_signal_connect(content, "script-message-with-reply-received::printPaper", G_CALLBACK(Impl::on_paper_message), impl);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, kPaperHandler, nullptr))
    return fail("cannot register the page's paper request");

  impl->view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(web_context);
  if (!impl->view) return fail("cannot create the web view");
  g_signal_connect(impl->view, "print", G_CALLBACK(Impl::on_print), impl);

  impl->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!impl->window) return fail("cannot create the window");
  GtkWindow* window = GTK_WINDOW(impl->window);
  gtk_widget_set_name(impl->window, config->label.c_str());
  gtk_window_set_title(window, config->title.c_str());
  gtk_window_set_default_size(window, config->width, config->height);
  GdkGeometry hints{};
  hints.min_width = config->min_width;
  hints.min_height = config->min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, config->resizable);
  if (config->centred) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (config->maximised) gtk_window_maximize(window);

  GBytes* icon_bytes = g_bytes_new(context.icon_rgba.data(), context.icon_rgba.size());
  GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(icon_bytes, GDK_COLORSPACE_RGB, TRUE, 8, app::kIconSize, app::kIconSize,
                                              app::kIconSize * 4);
  g_bytes_unref(icon_bytes);
  if (icon) {
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }

  gtk_container_add(GTK_CONTAINER(impl->window), GTK_WIDGET(impl->view));
  // The last window closing ends the process at once: no thread is joined and nothing is flushed
  // beyond what committed transactions already wrote.
  g_signal_connect(impl->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { app::finish("window closed"); }),
                   nullptr);
  gtk_widget_show_all(impl->window);
  return w;
}

MainWindow::~MainWindow() = default;

void MainWindow::load() {
  // QEV_START_PATH opens another embedded page first (the smoke test's fixed font page).
  const auto path = app::config().get("QEV_START_PATH");
  const std::string uri = path && path->starts_with('/') ? std::string{"vavarazi://app"} + *path : kStartUri;
  webkit_web_view_load_uri(impl_->view, uri.c_str());
}

void MainWindow::present() {
  GtkWindow* window = GTK_WINDOW(impl_->window);
  gtk_widget_show(impl_->window);
  gtk_window_deiconify(window);
  gtk_window_present(window);
}

}  // namespace vz::shell
