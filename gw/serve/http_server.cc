/*
 * Listens on one TCP address and turns each complete HTTP request into one reply. serve_http
 * settles the token, binds the listener, prints the banner and enters accept_loop, which never
 * returns. The WaitingRoom built by server_room calls back twice: head_reply judges a request by
 * its head alone, and reply_bytes answers it through route_request. Since route_request begins
 * with head_reply again, a request refused early and one read whole get the same refusal.
 * Settings, token, bound address and backends are only read here, and the callbacks hold them by
 * reference or view, so they have to stay alive as long as the room.
 */
#include "gw/serve/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "gw/core/json.h"
#include "gw/core/paths.h"
#include "gw/core/text_case.h"
#include "gw/engine/ops/op_decode.h"
#include "gw/i18n/catalog.h"
#include "gw/i18n/error_text.h"
#include "gw/ledger/collect.h"
#include "gw/serve/page_text.h"
#include "gw/serve/screen_routes.h"
#include "gw/serve/tools.h"

namespace gw::serve {

namespace {

using nlohmann::json;

/// Fills `out` from the system's random source; false when it cannot.
bool random_bytes(unsigned char* out, size_t size) {
  // `got` counts the bytes filled so far, since either source may hand over fewer than asked for;
  // each loop goes on from out + got.
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::getrandom(out + got, size - got, 0);
    // A signal only interrupts the call, so it is tried again. Another error, such as ENOSYS on an
    // old kernel, leaves the loop with `got` short and leads to the device below.
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    got += static_cast<size_t>(n);
  }
  if (got == size) return true;
  // Kernels without getrandom: the same source through its device.
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The device fills the buffer from its start, whatever getrandom had already put there.
  got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, out + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    // Zero means end of file; without this stop the loop would spin for ever on a source that
    // gives nothing more.
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  return got == size;
}

// Writes the address as text and sets `port` and `loopback` on the way. Anything but AF_INET is
// read as IPv6, so the caller must have ruled out other families, as local_address does.
std::string address_text(const sockaddr_storage& address, uint16_t& port, bool& loopback) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
    loopback = (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
    return fmt::format("{}:{}", text, port);
  }
  const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
  ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
  port = ntohs(v6.sin6_port);
  loopback = IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
  // The brackets keep the colons of the address apart from the one before the port, as in
  // "[::1]:8080", which is also the form a URL needs.
  return fmt::format("[{}]:{}", text, port);
}

/// The socket addresses (host, port) names: a literal as it is, anything
/// else through the system's resolver.
core::Result<std::vector<sockaddr_storage>> resolve(const std::string& host, uint16_t port) {
  if (host.find('\0') != std::string::npos) {
    return std::unexpected(core::CoreError::io_message("host name contains a NUL byte"));
  }
  std::vector<sockaddr_storage> out;
  sockaddr_storage one{};
  // Both references look at the same storage, so only one family can be filled in at a time.
  auto& v4 = reinterpret_cast<sockaddr_in&>(one);
  auto& v6 = reinterpret_cast<sockaddr_in6&>(one);
  if (::inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    out.push_back(one);
    return out;
  }
  // Clears whatever the IPv4 attempt left in the shared storage before it is used as an IPv6
  // address.
  one = {};
  if (::inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    out.push_back(one);
    return out;
  }
  addrinfo hints{};
  // With no socket type given, getaddrinfo may list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_family = AF_UNSPEC;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0) {
    // EAI_SYSTEM means that the real cause is in errno; other codes have their own text from
    // gai_strerror.
    if (rc == EAI_SYSTEM) return std::unexpected(core::CoreError::io(errno));
    return std::unexpected(core::CoreError::io_message(
        fmt::format("failed to look up address information: {}", ::gai_strerror(rc))));
  }
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    // The copy and the port below know only these two layouts.
    if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
    sockaddr_storage s{};
    std::memcpy(&s, a->ai_addr, a->ai_addrlen);
    // The lookup was made without a service name, so the port has to be filled in here, in network
    // byte order.
    if (a->ai_family == AF_INET) reinterpret_cast<sockaddr_in&>(s).sin_port = htons(port);
    else reinterpret_cast<sockaddr_in6&>(s).sin6_port = htons(port);
    out.push_back(s);
  }
  ::freeaddrinfo(found);
  if (out.empty()) return std::unexpected(core::CoreError::io_message("could not resolve to any addresses"));
  return out;
}

// Joins the newline to the text first, so that the line goes out in one write, and flushes so that
// it shows at once even when the stream is buffered.
void print_line(std::FILE* stream, const std::string& text) {
  std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

// Prints a failure under a catalogue key whose text has an "error" slot. accept_loop also hands
// this function to the room as its report callback.
void report(std::string_view key, const core::CoreError& error) {
  print_line(stderr, i18n::message(key, {{"error", i18n::describe_core_error(error)}}));
}

/// The forms of the server's own address a browser may send as Host (on
/// port 80 it leaves the port out).
bool own_host(const BoundAddress& place, std::string_view host) {
  // Covers an address outside the list below, such as a server bound to 127.0.0.2. The port is
  // part of the comparison: for a server on 8080, "localhost:8080" matches, while "localhost" and
  // "localhost:8081" do not.
  if (core::ascii_equal_ignoring_case(host, place.text)) return true;
  for (std::string_view name : {"127.0.0.1", "localhost", "[::1]"}) {
    if (core::ascii_equal_ignoring_case(host, fmt::format("{}:{}", name, place.port))) return true;
    if (place.port == 80 && core::ascii_equal_ignoring_case(host, name)) return true;
  }
  return false;
}

/// Whether a request may reach a loopback server: a Host naming it (or none),
/// and an Origin, when there is one, of a page it served. A page of another
/// site, or one reached under another name (DNS rebinding), gets nothing.
std::optional<std::string_view> foreign_refusal(const HttpRequest& request, const BoundAddress& place) {
  // A server bound to an outside address can be reached under names it has no list of, so there
  // the token alone decides.
  if (!place.loopback) return std::nullopt;
  if (request.has_host && !own_host(place, request.host)) return "serve.foreign-host";
  if (request.has_origin) {
    std::string_view origin = request.origin;
    if (origin.size() < 7 || !core::ascii_equal_ignoring_case(origin.substr(0, 7), "http://") ||
        !own_host(place, origin.substr(7))) {
      return "serve.foreign-origin";
    }
  }
  return std::nullopt;
}

HttpReply json_reply(uint16_t status, std::string body) { return HttpReply{status, kJsonType, std::move(body)}; }

// The status follows the envelope's own verdict, so an operation that ran and failed is a 400 with
// its full envelope as the body.
HttpReply envelope_reply(const core::Envelope& envelope) {
  return json_reply(envelope.ok ? 200 : 400, envelope_json(envelope));
}

// Lists the tools in table order. Catalogue texts are looked up by the tool's `op`, whereas
// clients see its `name`; titles and descriptions therefore come in the language of the request
// being answered.
HttpReply tool_listing_reply() {
  json tools = json::array();
  for (const ToolSpec& tool : mcp_tool_table()) {
    std::string prefix = fmt::format("mcp.tool.{}.", tool.op);
    json entry = json::object();
    entry["description"] = i18n::lookup_message(prefix + "description");
    entry["input_schema"] = tool_input_schema(tool.args);
    entry["name"] = tool.name;
    entry["title"] = i18n::lookup_message(prefix + "title");
    entry["writes"] = tool.writes;
    tools.push_back(std::move(entry));
  }
  json listing = json::object();
  listing["tools"] = std::move(tools);
  return json_reply(200, core::json_compact(listing));
}

// Takes the decoding result rather than the body, because route_request needs it earlier to judge
// the folder. The write permission is checked before the backend is called, so a refused operation
// has no effect.
HttpReply operation_reply(const std::expected<engine::Op, engine::OpDecodeError>& decoded,
                          const std::filesystem::path& folder, const ServeSettings& settings,
                          const Backends& backends) {
  if (!decoded) return error_reply(400, "serve.bad-body", {{"error", decoded.error().text()}});
  if (engine::op_writes(*decoded) && !settings.allow_writes) return error_reply(403, "serve.no-writes");
  return envelope_reply(backends.run_op(folder, *decoded));
}

}  // namespace

ServeSettings default_serve_settings() { return ServeSettings{}; }

std::string make_token() {
  unsigned char bytes[12];
  if (!random_bytes(bytes, sizeof bytes)) {
    // Without a random source no token could be trusted; nothing is served.
    std::fputs("gantrywell: no random source for the access token\n", stderr);
    std::abort();
  }
  std::string token;
  // The width of two keeps leading zeros: byte 7 becomes "07", so 12 bytes always make 24 digits.
  for (unsigned char b : bytes) token += fmt::format("{:02x}", b);
  return token;
}

// Tries the resolved addresses in order and returns the first socket that listens. Each failure
// replaces `last`, so the caller learns why the final candidate failed.
core::Result<core::Fd> bind_listener(const std::string& host, uint16_t port) {
  auto addresses = resolve(host, port);
  if (!addresses) return std::unexpected(std::move(addresses.error()));
  core::CoreError last = core::CoreError::io_message("could not resolve to any addresses");
  for (const sockaddr_storage& address : *addresses) {
    core::Fd fd(::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.fd < 0) {
      last = core::CoreError::io(errno);
      continue;
    }
    int one = 1;
    // bind expects the size of the family's own structure, not that of the larger
    // sockaddr_storage.
    socklen_t length = address.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    // The chain stops at its first failing call, so errno below belongs to that call.
    if (::setsockopt(fd.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(fd.fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd.fd, 128) != 0) {
      last = core::CoreError::io(errno);
      continue;
    }
    return fd;
  }
  return std::unexpected(std::move(last));
}

// Asks the kernel rather than the settings, because with port 0 the real port is known only after
// bind.
core::Result<BoundAddress> local_address(int fd) {
  BoundAddress bound;
  socklen_t length = sizeof bound.address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound.address), &length) != 0) {
    return std::unexpected(core::CoreError::io(errno));
  }
  // address_text reads anything that is not IPv4 as IPv6, so other families, such as a Unix
  // socket, are turned away first.
  if (bound.address.ss_family != AF_INET && bound.address.ss_family != AF_INET6) {
    return std::unexpected(core::CoreError::io(EINVAL));
  }
  bound.text = address_text(bound.address, bound.port, bound.loopback);
  return bound;
}

std::string serve_banner(const ServeSettings& settings, const BoundAddress& bound, std::string_view token) {
  std::string out;
  auto line = [&](std::string_view key, const i18n::Slots& slots = {}) {
    out += i18n::message(key, slots);
    out += '\n';
  };
  line("serve.opened");
  line("serve.screen", {{"url", fmt::format("http://{}/?token={}", bound.text, token)}});
  line("serve.api", {{"url", fmt::format("http://{}/api", bound.text)}, {"token", std::string(token)}});
  line("serve.target", {{"path", core::path_to_string(settings.path)}});
  // The two notes appear only when they apply: writing operations are allowed, or the server is
  // reachable from beyond this machine.
  if (settings.allow_writes) line("serve.writes");
  if (!bound.loopback) line("serve.remote");
  line("serve.stop");
  return out;
}

// Every step that can fail comes before the banner, so a printed banner means that the socket is
// already listening.
core::Result<void> serve_http(const ServeSettings& settings) {
  std::string token = settings.token.empty() ? make_token() : settings.token;
  auto listener = bind_listener(settings.host, settings.port);
  if (!listener) return std::unexpected(std::move(listener.error()));
  auto bound = local_address(listener->fd);
  if (!bound) return std::unexpected(std::move(bound.error()));
  std::string banner = serve_banner(settings, *bound, token);
  std::fwrite(banner.data(), 1, banner.size(), stdout);
  // The loop below never returns, so a buffered banner could otherwise stay unseen when standard
  // output is a pipe.
  std::fflush(stdout);
  accept_loop(*listener, settings, token);
}

std::unique_ptr<WaitingRoom> server_room(const core::Fd& listener, const ServeSettings& settings,
                                         std::string_view token, const BoundAddress& place, const Backends& backends,
                                         WaitingRoom::Report report, const HttpLimits& limits, RoomLimits room) {
  // The first callback answers a request; the second says whether its body is worth reading, which
  // is so when head_reply has nothing to say. `token` is captured as a view, so its text is not
  // copied.
  return std::make_unique<WaitingRoom>(
      listener, limits,
      [&settings, token, &place, &backends](const HttpRequest& request) {
        return reply_bytes(request, settings, token, place, backends);
      },
      std::move(report), room,
      // A client without the token is refused from its head: what it says it
      // will send holds no room.
      [token, &place](const HttpRequest& head) { return !head_reply(head, token, place).has_value(); });
}

void accept_loop(const core::Fd& listener, const ServeSettings& settings, std::string_view token) {
  BoundAddress place;
  if (auto bound = local_address(listener.fd)) place = std::move(*bound);
  else report("serve.accept-failed", bound.error());
  // Declared before the room, like `place`, because the room's callbacks refer to both.
  const Backends backends = Backends::engine();
  std::unique_ptr<WaitingRoom> room = server_room(listener, settings, token, place, backends, report);
  while (true) room->turn(std::chrono::minutes(1));
}

std::string error_body(std::string_view text) {
  json body = json::object();
  // A message may repeat bytes from the request, such as a folder path, and nlohmann's default
  // dump throws on invalid UTF-8, so the text is made valid first.
  body["error"] = core::utf8_lossy(text);
  body["ok"] = false;
  return core::json_compact(body);
}

HttpReply error_reply(uint16_t status, std::string_view key, const i18n::Slots& slots) {
  return json_reply(status, error_body(i18n::message(key, slots)));
}

// Never lets a serialization error reach the connection. envelope_reply takes its status from the
// envelope itself, so the status holds even when the body falls back to "{}".
std::string envelope_json(const core::Envelope& envelope) {
  try {
    return core::envelope_json_compact(envelope);
  } catch (const std::exception&) {
    return empty_json_object();
  }
}

std::string empty_json_object() { return "{}"; }

std::string_view reason_phrase(uint16_t status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "";
  }
}

std::string reply_head(const HttpReply& reply) {
  // A page may fetch nothing from outside, nor be framed by another page.
  std::string policy;
  // `policy` brings its own line end, so for other content types the empty string leaves no blank
  // line, which would end the head too soon.
  if (reply.content_type == kHtmlType) policy = fmt::format("Content-Security-Policy: {}\r\n", kPagePolicyHeader);
  return fmt::format(
      "HTTP/1.1 {} {}\r\n"
      "Content-Type: {}\r\n"
      "Content-Length: {}\r\n"
      "Cache-Control: no-store\r\n"
      "X-Content-Type-Options: nosniff\r\n"
      "Referrer-Policy: no-referrer\r\n"
      "{}"
      "Connection: close\r\n"
      "\r\n",
      reply.status, reason_phrase(reply.status), reply.content_type, reply.body.size(), policy);
}

Backends Backends::engine() { return Backends{run_engine_op, ledger::collect_op}; }

// The order decides which reply wins. The health check comes first and needs neither token nor
// Host. Reading failures come next, because the rest of such a request may not have been read. The
// icon holds nothing of the project and is given without a token. The foreign check precedes the
// token, so a foreign Host without a token gets 403, not 401.
std::optional<HttpReply> head_reply(const HttpRequest& request, std::string_view token, const BoundAddress& place) {
  const std::string_view path = request.path;
  if (path == "/healthz") return json_reply(200, R"({"ok":true})");
  if (request.refusal == ReadRefusal::HeadTooBig) return error_reply(431, "serve.head-too-big");
  if (request.refusal == ReadRefusal::BadFraming) return error_reply(400, "serve.bad-framing");
  if (request.refusal == ReadRefusal::NoRoom) return error_reply(503, "serve.busy");
  if (request.too_big) return error_reply(413, "serve.too-big");
  if (path == "/favicon.ico") return HttpReply{204, kIconType, {}};
  if (auto refusal = foreign_refusal(request, place)) return error_reply(403, *refusal);
  if (!carries_token(request, token)) return error_reply(401, "serve.bad-token");
  return std::nullopt;
}

HttpReply route_request(const HttpRequest& request, const ServeSettings& settings, std::string_view token,
                        const BoundAddress& place, const Backends& backends) {
  if (std::optional<HttpReply> early = head_reply(request, token, place)) return std::move(*early);
  const std::string_view method = request.method;
  const std::string_view path = request.path;
  // When this is true, `decoded` below is always set; the code that dereferences it relies on
  // that.
  const bool api = method == "POST" && path == "/api";
  // Only a JSON body is an operation: a plain HTML form cannot send one.
  if (api && !is_json_media_type(request.content_type)) return error_reply(415, "serve.not-json");

  // The screen's routes (gw/serve/screen_routes.h).
  if (method == "POST" && path == "/folder") return folder_check_route(settings, request.body);
  if (method == "POST" && path == "/pick") return pick_route(settings);
  // Outside start mode a "path" parameter is not even looked at, so a request cannot move the
  // server off its own folder.
  const std::optional<std::string> folder_param = settings.start ? query_param(request.query, "path") : std::nullopt;
  if (method == "GET" && (path == "/start" || (path == "/" && settings.start && !folder_param))) {
    return start_page_route(settings, token);
  }

  // The folder of the request.
  std::filesystem::path folder = settings.path;
  std::optional<std::expected<engine::Op, engine::OpDecodeError>> decoded;
  // Decoded before the folder is settled, because the choice below asks whether the operation
  // writes. A decoding error is kept and reported by operation_reply, after the folder checks.
  if (api) decoded = engine::decode_op(request.body);
  if (folder_param) {
    std::error_code ec;
    // The overload with an error code gives false instead of throwing, so a path that cannot be
    // examined is also answered as not found.
    if (!std::filesystem::is_directory(*folder_param, ec)) {
      return error_reply(400, "serve.no-folder", {{"path", *folder_param}});
    }
    if (!serves_folder(settings, *folder_param)) return error_reply(403, "serve.not-chosen", {{"path", *folder_param}});
    folder = *folder_param;
  } else if (settings.start && api && *decoded && engine::op_writes(**decoded)) {
    // A page that lost its folder must not write into the default one.
    return error_reply(400, "serve.which-folder");
  } else if (std::error_code ec; !std::filesystem::is_directory(folder, ec)) {
    // The server's own folder removed since it started: the database is not
    // to lay out a new one in its place.
    return error_reply(400, "serve.no-folder", {{"path", core::path_to_string(folder)}});
  }

  // In start mode this is reached only with a folder in the query; "/" without one was given the
  // start page above.
  if (method == "GET" && path == "/") return main_screen_route(settings, folder);
  if (method == "GET" && path == "/api/tools") return tool_listing_reply();
  if (api) return operation_reply(*decoded, folder, settings, backends);
  if (method == "POST" && path == "/v1/traces") {
    return envelope_reply(backends.take_traces(folder, request.body, request.content_encoding));
  }
  return error_reply(404, "serve.not-found");
}

std::string reply_bytes(const HttpRequest& request, const ServeSettings& settings, std::string_view token,
                        const BoundAddress& place, const Backends& backends) {
  // The request's language holds while its reply is made.
  std::optional<i18n::ScopedThreadLanguage> language;
  // The guard lives in an optional, so a request that names no usable language leaves the thread's
  // current one in place. It has to be set before route_request, where the messages are looked up.
  if (auto lang = request_language(request.query, request.accept_language)) language.emplace(*lang);
  HttpReply reply = route_request(request, settings, token, place, backends);
  return reply_head(reply) + reply.body;
}

}  // namespace gw::serve
