// The machine's own folder dialog, for the start page's Browse button.
#pragma once

#include <functional>

#include "gw/serve/http_server.h"

namespace gw::serve {

/// Opens the folder dialog ("zenity", found through PATH and started without
/// a shell) and waits for it: the folder it printed, Cancelled when it
/// printed nothing (closed, or no window could be opened), Unavailable when
/// it could not be started. Its exit status and standard error are not read.
PickOutcome pick_folder();

/// The picker of a server: each call runs `pick` on a thread of its own
/// named "gantrywell-pick" and waits for it; Unavailable when that thread
/// cannot be started or the pick fails.
std::function<PickOutcome()> threaded_picker(std::function<PickOutcome()> pick = pick_folder);

}  // namespace gw::serve
