// The four routes of the web screen on the local server: the start page, the
// main screen of one folder, the check of a typed folder and the machine's
// folder dialog. handle_connection (gw/serve/http_server.cc) calls them once
// the request is read, its language set and its token checked:
//
//   POST /folder                        folder_check_route
//   POST /pick                          pick_route
//   GET  /start, or GET / in start mode
//        without a `path` parameter     start_page_route
//   GET  /  (the folder fixed)          main_screen_route
//
// Until the screen pages are built the first three and the main screen answer
// 404 "No such place"; the picker route already answers a server that has no
// picker (every `serve`) with 404 `serve.no-picker`.
#pragma once

#include <filesystem>
#include <string_view>

#include "gw/serve/http_server.h"

namespace gw::serve {

/// GET /start (or / in start mode without a folder): the start page with the recent folders.
HttpReply start_page_route(const ServeSettings& settings, std::string_view token);

/// GET / for the folder of the request: the main screen; the folder is remembered.
HttpReply main_screen_route(const ServeSettings& settings, const std::filesystem::path& folder);

/// POST /folder: the check of the folder the body names.
HttpReply folder_check_route(const ServeSettings& settings, std::string_view body);

/// POST /pick: the folder the person chooses with the settings' picker.
HttpReply pick_route(const ServeSettings& settings);

}  // namespace gw::serve
