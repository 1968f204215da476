// App, serve and mcp: the local screen and the two servers.
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "gw/cli/handlers.h"
#include "gw/core/paths.h"
#include "gw/core/process.h"
#include "gw/core/white_space.h"
#include "gw/serve/chosen_folders.h"
#include "gw/serve/folder_picker.h"
#include "gw/serve/http_server.h"
#include "gw/serve/mcp.h"
#include "gw/serve/recent_folders.h"

namespace gw::cli {
namespace {

// What the server thread of `app` owns for the rest of the process.
struct ScreenServer {
  core::Fd listener;
  serve::ServeSettings settings;
  std::string token;
};

void* serve_screen(void* p) {
  // The name a thread can carry is 15 bytes long: "gantrywell-serve" loses its last letter.
  ::pthread_setname_np(::pthread_self(), "gantrywell-serv");
  auto* server = static_cast<ScreenServer*>(p);
  serve::accept_loop(server->listener, server->settings, server->token);
}

// Operations run on the server thread, so it gets the stack of the command's own thread.
core::Result<void> start_server_thread(std::unique_ptr<ScreenServer> server) {
  pthread_attr_t attr;
  if (int rc = ::pthread_attr_init(&attr); rc != 0) return std::unexpected(core::CoreError::io(rc));
  ::pthread_attr_setstacksize(&attr, 8u << 20);
  ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int rc = ::pthread_create(&thread, &attr, serve_screen, server.get());
  ::pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected(core::CoreError::io(rc));
  server.release();  // serves until the process ends
  return {};
}

void catalogue_line(Output& o, std::string_view key) { o.line(i18n::lookup_message(key)); }

// Whether a browser could be shown: DISPLAY or WAYLAND_DISPLAY set, UTF-8 and not blank.
bool has_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && core::is_utf8(value) && !core::is_blank(value)) return true;
  }
  return false;
}

}  // namespace

core::Result<uint8_t> handle(const cmd::App& command, Output& o) {
  auto server = std::make_unique<ScreenServer>();
  serve::ServeSettings& settings = server->settings;
  settings.path = command.path;
  settings.host = "127.0.0.1";
  settings.port = 0;
  settings.allow_writes = true;
  settings.start = command.start;
  settings.recent_file = serve::recent_folders_file();
  settings.picker = serve::threaded_picker();
  settings.chosen = std::make_shared<serve::ChosenFolders>();
  server->token = serve::make_token();

  auto listener = serve::bind_listener(settings.host, settings.port);
  if (!listener) return std::unexpected(std::move(listener.error()));
  server->listener = std::move(*listener);
  auto bound = serve::local_address(server->listener.fd);
  if (!bound) return std::unexpected(std::move(bound.error()));
  std::string address = fmt::format("http://{}/{}?token={}", bound->text, command.start ? "start" : "",
                                    server->token);
  if (auto started = start_server_thread(std::move(server)); !started) {
    return std::unexpected(std::move(started.error()));
  }

  if (has_display()) {
    catalogue_line(o, "cli.opened");
    o.line("  " + address);
    o.out.flush();
    if (!core::start_program("xdg-open", {address})) catalogue_line(o, "cli.open-failed");
  } else {
    const std::string folder = core::path_to_string(command.path);
    catalogue_line(o, "cli.no-screen");
    o.blank();
    catalogue_line(o, "cli.no-screen-url");
    o.line("  " + address);
    o.blank();
    catalogue_line(o, "cli.no-screen-file");
    o.line(fmt::format("  gantrywell report {} --out gantrywell.html", folder));
    o.blank();
    catalogue_line(o, "cli.no-screen-remote");
    o.line(fmt::format("  gantrywell serve {} --host 0.0.0.0", folder));
    catalogue_line(o, "cli.no-screen-remote-note");
    o.blank();
  }
  catalogue_line(o, "cli.stop-hint");
  o.out.flush();
  // The screen is open until the process is interrupted.
  for (;;) ::pause();
}

// Serves on this thread until the process is stopped; returns only when the
// server could not start.
core::Result<uint8_t> handle(const cmd::Serve& command, Output& o) {
  serve::ServeSettings settings = serve::default_serve_settings();
  settings.path = command.path;
  settings.host = command.host;
  settings.port = command.port;
  settings.token = command.token;
  settings.allow_writes = command.allow_writes;
  o.out.flush();
  auto served = serve::serve_http(settings);
  if (!served) return std::unexpected(std::move(served.error()));
  return 0;
}

// Standard output belongs to the server from here on: nothing but its replies.
core::Result<uint8_t> handle(const cmd::Mcp& command, Output& o) {
  o.out.flush();
  auto served = serve::mcp_serve(command.path);
  if (!served) return std::unexpected(std::move(served.error()));
  return 0;
}

}  // namespace gw::cli
