// The local HTTP/1.1 server: programs and the web screen reach one project's
// operations over it, guarded by an access token, and agent runs post their
// OpenTelemetry trace exports to it.
//
// One request per connection: the request is read (gw/serve/http_request.h)
// while other connections are read beside it (gw/serve/waiting_room.h); once
// complete, its language is settled, the token checked and the route
// answered, one request at a time, and the connection closed after the reply. The four routes of
// the web screen are hooks of their own (gw/serve/screen_routes.h).
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gw/core/envelope.h"
#include "gw/core/error.h"
#include "gw/core/fd.h"
#include "gw/serve/chosen_folders.h"
#include "gw/serve/http_request.h"
#include "gw/serve/mcp.h"
#include "gw/serve/waiting_room.h"

namespace gw::serve {

/// What the folder picker came back with.
struct PickOutcome {
  enum class Kind { Chosen, Cancelled, Unavailable };
  Kind kind = Kind::Unavailable;
  std::filesystem::path path;  // the chosen folder, for Chosen only
};

/// The local server's settings, owned by its starter and only read by the loop.
struct ServeSettings {
  std::filesystem::path path = ".";  // the project every operation works on, unless a request chooses another
  std::string host = "127.0.0.1";    // host name or address literal to listen on
  uint16_t port = 0;                 // 0 lets the system choose a free one
  std::string token;                 // empty: made at start
  bool allow_writes = false;         // operations that write may run through /api
  bool start = false;                // the folder is chosen per request; "/" without one shows the start page
  std::optional<std::filesystem::path> recent_file;  // the recent-folders file
  std::function<PickOutcome()> picker;               // the folder picker of POST /pick; empty when absent
  std::shared_ptr<ChosenFolders> chosen;             // with `start`: the folders chosen on the screen
};

ServeSettings default_serve_settings();

/// A fresh access token: 96 bits from the system's random source as 24
/// lowercase hexadecimal digits.
std::string make_token();

/// A listening TCP socket on (host, port): the first resolved address that
/// takes a close-on-exec socket, SO_REUSEADDR, bind and listen (backlog 128);
/// else the error of the last one tried.
core::Result<core::Fd> bind_listener(const std::string& host, uint16_t port);

/// The address a socket is bound to, and its text: "a.b.c.d:port" or "[v6]:port".
struct BoundAddress {
  sockaddr_storage address{};
  std::string text;
  uint16_t port = 0;
  bool loopback = false;  // 127.x.x.x or ::1
};
core::Result<BoundAddress> local_address(int fd);

/// The banner lines of a started server, each ended by "\n".
std::string serve_banner(const ServeSettings& settings, const BoundAddress& bound, std::string_view token);

/// The `serve` entry: token, listener, banner on standard output, then the
/// accept loop on this thread. Returns only the error of a failed start.
core::Result<void> serve_http(const ServeSettings& settings);

/// Serves connections for ever: their requests are read side by side and
/// answered one at a time (gw/serve/waiting_room.h). Failures are printed on
/// standard error and the loop goes on.
[[noreturn]] void accept_loop(const core::Fd& listener, const ServeSettings& settings, std::string_view token);

/// One reply: status, content type and body.
struct HttpReply {
  uint16_t status = 200;
  std::string_view content_type;
  std::string body;
};

inline constexpr std::string_view kJsonType = "application/json; charset=utf-8";
inline constexpr std::string_view kHtmlType = "text/html; charset=utf-8";
inline constexpr std::string_view kIconType = "image/x-icon";

/// {"error": text, "ok": false}, compact.
std::string error_body(std::string_view text);
/// A JSON reply of `status` with the error body of a catalogue key in the
/// current language, its slots filled.
HttpReply error_reply(uint16_t status, std::string_view key, const i18n::Slots& slots = {});
/// The envelope's compact text ("{}" should writing it fail).
std::string envelope_json(const core::Envelope& envelope);
std::string empty_json_object();

/// The standard reason phrase of a status ("" for one this server never sends).
std::string_view reason_phrase(uint16_t status);
/// The head of a reply: status line and the fixed header lines, ended by the blank line.
std::string reply_head(const HttpReply& reply);

/// Takes in one trace export for a project folder with its Content-Encoding.
using TraceIntake = std::function<core::Envelope(const std::filesystem::path& root, std::string_view body,
                                                 std::string_view encoding)>;

/// What the routes run: the engine's operations and the ledger's trace intake
/// unless a test or fuzz target stands in for them.
struct Backends {
  OpRunner run_op;
  TraceIntake take_traces;
  static Backends engine();
};

/// The reply a request gets whatever its body holds: the health check, the
/// icon, and the refusals of what was read, of a foreign Host or Origin and of
/// a missing token. None when the route needs the rest of the request.
std::optional<HttpReply> head_reply(const HttpRequest& request, std::string_view token, const BoundAddress& place);

/// The reply to a request that was read whole (or refused while reading), in
/// the calling thread's language. `place` is where the server listens: a
/// loopback server answers only requests addressed to itself there.
HttpReply route_request(const HttpRequest& request, const ServeSettings& settings, std::string_view token,
                        const BoundAddress& place, const Backends& backends);

/// The whole reply to a request that was read (head and body), in the
/// request's language.
std::string reply_bytes(const HttpRequest& request, const ServeSettings& settings, std::string_view token,
                        const BoundAddress& place, const Backends& backends);

/// The server's waiting room on `listener`: each request answered by the
/// routes in its own language, one its head already refuses answered without
/// its body, failures handed to `report`. The settings, the token's text,
/// `place` and `backends` must outlive the room.
std::unique_ptr<WaitingRoom> server_room(const core::Fd& listener, const ServeSettings& settings,
                                         std::string_view token, const BoundAddress& place, const Backends& backends,
                                         WaitingRoom::Report report, const HttpLimits& limits = {},
                                         RoomLimits room = {});

}  // namespace gw::serve
