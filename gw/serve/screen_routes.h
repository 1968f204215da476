// The four routes of the web screen on the local server: the start page, the
// main screen of one folder, the check of a typed folder and the machine's
// folder dialog. route_request (gw/serve/http_server.cc) calls them once
// the request is read, its language set and its token checked:
//
//   POST /folder                        folder_check_route
//   POST /pick                          pick_route
//   GET  /start, or GET / in start mode
//        without a `path` parameter     start_page_route
//   GET  /  (the folder fixed)          main_screen_route
//
// They are where the screen meets the recent-folders file and, for a server
// that chooses its folder per request, the folders chosen on its screen.
#pragma once

#include <filesystem>
#include <string_view>

#include "gw/serve/http_server.h"

namespace gw::serve {

/// GET /start (or / in start mode without a folder): the start page with the
/// recent folders that may still be chosen. The folders it lists become
/// chosen ones.
HttpReply start_page_route(const ServeSettings& settings, std::string_view token);

/// GET / for the folder of the request: the main screen; the folder is
/// remembered first (its canonical path), also when the page cannot be built (500).
HttpReply main_screen_route(const ServeSettings& settings, const std::filesystem::path& folder);

/// POST /folder: the check of the folder the body names ({"path": ...} or the
/// bare text). A good folder that holds a project (or nothing) and is not off
/// limits becomes a chosen one; it enters the recent list only when opened.
HttpReply folder_check_route(const ServeSettings& settings, std::string_view body);

/// POST /pick: the folder the person chooses with the settings' picker; a
/// folder that is not off limits becomes a chosen one, another is answered
/// with the refusal's text as "error".
HttpReply pick_route(const ServeSettings& settings);

/// Whether a server that chooses its folder per request may work on `folder`:
/// its own folder, or one chosen on its screen during its life.
bool serves_folder(const ServeSettings& settings, const std::filesystem::path& folder);

}  // namespace gw::serve
