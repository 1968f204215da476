/*
 * Checks the server at three levels. Routes calls route_request directly with stub backends that
 * record what they were asked, so routing, refusals and folder choice are tested without a socket.
 * The Token and Listener tests use the real random source and real sockets. Connection builds on
 * Routes and sends raw bytes over loopback through server_room, with the same stubs behind it.
 * Expected messages are compared as text, so both fixtures and the banner test fix the thread's
 * language to English first.
 */
#include "gw/serve/http_server.h"

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "gw/core/test_tree.h"
#include "gw/i18n/catalog.h"
#include "gw/i18n/error_text.h"
#include "gw/serve/loopback_testing.h"
#include "gw/serve/tools.h"

namespace gw::serve {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// Has the shape of a made token, 24 lowercase hexadecimal digits, and is passed to the routes as
// the server's own.
constexpr std::string_view kToken = "0123456789abcdef01234567";

/// What the stub backends were asked.
struct Calls {
  std::vector<std::pair<fs::path, std::string>> ops;     // folder, op name
  std::vector<std::pair<fs::path, std::string>> traces;  // folder, encoding
};

// Holds one server's state without a listener: tests change the settings, the place or the stubs
// and then call route().
class Routes : public ::testing::Test {
 protected:
  Routes() {
    // Invented rather than bound: a loopback place is what makes the Host and Origin checks apply.
    place_.text = "127.0.0.1:8080";
    place_.port = 8080;
    place_.loopback = true;
    settings_.path = tree_.root();
    backends_.run_op = [this](const fs::path& root, const engine::Op& op) {
      calls_.ops.emplace_back(root, std::string(engine::op_name(op)));
      // "scan" fails on purpose, so that a test can see how a failed envelope is answered. The
      // call is recorded before that, so failures count among the calls too.
      if (engine::op_name(op) == "scan") return core::Envelope::failure("scan", "no");
      // The keys are given out of order, so the expected reply shows that they come out sorted.
      return core::Envelope::success(std::string(engine::op_name(op)), json{{"b", 1}, {"a", 2}});
    };
    backends_.take_traces = [this](const fs::path& root, std::string_view, std::string_view encoding) {
      calls_.traces.emplace_back(root, std::string(encoding));
      return core::Envelope::success("collect", json::object());
    };
  }

  /// A request that carries the token and a JSON content type unless told otherwise.
  static HttpRequest request(std::string method, std::string path, std::string body = "") {
    // Neither Host nor Origin is set here; tests that need one set the text together with its has_
    // flag.
    HttpRequest r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.body = std::move(body);
    r.authorization = "Bearer " + std::string(kToken);
    r.content_type = "application/json";
    return r;
  }

  HttpReply route(const HttpRequest& r) { return route_request(r, settings_, kToken, place_, backends_); }

  /// Status and the "error" text of a reply.
  std::pair<int, std::string> refusal(const HttpRequest& r) {
    HttpReply reply = route(r);
    // Parsing without exceptions gives a discarded value for a body that is not JSON, which then
    // counts as having no error text.
    json body = json::parse(reply.body, nullptr, false);
    EXPECT_EQ(reply.content_type, kJsonType);
    std::string error = body.is_object() && body.contains("error") ? body["error"].get<std::string>() : "";
    if (!error.empty()) {
      // Builds the body again from the parsed text and compares the bytes, so a refusal may carry
      // nothing besides "error" and "ok". A failed envelope has more fields and would not pass
      // here.
      EXPECT_EQ(reply.body, error_body(error));
    }
    return {reply.status, error};
  }

  // Holds the language for the fixture's lifetime; the routes called on this thread look their
  // messages up in it.
  i18n::ScopedThreadLanguage english_{i18n::Language::En};
  core::testing::TestTree tree_;
  ServeSettings settings_;
  BoundAddress place_;
  Backends backends_;
  Calls calls_;
};

TEST_F(Routes, OpenPlacesAndRefusalsInTheirOrder) {
  struct Case {
    HttpRequest request;
    int status;
    std::string error;
  };
  // These helpers take a request by value and return the changed copy, so they can be nested, as
  // in too_big(no_token(...)).
  auto no_token = [](HttpRequest r) {
    r.authorization.clear();
    return r;
  };
  auto too_big = [](HttpRequest r) {
    r.too_big = true;
    return r;
  };
  auto refused = [](HttpRequest r, ReadRefusal why) {
    r.refusal = why;
    return r;
  };
  auto host = [](HttpRequest r, std::string h) {
    r.host = std::move(h);
    r.has_host = true;
    return r;
  };
  auto origin = [](HttpRequest r, std::string o) {
    r.origin = std::move(o);
    r.has_origin = true;
    return r;
  };
  auto typed = [](HttpRequest r, std::string t) {
    r.content_type = std::move(t);
    return r;
  };
  // Several rows pit two conditions against each other to fix the order in head_reply. /healthz
  // answers 200 even with an oversized body, a foreign Host or no token. A foreign Host without a
  // token is 403, not 401. Port 8081 against a server on 8080 shows that the port counts. Later
  // rows pass the head checks and fail in route_request: the media type before the body is
  // decoded, then an unreadable body, a forbidden write, and paths or methods that match no route,
  // with "get" showing that methods are case-sensitive.
  const Case cases[] = {
      {no_token(request("GET", "/healthz")), 200, ""},
      {too_big(no_token(request("POST", "/healthz"))), 200, ""},
      {host(no_token(request("GET", "/healthz")), "evil.example"), 200, ""},
      {too_big(request("POST", "/api")), 413, "The request body is too large"},
      {refused(request("GET", "/"), ReadRefusal::HeadTooBig), 431, "The request's header lines are too long or too many"},
      {refused(request("POST", "/api"), ReadRefusal::BadFraming), 400,
       "The request's body is framed in a way this server does not read"},
      {refused(request("POST", "/v1/traces"), ReadRefusal::NoRoom), 503,
       "The server is busy reading other large requests. Please send this one again in a moment."},
      {host(request("GET", "/api/tools"), "evil.example:8080"), 403, "This server answers only at its own address"},
      {host(request("GET", "/api/tools"), "127.0.0.1:8081"), 403, "This server answers only at its own address"},
      {origin(request("POST", "/api", R"({"op":"check"})"), "http://evil.example"), 403,
       "Requests from another site are not accepted"},
      {origin(request("POST", "/api", R"({"op":"check"})"), "null"), 403, "Requests from another site are not accepted"},
      {origin(request("POST", "/api", R"({"op":"check"})"), "https://127.0.0.1:8080"), 403,
       "Requests from another site are not accepted"},
      {no_token(request("GET", "/api/tools")), 401, "Wrong password"},
      {host(no_token(request("GET", "/api/tools")), "evil.example"), 403, "This server answers only at its own address"},
      {typed(request("POST", "/api", R"({"op":"check"})"), "text/plain"), 415,
       "An operation is sent as JSON (Content-Type: application/json)"},
      {typed(request("POST", "/api", R"({"op":"check"})"), ""), 415,
       "An operation is sent as JSON (Content-Type: application/json)"},
      {request("POST", "/api", ""), 400, "Could not read what was asked: EOF while parsing a value at line 1 column 0"},
      {request("POST", "/api", R"({"op":"accept"})"), 403, "Operations that write are not allowed (--allow-writes)"},
      {request("GET", "/api"), 404, "No such place"},
      {request("POST", "/start"), 404, "No such place"},
      {request("GET", "/api/tools/"), 404, "No such place"},
      {request("get", "/api/tools"), 404, "No such place"},
      {request("POST", "/pick"), 404, "A folder cannot be chosen the way this was started"},
  };
  for (const Case& c : cases) {
    auto [status, error] = refusal(c.request);
    // The method and path name the failing row, since all rows share these lines.
    EXPECT_EQ(status, c.status) << c.request.method << " " << c.request.path;
    if (c.status != 200) {
      EXPECT_EQ(error, c.error) << c.request.method << " " << c.request.path;
    }
  }
  // No row may get as far as a backend, the refused "accept" included.
  EXPECT_TRUE(calls_.ops.empty());
}

TEST_F(Routes, HealthAndIcon) {
  // Built by hand rather than with request(), so it carries no token; the icon request is a copy
  // and has none either.
  HttpRequest health;
  health.method = "GET";
  health.path = "/healthz";
  HttpReply h = route(health);
  EXPECT_EQ(h.status, 200);
  EXPECT_EQ(h.body, R"({"ok":true})");
  EXPECT_EQ(h.body.size(), 11u);
  HttpRequest icon = health;
  icon.path = "/favicon.ico";
  HttpReply i = route(icon);
  EXPECT_EQ(i.status, 204);
  EXPECT_EQ(i.content_type, kIconType);
  EXPECT_TRUE(i.body.empty());
}

TEST_F(Routes, AHostOfItsOwnIsLetInAndAForeignOneOnlyWhenNotOnLoopback) {
  for (std::string h : {"127.0.0.1:8080", "localhost:8080", "LOCALHOST:8080", "[::1]:8080"}) {
    HttpRequest r = request("GET", "/api/tools");
    r.host = h;
    r.has_host = true;
    r.origin = "http://" + h;
    r.has_origin = true;
    EXPECT_EQ(route(r).status, 200) << h;
  }
  // The port is 8080 here, so a Host without a port does not name this server.
  HttpRequest bare = request("GET", "/api/tools");
  bare.host = "localhost";
  bare.has_host = true;
  EXPECT_EQ(route(bare).status, 403);
  // A browser leaves port 80 out.
  place_.port = 80;
  place_.text = "127.0.0.1:80";
  EXPECT_EQ(route(bare).status, 200);
  bare.origin = "http://127.0.0.1";
  bare.has_origin = true;
  EXPECT_EQ(route(bare).status, 200);

  // With loopback off, a name the server has never heard of is let in, but the request still needs
  // the token, as the 401 at the end shows.
  place_.loopback = false;
  place_.port = 8080;
  place_.text = "0.0.0.0:8080";
  HttpRequest r = request("GET", "/api/tools");
  r.host = "my-box.lan:8080";
  r.has_host = true;
  r.origin = "http://my-box.lan:8080";
  r.has_origin = true;
  EXPECT_EQ(route(r).status, 200);
  r.authorization.clear();
  EXPECT_EQ(route(r).status, 401);
}

TEST_F(Routes, OperationsRunOnTheProjectAndAnswerTheirEnvelope) {
  HttpReply ok = route(request("POST", "/api", R"({"op":"check"})"));
  EXPECT_EQ(ok.status, 200);
  // The envelope's fields keep their fixed order, while "a" comes before "b" inside "data"
  // although the stub set them the other way round.
  EXPECT_EQ(ok.body,
            R"({"schema_version":1,"tool":"gantrywell","tool_version":"0.1.4","op":"check","ok":true,"data":{"a":2,"b":1},"blocking":0,"warnings":0})");
  // An operation may also be sent as an array that starts with its name.
  HttpReply failed = route(request("POST", "/api", R"(["scan"])"));
  EXPECT_EQ(failed.status, 400);
  EXPECT_NE(failed.body.find(R"("ok":false,"error":"no")"), std::string::npos);
  settings_.allow_writes = true;
  EXPECT_EQ(route(request("POST", "/api", R"({"op":"accept"})")).status, 200);
  // check, the failed scan and the permitted accept each reached the backend once.
  ASSERT_EQ(calls_.ops.size(), 3u);
  for (const auto& [folder, op] : calls_.ops) EXPECT_EQ(folder, tree_.root()) << op;

  HttpRequest traces = request("POST", "/v1/traces", "x");
  // Only /api asks for a JSON media type, so a protobuf body passes; its encoding has to reach the
  // intake unchanged.
  traces.content_type = "application/x-protobuf";
  traces.content_encoding = "gzip";
  EXPECT_EQ(route(traces).status, 200);
  ASSERT_EQ(calls_.traces.size(), 1u);
  EXPECT_EQ(calls_.traces[0], std::make_pair(tree_.root(), std::string("gzip")));
}

TEST_F(Routes, StartModeChoosesTheFolderPerRequest) {
  settings_.start = true;
  settings_.allow_writes = true;
  // The folder must both exist and be among the chosen ones, because route_request checks the
  // first and then the second.
  fs::create_directories(tree_ / "other");
  settings_.chosen = std::make_shared<ChosenFolders>();
  settings_.chosen->allow(tree_ / "other");
  auto with_path = [](HttpRequest r, std::string query) {
    r.query = std::move(query);
    return r;
  };
  const std::string other = (tree_ / "other").string();
  // A folder named by the request is where the operation runs.
  EXPECT_EQ(route(with_path(request("POST", "/api", R"({"op":"accept"})"), "path=" + other)).status, 200);
  // Without one, a writing operation is refused and a reading one runs on the default.
  auto [status, error] = refusal(request("POST", "/api", R"({"op":"accept"})"));
  EXPECT_EQ(status, 400);
  EXPECT_EQ(error, "It is not clear which folder this is about. Please reopen the screen.");
  EXPECT_EQ(route(request("POST", "/api", R"({"op":"check"})")).status, 200);
  // A body that does not decode is the operation route's refusal.
  EXPECT_EQ(refusal(request("POST", "/api", "{")).first, 400);
  // Only the two answered operations ran: accept in the folder named by the query, then check in
  // the default one. The refused write and the unreadable body left no call.
  ASSERT_EQ(calls_.ops.size(), 2u);
  EXPECT_EQ(calls_.ops[0].first, fs::path(other));
  EXPECT_EQ(calls_.ops[1].first, tree_.root());
  // A folder that does not exist, on every route from there on.
  for (HttpRequest r : {request("GET", "/api/tools"), request("POST", "/v1/traces"), request("GET", "/nowhere")}) {
    auto [s, e] = refusal(with_path(r, "path=" + other + "%2Fmissing"));
    EXPECT_EQ(s, 400) << r.path;
    EXPECT_EQ(e, "Folder not found: " + other + "/missing") << r.path;
  }
  // Without start mode the parameter is ignored.
  settings_.start = false;
  // The same kind of query with a folder that does not exist does no harm now, since the parameter
  // is read only in start mode.
  EXPECT_EQ(route(with_path(request("GET", "/api/tools"), "path=/missing")).status, 200);
}

TEST_F(Routes, AServersOwnFolderRemovedSinceIsNotLaidOutAgain) {
  const fs::path gone = tree_ / "gone";
  fs::create_directories(gone);
  settings_.path = gone;
  // Works while the folder exists, so the refusals below can only come from its removal.
  EXPECT_EQ(route(request("POST", "/api", R"({"op":"check"})")).status, 200);
  fs::remove(gone);
  // Both modes end at the same check of the server's folder: "check" does not write, so start mode
  // does not stop it earlier for want of a folder.
  for (bool start : {false, true}) {
    settings_.start = start;
    for (HttpRequest r : {request("POST", "/api", R"({"op":"check"})"), request("POST", "/v1/traces"),
                          request("GET", "/api/tools")}) {
      auto [status, error] = refusal(r);
      EXPECT_EQ(status, 400) << r.path;
      EXPECT_EQ(error, "Folder not found: " + gone.string()) << r.path;
    }
  }
  // The one call is from before the removal.
  EXPECT_EQ(calls_.ops.size(), 1u);
  EXPECT_TRUE(calls_.traces.empty());
  // Answering the refusals must not have created the folder again.
  EXPECT_FALSE(fs::exists(gone));
  // What needs no folder is still answered.
  EXPECT_EQ(route(request("GET", "/healthz")).status, 200);
}

TEST_F(Routes, TheToolListingHoldsTheTableInItsOrder) {
  HttpReply reply = route(request("GET", "/api/tools"));
  ASSERT_EQ(reply.status, 200);
  json listing = json::parse(reply.body);
  ASSERT_EQ(listing.size(), 1u);
  const json& tools = listing.at("tools");
  ASSERT_EQ(tools.size(), mcp_tool_table().size());
  // Fixes the size of the table, so adding or removing a tool means changing this number as well.
  ASSERT_EQ(tools.size(), 19u);
  for (size_t i = 0; i < tools.size(); ++i) {
    const ToolSpec& spec = mcp_tool_table()[i];
    const json& tool = tools[i];
    // nlohmann's objects iterate in key order, so this list compares the exact set of keys in one
    // step.
    std::vector<std::string> keys;
    for (auto it = tool.begin(); it != tool.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"description", "input_schema", "name", "title", "writes"}));
    EXPECT_EQ(tool["name"], spec.name);
    EXPECT_EQ(tool["writes"], spec.writes);
    EXPECT_EQ(tool["input_schema"], tool_input_schema(spec.args));
    EXPECT_EQ(tool["title"], i18n::lookup_message("mcp.tool." + std::string(spec.op) + ".title"));
  }
  // Byte order of keys throughout, compact.
  EXPECT_EQ(reply.body, json::parse(reply.body).dump());
}

TEST_F(Routes, ReplyHeadHoldsTheFixedLines) {
  // The length of 3 comes from the body "abc". A JSON reply has no Content-Security-Policy line,
  // which is added for HTML only.
  HttpReply reply{413, kJsonType, "abc"};
  EXPECT_EQ(reply_head(reply),
            "HTTP/1.1 413 Content Too Large\r\n"
            "Content-Type: application/json; charset=utf-8\r\n"
            "Content-Length: 3\r\n"
            "Cache-Control: no-store\r\n"
            "X-Content-Type-Options: nosniff\r\n"
            "Referrer-Policy: no-referrer\r\n"
            "Connection: close\r\n"
            "\r\n");
  // The same statuses that have a case of their own in reason_phrase; a new one belongs in both
  // places.
  for (uint16_t status : {200, 204, 400, 401, 403, 404, 413, 415, 431, 500, 503}) {
    EXPECT_FALSE(reason_phrase(status).empty()) << status;
  }
  // The quote inside the text has to come out escaped.
  EXPECT_EQ(error_body("a\"b"), R"({"error":"a\"b","ok":false})");
  EXPECT_EQ(empty_json_object(), "{}");
}

TEST(Token, TwentyFourLowercaseHexDigitsEachTimeNew) {
  // With 96 random bits per token, a repeat within 50 draws is practically impossible, so a
  // smaller set points to a broken source and not to bad luck.
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string token = make_token();
    ASSERT_EQ(token.size(), 24u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(Listener, PortZeroGivesARealPortAndTheBannerShowsIt) {
  i18n::ScopedThreadLanguage english(i18n::Language::En);
  // Port 0 lets the system pick a free port, so the test does not depend on a fixed one.
  auto listener = bind_listener("127.0.0.1", 0);
  ASSERT_TRUE(listener.has_value());
  auto bound = local_address(listener->fd);
  ASSERT_TRUE(bound.has_value());
  EXPECT_NE(bound->port, 0);
  EXPECT_TRUE(bound->loopback);
  EXPECT_EQ(bound->text, "127.0.0.1:" + std::to_string(bound->port));
  ServeSettings settings = default_serve_settings();
  // With default settings neither note is printed, and the target is the default path ".".
  EXPECT_EQ(serve_banner(settings, *bound, "tok"),
            "Gantrywell is open\n"
            "  Screen  http://" + bound->text + "/?token=tok\n"
            "  API     POST http://" + bound->text + "/api   (Authorization: Bearer tok)\n"
            "  Target  .\n"
            "  Ctrl+C to stop\n");
  settings.allow_writes = true;
  // A copy with the flag cleared brings out the remote note without opening a port to the outside.
  // The search text spans two lines, so it also checks that the writes note comes first.
  BoundAddress outward = *bound;
  outward.loopback = false;
  std::string banner = serve_banner(settings, outward, "tok");
  EXPECT_NE(banner.find("  Note: operations that write are allowed\n  Note: this is reachable"), std::string::npos);

  // The same port again is taken.
  auto again = bind_listener("127.0.0.1", bound->port);
  EXPECT_FALSE(again.has_value());
  // The .invalid domain is reserved and never resolves, so this takes the path of a failed lookup.
  EXPECT_FALSE(bind_listener("no-such-host.invalid", 0).has_value());
  // The length of 11 keeps the NUL and the "x" in the string: nine characters of address, then
  // those two. Without it the string would end at the NUL and bind as usual.
  EXPECT_FALSE(bind_listener(std::string("127.0.0.1\0x", 11), 0).has_value());

  for (auto [host, loopback] : {std::pair{"0.0.0.0", false}, std::pair{"::1", true}, std::pair{"127.0.0.2", true}}) {
    auto l = bind_listener(host, 0);
    if (!l) continue;  // no IPv6 here
    auto b = local_address(l->fd);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->loopback, loopback) << host;
    // The IPv6 text must have its brackets, as it goes straight into the banner's URLs.
    if (std::string_view(host) == "::1") {
      EXPECT_EQ(b->text, "[::1]:" + std::to_string(b->port));
    }
  }
}

/// Whole connections through the server's own waiting room, served on this
/// thread: bytes in over a loopback socket, the reply's bytes out, and the
/// lines the accept loop prints.
class Connection : public Routes {
 protected:
  // Replaces the invented place of Routes with the one really bound, so the Host checks and the
  // port to dial agree with the socket.
  Connection() {
    auto bound = bind_listener("127.0.0.1", 0);
    EXPECT_TRUE(bound.has_value());
    listener_ = std::move(*bound);
    place_ = *local_address(listener_.fd);
  }

  /// Sends `bytes` (then shuts the sending side, unless told not to) and
  /// turns the room until the server has closed the connection.
  std::string exchange(const std::string& bytes, const HttpLimits& limits = {}, bool close_after = true) {
    std::unique_ptr<WaitingRoom> room = server_room(
        listener_, settings_, kToken, place_, backends_,
        [this](std::string_view key, const core::CoreError& error) {
          lines_.push_back(i18n::message(key, {{"error", i18n::describe_core_error(error)}}));
        },
        limits);
    core::Fd client = testing::dial(place_.port);
    // Sending and receiving have threads of their own, because the room is turned on this one: a
    // large send that blocked here would leave nobody to read it.
    std::thread writer([&] {
      testing::send_until_closed(client, bytes);
      // Closes only the sending direction: the server sees the end of the request, and the client
      // can still read the reply.
      if (close_after) ::shutdown(client.fd, SHUT_WR);
    });
    // Set by the reader thread and polled by this one, hence atomic. `reply` itself is a plain
    // string and is used here only after the reader has been joined.
    std::atomic<bool> closed = false;
    std::string reply;
    std::thread reader([&] {
      reply = testing::reply_of(client);
      closed = true;
    });
    while (!closed) room->turn(10ms);
    // Both threads refer to locals of this function, so they have to end before it returns.
    writer.join();
    reader.join();
    return reply;
  }

  core::Fd listener_;
  std::vector<std::string> lines_;  // what the server printed on standard error
};

TEST_F(Connection, TheReplyIsWrittenInTheRequestsLanguage) {
  // No token is sent, so the answer is a 401 whose text shows the language. The "lang" parameter
  // asks for German and wins over the Japanese header.
  std::string reply = exchange("GET /api/tools?lang=de HTTP/1.1\r\nAccept-Language: ja\r\n\r\n");
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 401 Unauthorized\r\n"));
  EXPECT_NE(reply.find("\r\nReferrer-Policy: no-referrer\r\n"), std::string::npos);
  EXPECT_TRUE(reply.ends_with("\r\n\r\n" + error_body("Falsches Passwort")));
  // The language is put back after the reply.
  EXPECT_EQ(i18n::current_language(), i18n::Language::En);
  // Without the parameter the header decides by weight, not by position: German at 0.8 beats
  // Japanese at 0.5, although it is listed second.
  reply = exchange("GET /x HTTP/1.1\r\nAccept-Language: ja;q=0.5, de;q=0.8\r\n\r\n");
  EXPECT_TRUE(reply.ends_with(error_body("Falsches Passwort")));
  EXPECT_TRUE(lines_.empty());
}

TEST_F(Connection, ARefusedBodyIsAnsweredBeforeTheRestArrives) {
  HttpLimits limits;
  // Far below the 200000 bytes announced, so the head alone is enough to refuse the request.
  limits.max_body = 1000;
  limits.drain_time = 2s;
  // The client keeps sending its body after the answer; it still reads the 413.
  std::string body(200'000, 'x');
  // The request carries no token either, yet the answer is 413 and not 401, because head_reply
  // looks at the size first.
  std::string reply = exchange(
      "POST /api HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 200000\r\n\r\n" + body, limits);
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 413 Content Too Large\r\n")) << reply.substr(0, 80);
  EXPECT_TRUE(reply.ends_with(error_body("The request body is too large")));
  EXPECT_TRUE(lines_.empty());
}

TEST_F(Connection, ConnectionsThatEndEarly) {
  struct Case {
    std::string bytes;
    bool close_after;
    std::string line;  // printed on standard error; none when empty
  };
  // The third row sends 3 of its 10 announced bytes. It needs the valid token, because without it
  // the head would be answered with 401 and the body never awaited. The last row keeps its sending
  // side open, so only the time limit can end it.
  const Case cases[] = {
      // Closed before a byte: there was no request.
      {"", true, ""},
      // The client stops sending half-way through the head, or through the body.
      {"GET /api/tools HTTP/1.1\r\nHost: 127.", true,
       "Failed to handle the connection: Input/output error: the connection ended before the end of the request head"},
      {"POST /api HTTP/1.1\r\nAuthorization: Bearer " + std::string(kToken) + "\r\nContent-Length: 10\r\n\r\nabc", true,
       "Failed to handle the connection: Input/output error: failed to fill whole buffer"},
      // It stays, and sends no more.
      {"GET / HTTP/1.1\r\n", false,
       "Failed to handle the connection: Input/output error: timed out waiting for the client"},
  };
  HttpLimits limits;
  // Kept short because the silent client in the last row is waited for until this runs out.
  limits.head_time = 100ms;
  for (const Case& c : cases) {
    // The lines gather across exchanges, so each row starts with an empty list.
    lines_.clear();
    // None of these clients gets a single byte back; the failure shows only in the reported line.
    EXPECT_EQ(exchange(c.bytes, limits, c.close_after), "") << c.bytes;
    EXPECT_EQ(lines_, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line}) << c.bytes;
  }
}

}  // namespace
}  // namespace gw::serve
