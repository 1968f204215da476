// The bytes of one connection through the local server's request reader and
// router, with small limits so that every limit is within reach. Operations
// and the trace intake reach stubs that run nothing; the settings (start
// mode, writes allowed, a loopback server or not) follow from the input's
// length. Besides not crashing:
// - reading the bytes one at a time, or seven at a time, gives the same
//   request as reading them in 8 KiB pieces (where the pieces are cut changes
//   nothing), and the reader never holds more than the limits allow;
// - a reply's status has its reason phrase, its head the fixed lines (and a
//   page's its content policy), its JSON body reads back as the same compact
//   text, and a refusal is {"error": text, "ok": false}.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz/replay.h"
#include "gw/core/json.h"
#include "gw/serve/http_server.h"
#include "gw/serve/http_testing.h"

namespace {

using gw::serve::HttpRequest;

[[noreturn]] void broken(const char* what, size_t size) {
  std::fprintf(stderr, "http_request: %s for %zu bytes\n", what, size);
  std::abort();
}

gw::serve::HttpLimits small_limits() {
  gw::serve::HttpLimits limits;
  limits.max_line = 200;
  limits.max_headers = 12;
  limits.max_body = 300;
  return limits;
}

gw::core::Result<std::optional<HttpRequest>> read(std::string_view bytes, size_t step) {
  gw::serve::testing::MemorySource source(std::string(bytes), step);
  return gw::serve::read_request(source, small_limits());
}

bool same(const HttpRequest& a, const HttpRequest& b) {
  return a.method == b.method && a.path == b.path && a.query == b.query && a.authorization == b.authorization &&
         a.accept_language == b.accept_language && a.content_encoding == b.content_encoding &&
         a.content_type == b.content_type && a.host == b.host && a.origin == b.origin && a.has_host == b.has_host &&
         a.has_origin == b.has_origin && a.content_length == b.content_length && a.body == b.body &&
         a.too_big == b.too_big && a.refusal == b.refusal;
}

const gw::serve::Backends& stubs() {
  static const gw::serve::Backends backends{
      [](const std::filesystem::path&, const gw::engine::Op& op) {
        return gw::core::Envelope::success(std::string(gw::engine::op_name(op)), nlohmann::json::object());
      },
      [](const std::filesystem::path&, std::string_view body, std::string_view) {
        if (body.empty()) return gw::core::Envelope::failure("collect", "empty");
        return gw::core::Envelope::success("collect", nlohmann::json{{"spans", body.size()}});
      }};
  return backends;
}

constexpr std::string_view kTokens[] = {
    "GET ", "POST ", "/api", "/api/tools", "/v1/traces", "/healthz", "/favicon.ico", "/start", "/folder", "/pick", "/",
    "?lang=de", "&path=%2Ftmp", "?token=0123456789abcdef01234567", " HTTP/1.1\r\n", "\r\n", "\n", "\r",
    "Authorization: Bearer 0123456789abcdef01234567\r\n", "Content-Type: application/json\r\n",
    "Content-Length: 14\r\n", "Content-Length: 301\r\n", "Transfer-Encoding: chunked\r\n", "Host: 127.0.0.1:8080\r\n",
    "Host: evil\r\n", "Origin: http://localhost:8080\r\n", "Accept-Language: ja;q=0.5, de;q=0.8\r\n",
    "{\"op\":\"check\"}", "{\"op\":\"accept\"}", "5\r\nabcde\r\n", "0\r\n\r\n", "ffffffffffffffffff\r\n", ";x=y",
    "\xE3\x80\x80", "\xff",
};

}  // namespace

std::span<const std::string_view> gw::fuzz::tokens() { return kTokens; }

// Many header lines, or one long one, somewhere in the head.
std::string gw::fuzz::reshape(std::string bytes, std::mt19937_64& rng) {
  std::string wrap = rng() % 2 ? std::string(180 + rng() % 40, 'a') : [&] {
    std::string lines;
    for (size_t i = 0, n = 8 + rng() % 8; i < n; ++i) lines += "X: 1\r\n";
    return lines;
  }();
  size_t at = bytes.find('\n');
  bytes.insert(at == std::string::npos ? bytes.size() : at + 1, wrap);
  return bytes;
}

std::string gw::fuzz::first_body() {
  return "POST /api HTTP/1.1\r\nAuthorization: Bearer 0123456789abcdef01234567\r\nContent-Type: application/json\r\n"
         "Content-Length: 14\r\n\r\n{\"op\":\"check\"}";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The start page searches the home folder for projects: there is none here.
  static const bool homeless = [] {
    ::unsetenv("HOME");
    ::unsetenv("USERPROFILE");
    return true;
  }();
  (void)homeless;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto whole = read(bytes, 8192);
  for (size_t step : {size_t{1}, size_t{7}}) {
    auto pieces = read(bytes, step);
    if (whole.has_value() != pieces.has_value()) broken("reading in pieces changes the outcome", size);
    if (!whole) {
      if (whole.error().detail != pieces.error().detail) broken("reading in pieces changes the error", size);
      continue;
    }
    if (whole->has_value() != pieces->has_value()) broken("reading in pieces changes the outcome", size);
    if (*whole && !same(**whole, **pieces)) broken("reading in pieces changes the request", size);
  }
  if (!whole || !*whole) return 0;
  const HttpRequest& request = **whole;
  if (request.body.size() > small_limits().max_body) broken("a body past the limit", size);
  // What the waiting room counts against its bound: one unfinished line, the
  // kept values (each a line at most) and the body.
  {
    const gw::serve::HttpLimits limits = small_limits();
    gw::serve::RequestParser parser(limits);
    std::string_view rest = bytes;
    const size_t most = (limits.max_line + 2) * 10 + limits.max_body;
    while (!rest.empty()) {
      // What the parser leaves of a piece (at the end of the head) is offered again.
      std::string_view piece = rest.substr(0, 5);
      const size_t offered = piece.size();
      auto step = parser.feed(piece);
      rest.remove_prefix(offered - piece.size());
      if (parser.held() > most) broken("the reader holds more than its limits", size);
      if (!step || *step == gw::serve::RequestParser::Step::Done) break;
    }
  }

  gw::serve::ServeSettings settings;
  settings.path = "/nonexistent/gantrywell-fuzz";
  settings.start = size % 2 == 1;
  settings.allow_writes = size % 4 >= 2;
  gw::serve::BoundAddress place;
  place.port = 8080;
  place.text = "127.0.0.1:8080";
  place.loopback = size % 8 < 4;
  gw::serve::HttpReply reply =
      gw::serve::route_request(request, settings, "0123456789abcdef01234567", place, stubs());

  if (gw::serve::reason_phrase(reply.status).empty()) broken("a status without its reason", size);
  std::string head = gw::serve::reply_head(reply);
  // A page's head carries its content policy as one more line.
  const long lines = reply.content_type == gw::serve::kHtmlType ? 9 : 8;
  if (!head.ends_with("\r\nConnection: close\r\n\r\n") || std::count(head.begin(), head.end(), '\n') != lines) {
    broken("a reply head out of shape", size);
  }
  if (reply.content_type == gw::serve::kJsonType) {
    nlohmann::ordered_json body = nlohmann::ordered_json::parse(reply.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) broken("a JSON reply that is no object", size);
    if (gw::core::json_compact(body) != reply.body) broken("a JSON reply that is not compact", size);
    if (reply.status >= 400 && body.size() == 2 && body.contains("error")) {
      if (reply.body != gw::serve::error_body(body["error"].get<std::string>())) broken("a refusal out of shape", size);
    }
  } else if (reply.content_type == gw::serve::kHtmlType) {
    // The start page (start mode, no folder asked for).
    if (reply.status != 200 || !reply.body.starts_with("<!doctype html>")) broken("a page out of shape", size);
  } else if (reply.status != 204 || !reply.body.empty()) {
    broken("a reply that is neither JSON, a page nor the icon", size);
  }
  return 0;
}
