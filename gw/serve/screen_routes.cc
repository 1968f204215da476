#include "gw/serve/screen_routes.h"

namespace gw::serve {

// The screen pages, the folder tools and the recent folders come with the web
// screen; until then these places do not exist.

HttpReply start_page_route(const ServeSettings&, std::string_view) { return error_reply(404, "serve.not-found"); }

HttpReply main_screen_route(const ServeSettings&, const std::filesystem::path&) {
  return error_reply(404, "serve.not-found");
}

HttpReply folder_check_route(const ServeSettings&, std::string_view) { return error_reply(404, "serve.not-found"); }

HttpReply pick_route(const ServeSettings& settings) {
  if (!settings.picker) return error_reply(404, "serve.no-picker");
  return error_reply(404, "serve.not-found");
}

}  // namespace gw::serve
