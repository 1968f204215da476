/*
 * Drives the screen's routes against a made-up home folder and checks which folders may be opened.
 * Requests go through route_request with a valid token, except in the main screen test, which
 * calls its route function directly. Two lists must be kept apart: the recent-folders file, which
 * opening a folder changes, and the chosen folders in settings_, which decide whether a request is
 * served. Operations end in a backend that notes the folder in ran_, so a test can tell whether
 * one got through.
 */
#include "gw/serve/screen_routes.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "gw/core/paths.h"
#include "gw/core/test_tree.h"
#include "gw/engine/testing/fake_home_testing.h"
#include "gw/i18n/catalog.h"
#include "gw/serve/page_text.h"
#include "gw/serve/recent_folders.h"

namespace gw::serve {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using Folders = std::vector<std::string>;

constexpr std::string_view kToken = "0123456789abcdef01234567";

constexpr std::string_view kSpec = R"([project]
name = "tiny"

[[layer]]
name = "app"
paths = ["src/**"]
)";

// A home folder with its recent-folders file, projects under it, and a
// server in start mode whose own folder is a project of its own.
class ScreenRoutes : public ::testing::Test {
 protected:
  ScreenRoutes() {
    home_.tree().write("home/code/app/.gantrywell/spec.toml", std::string(kSpec));
    home_.tree().write("home/code/app/src/a.ts", "export const a = 1;\n");
    home_.tree().write("home/code/app/.git/HEAD", "");
    home_.tree().write("home/code/lib/Cargo.toml", "");
    home_.tree().write("own/.gantrywell/spec.toml", std::string(kSpec));
    home_.tree().mkdir("elsewhere/x");
    home_.tree().mkdir("elsewhere/y");
    settings_.path = home_.scratch("own");
    settings_.start = true;
    settings_.allow_writes = true;
    // Members are built before this body runs, so the fake home is already in place when the
    // file's path is asked for.
    settings_.recent_file = recent_folders_file();
    settings_.chosen = std::make_shared<ChosenFolders>();
    place_.text = "127.0.0.1:8080";
    place_.port = 8080;
    place_.loopback = true;
    // Records the folder of each operation and reports success without doing work, so a 200 from
    // POST /api means only that the request was let through.
    backends_.run_op = [this](const fs::path& root, const engine::Op& op) {
      ran_.push_back(root);
      return core::Envelope::success(std::string(engine::op_name(op)), json::object());
    };
  }

  // Sends a complete request with a valid token; a 403 therefore comes from the folder, not from
  // the token.
  HttpReply route(std::string method, std::string path, std::string query = "", std::string body = "") {
    HttpRequest r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.query = std::move(query);
    r.body = std::move(body);
    r.authorization = "Bearer " + std::string(kToken);
    r.content_type = "application/json";
    return route_request(r, settings_, kToken, place_, backends_);
  }
  std::string slash(std::string_view rel) const { return core::canonical_path_string(home_.scratch(rel)); }
  Folders recent() const { return read_recent_folders(settings_.recent_file); }

  i18n::ScopedThreadLanguage english_{i18n::Language::En};
  engine::testing::FakeHome home_;
  ServeSettings settings_;
  BoundAddress place_;
  Backends backends_;
  std::vector<fs::path> ran_;
};

TEST_F(ScreenRoutes, TheStartPageListsTheRecentAndFoundFolders) {
  // A list written before folders were held to the rule: of it, only the
  // projects that are still there are offered (and chosen).
  for (std::string folder : {std::string("/"), std::string("/gone/r1"), home_.home().string(), home_.home().string() + "/.ssh",
                             home_.scratch("elsewhere").string(), slash("home/code/lib")}) {
    home_.tree().mkdir("home/.ssh");
    // Six entries go in and one should come out: the root, a missing folder, the home folder and
    // its .ssh, and a folder without a project are dropped by choice_refusal; only lib, with its
    // Cargo.toml, stays.
    remember_folder(settings_.recent_file, folder);
  }
  for (std::string path : {"/", "/start"}) {
    HttpReply reply = route("GET", path);
    ASSERT_EQ(reply.status, 200) << path;
    EXPECT_EQ(reply.content_type, kHtmlType);
    EXPECT_NE(reply.body.find("\"recent\":[\"" + slash("home/code/lib") + "\"]"), std::string::npos);
    // app was never remembered; it comes from the folders start_data finds.
    EXPECT_NE(reply.body.find("\"path\":\"" + slash("home/code/app") + "\""), std::string::npos);
    EXPECT_NE(reply.body.find("\"token\":\"" + std::string(kToken) + "\""), std::string::npos);
  }
  // Every page carries the content policy as a header too.
  EXPECT_NE(reply_head(route("GET", "/start")).find("\r\nContent-Security-Policy: " + std::string(kPagePolicyHeader) +
                                                    "\r\n"),
            std::string::npos);
  EXPECT_EQ(reply_head(route("POST", "/folder", "", "/")).find("Content-Security-Policy"), std::string::npos);
}

TEST_F(ScreenRoutes, TheMainScreenRemembersItsFolderEvenWhenItFails) {
  settings_.start = false;
  // Called directly, the route does not ask serves_folder, so the folder need not be chosen first.
  HttpReply page = main_screen_route(settings_, home_.scratch("home/code/app"));
  ASSERT_EQ(page.status, 200) << page.body.substr(0, 300);
  EXPECT_EQ(page.content_type, kHtmlType);
  EXPECT_TRUE(page.body.starts_with("<!doctype html>"));
  EXPECT_EQ(recent(), (Folders{home_.scratch("home/code/app").string()}));

  home_.tree().write("broken/.gantrywell/spec.toml", "[[[ not toml");
  HttpReply failed = main_screen_route(settings_, home_.scratch("broken"));
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.content_type, kJsonType);
  json body = json::parse(failed.body);
  EXPECT_EQ(body["ok"], false);
  EXPECT_FALSE(body["error"].get<std::string>().empty());
  EXPECT_EQ(recent().front(), home_.scratch("broken").string());

  // A folder given relative to the server's working folder is remembered as it resolves.
  fs::path before = fs::current_path();
  // The working folder belongs to the whole process, so it is put back right after the call. From
  // home/code, "app/src/.." resolves to home/code/app, which then moves ahead of broken.
  fs::current_path(home_.scratch("home/code"));
  main_screen_route(settings_, "app/src/..");
  fs::current_path(before);
  EXPECT_EQ(recent().front(), slash("home/code/app"));
}

TEST_F(ScreenRoutes, TheFolderCheckAnswersInFieldOrderAndChoosesOnlyAProject) {
  const std::string app = slash("home/code/app");
  const std::string good = R"({"ok":true,"path":")" + app + R"(","name":"app","mark":".git","known":true,"why":null})";
  // When choice_refusal objects, the route starts from a fresh FolderCheck, so path and name are
  // empty, the refused path is not echoed, and only the reason is set.
  auto refused = [](std::string_view why) {
    return R"({"ok":false,"path":"","name":"","mark":null,"known":false,"why":")" + std::string(why) + R"("})";
  };
  home_.tree().mkdir("home/.ssh");
  home_.tree().write("home/.config/tool/package.json", "{}");
  home_.tree().write("home/notes/todo.txt", "");
  home_.tree().mkdir("home/new");
  struct Case {
    std::string body;
    std::string answer;
  };
  // A JSON object with a string "path" gives that string. A quoted JSON string is no object, so
  // the whole text goes on and check_folder strips blanks and quotes. With {"path": 7} no string
  // is found, so the object's own text is taken as a folder name and is missing. A path to a file
  // stands for its folder, here the hidden .gantrywell. home/code/.. resolves to the home folder,
  // and the folder above that is off limits as well.
  const Case cases[] = {
      {json{{"path", app}}.dump(), good},
      {app, good},
      {" \"" + app + "\"\n", good},
      // An empty folder, to start a project in.
      {slash("home/new"), R"({"ok":true,"path":")" + slash("home/new") + R"(","name":"new","mark":null,"known":false,"why":null})"},
      // A file's folder, hidden in the home folder.
      {app + "/.gantrywell/spec.toml", refused("off-limits")},
      {"/", refused("off-limits")},
      {home_.home().string(), refused("off-limits")},
      {home_.home().string() + "/code/..", refused("off-limits")},
      {home_.scratch("").string(), refused("off-limits")},
      {slash("home/.ssh"), refused("off-limits")},
      {slash("home/.config/tool"), refused("off-limits")},
      {slash("home/notes"), refused("not-a-project")},
      {home_.scratch("elsewhere").string(), refused("not-a-project")},
      {R"({"path": 7, "other": 1})", refused("missing")},
      {R"({"path":"  "})", refused("empty")},
      {"", refused("empty")},
  };
  for (const Case& c : cases) {
    HttpReply reply = route("POST", "/folder", "", c.body);
    EXPECT_EQ(reply.status, 200) << c.body;
    EXPECT_EQ(reply.content_type, kJsonType);
    // Compared as text, not as parsed JSON, so the order of the fields is checked too.
    EXPECT_EQ(reply.body, c.answer) << c.body;
  }
  HttpReply lib = route("POST", "/folder", "", slash("home/code/lib"));
  EXPECT_EQ(json::parse(lib.body)["mark"], "Cargo.toml");
  // Only opening a folder puts it into the recent list; a check does not.
  EXPECT_EQ(recent(), Folders{});
  // What was refused is not served; what was checked good is.
  EXPECT_EQ(route("GET", "/api/tools", "path=" + home_.home().string()).status, 403);
  EXPECT_EQ(route("GET", "/api/tools", "path=" + slash("home/notes")).status, 403);
  EXPECT_EQ(route("GET", "/api/tools", "path=" + slash("home/new")).status, 200);
}

TEST_F(ScreenRoutes, ThePickerAnswers) {
  settings_.picker = nullptr;
  HttpReply none = route("POST", "/pick");
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(none.body, error_body("A folder cannot be chosen the way this was started"));

  // The dialog's answer is held to the same places as a check, but needs no project.
  home_.tree().mkdir("home/.ssh");
  home_.tree().write("home/notes/todo.txt", "");
  const std::string off_limits = json(i18n::lookup_message("screen.start.bad-off-limits")).dump();
  struct Case {
    PickOutcome outcome;
    std::string answer;
  };
  // home/notes passes here although the folder check refuses it: pick_route calls choice_refusal
  // with false as its last argument, where folder_check_route gives true. This answer is a plain
  // nlohmann::json, which sorts its keys, so "error" comes before "path" whatever the order of
  // assignment. A cancelled dialog also gives a null path; "unavailable" sets the other case
  // apart.
  const Case cases[] = {
      {{PickOutcome::Kind::Chosen, slash("home/notes")}, R"({"path":")" + slash("home/notes") + R"("})"},
      {{PickOutcome::Kind::Chosen, home_.home()}, R"({"error":)" + off_limits + R"(,"path":null})"},
      {{PickOutcome::Kind::Chosen, home_.home() / ".ssh"}, R"({"error":)" + off_limits + R"(,"path":null})"},
      {{PickOutcome::Kind::Chosen, "/"}, R"({"error":)" + off_limits + R"(,"path":null})"},
      {{PickOutcome::Kind::Chosen, "C:\\work\\x"}, R"({"error":"That place was not found","path":null})"},
      {{PickOutcome::Kind::Cancelled, {}}, R"({"path":null})"},
      {{PickOutcome::Kind::Unavailable, {}}, R"({"path":null,"unavailable":true})"},
  };
  for (const Case& c : cases) {
    settings_.picker = [&] { return c.outcome; };
    HttpReply reply = route("POST", "/pick");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, c.answer) << c.outcome.path;
  }
  // The dialog chose; opening the folder is what puts it into the list.
  EXPECT_EQ(recent(), Folders{});
  EXPECT_EQ(route("GET", "/api/tools", "path=" + slash("home/notes")).status, 200);
  EXPECT_EQ(route("GET", "/api/tools", "path=" + home_.home().string()).status, 403);
}

TEST_F(ScreenRoutes, AFolderIsServedOnlyWhenItIsTheServersOwnOrWasChosen) {
  // Asks for the screen and for an operation on the same folder and expects both to be let through
  // or both refused. An allowed call has effects: it puts the folder into the recent list and into
  // ran_.
  auto status_for = [&](const std::string& folder) {
    std::string query = "path=" + folder;
    int screen = route("GET", "/", query).status;
    int api = route("POST", "/api", query, R"({"op":"accept"})").status;
    EXPECT_EQ(screen == 200, api == 200) << folder;
    return api;
  };
  const std::string lib = home_.scratch("home/code/lib").string();
  const std::string app = home_.scratch("home/code/app").string();
  const std::string elsewhere = home_.scratch("elsewhere/x").string();
  const std::string picked = home_.scratch("elsewhere/y").string();
  for (const std::string& f : {lib, app, elsewhere, picked}) EXPECT_EQ(status_for(f), 403) << f;
  HttpReply refused = route("GET", "/", "path=" + elsewhere);
  EXPECT_EQ(refused.body, error_body("This folder was not chosen on this screen: " + elsewhere +
                                     ". Choose it on the start page first."));
  EXPECT_TRUE(ran_.empty());

  // The server's own folder, in any spelling.
  EXPECT_EQ(route("GET", "/api/tools", "path=" + home_.scratch("own").string() + "/.").status, 200);
  // The start page's lists.
  remember_folder(settings_.recent_file, lib);
  // Serving the start page is what chooses these two: lib from the recent list, app from the found
  // folders. Being in the recent list alone would not do, as serves_folder does not read it.
  ASSERT_EQ(route("GET", "/start").status, 200);
  EXPECT_EQ(status_for(lib), 200);
  EXPECT_EQ(status_for(app), 200);
  // A good folder check, and a chosen folder of the picker.
  EXPECT_EQ(status_for(elsewhere), 403);
  // elsewhere/x is empty, so the check accepts it as a folder to start a project in.
  route("POST", "/folder", "", json{{"path", elsewhere}}.dump());
  EXPECT_EQ(status_for(elsewhere), 200);
  EXPECT_EQ(status_for(picked), 403);
  settings_.picker = [&] { return PickOutcome{PickOutcome::Kind::Chosen, picked}; };
  route("POST", "/pick");
  EXPECT_EQ(status_for(picked), 200);
  // Shows that ran_ was empty above because of the refusals, not because the backend never
  // records.
  EXPECT_FALSE(ran_.empty());
}

}  // namespace
}  // namespace gw::serve
