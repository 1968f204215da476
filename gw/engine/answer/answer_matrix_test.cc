// Tests of the dispatcher across every operation, in every kind of folder.
// Every operation, decoded from a JSON body with its fields, runs on a copy of
// the check fixture, on an empty folder and on a folder outside git: each
// answers an envelope of the right form, and none writes outside its project.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <iostream>

#include "gw/engine/answer/answer.h"
#include "gw/engine/ops/op_decode.h"
#include "gw/history/test_repo.h"
#include "gw/i18n/catalog.h"

namespace gw::engine {
namespace {

namespace fs = std::filesystem;

// One body per operation, in operation order, every field given.
const char* const kBodies[] = {
    R"({"op":"scan"})",
    R"({"op":"check"})",
    R"({"op":"behavior"})",
    R"({"op":"templates"})",
    R"({"op":"fit"})",
    R"({"op":"place","kind":"feature","name":"cart"})",
    R"({"op":"contract","task":"tidy the orders"})",
    R"({"op":"brief","intent":"a small shop"})",
    R"({"op":"found","name":"shop","intent":"a small shop",
        "design":{"template":"feature-sliced","why":"slices by feature","about":"a shop","src":"src","ext":"ts",
                  "part":[{"name":"cart","does":"holds what is bought"},{"name":"catalog","does":"lists what is sold"}]}})",
    R"({"op":"emit","check":true})",
    R"({"op":"decided","what":"orders stay in memory","why":"no database yet","about":["total"],
        "supersedes":[],"region":"src/app","deadend":false})",
    R"({"op":"context","paths":["src/main.ts","src/app/orders/index.ts"]})",
    R"({"op":"assign","region":"src/app","task":"tidy","ticket":false})",
    R"({"op":"view"})",
    R"({"op":"adopt","template":"clean","name":"shop"})",
    R"({"op":"init","name":"shop"})",
    R"({"op":"accept"})",
    R"({"op":"approve"})",
    R"({"op":"start","task":"tidy the orders"})",
    R"({"op":"finish","id":1})",
    R"({"op":"tasks"})",
    R"({"op":"plan","agents":2})",
    R"({"op":"doctor"})",
    R"({"op":"board","seats":[{"region":"src/app","name":"ann","agent":"claude","task":"t","group":"g",
                               "x":1.5,"y":-2.5}]})",
    R"({"op":"conflict","a":"HEAD","b":"HEAD"})",
    R"({"op":"diverged"})",
    R"({"op":"decide","dismiss":"new-dependency","unmute":"new-dependency"})",
    R"({"op":"park","region":"src/app","done":["moved the orders"],"next":"test them"})",
    R"({"op":"repair"})",
    R"({"op":"begin"})",
    R"({"op":"stopped","limit":10})",
    R"({"op":"past","symbol":"total","path":"src/app.ts","limit":5})",
    R"({"op":"ci","base":"HEAD"})",
};
// The matrix test indexes the bodies by operation number, so adding an operation without a body
// here stops the build instead of reading past the array.
static_assert(std::size(kBodies) == kOpCount);

// Operations whose work another part of the program brings; they may still
// say that they are not available in this build.
const std::set<std::string> kMayBeUnavailable = {"repair", "begin", "doctor", "view"};

// Compares only the end, because the text starts with the error's kind and the operation's name,
// as in "Input/output error: operation view is not available in this build". The wording is
// English, so the caller has to hold the thread's language at English.
bool unavailable(const core::Envelope& e) {
  return e.error && e.error->ends_with("is not available in this build");
}

/// The names directly in `dir`.
std::set<std::string> top_listing(const fs::path& dir) {
  // Folder iteration has no fixed order; a set makes two listings comparable with ==.
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir)) out.insert(entry.path().filename().string());
  return out;
}

// The fixture is looked for under GW_SOURCE_DIR, or under the working folder when that is unset.
// Copying throws on failure, so a missing fixture fails the test at once.
void copy_fixture(const fs::path& to) {
  const char* top = std::getenv("GW_SOURCE_DIR");
  fs::copy(fs::path(top ? top : ".") / "tests/fixtures/check-shop", to, fs::copy_options::recursive);
}

/// HOME pointed at an empty folder for the life of the value.
class ScopedHome {
 public:
  explicit ScopedHome(const fs::path& home) {
    // The old value is copied into a string before setenv runs, since the pointer from getenv may
    // not outlive a change of the environment.
    if (const char* old = std::getenv("HOME")) old_ = old;
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
  }
  ~ScopedHome() {
    // An unset HOME is put back as unset, not as an empty string.
    if (old_) ::setenv("HOME", old_->c_str(), 1);
    else ::unsetenv("HOME");
  }

 private:
  // None when HOME was not set at all, which is different from set but empty.
  std::optional<std::string> old_;
};

// The member order matters: home_ is built from scratch_, so it has to come after it. Destruction
// runs the other way round, so HOME is restored before the scratch folder it points into goes
// away.
class AnswerMatrix : public ::testing::Test {
 protected:
  // Needed by unavailable(), which compares English text.
  i18n::ScopedThreadLanguage english_{i18n::Language::En};
  history::testing::TempDir scratch_;
  ScopedHome home_{scratch_.dir() / "home"};
};

// The operations run one after another on the same folder, so each meets whatever the earlier ones
// left there. The test therefore asks for the form of each envelope and leaves open whether an
// operation succeeds or is refused.
TEST_F(AnswerMatrix, EveryOperationAnswersAnEnvelopeInEveryKindOfFolder) {
  history::testing::TestRepo shop;
  copy_fixture(scratch_.dir() / "copy");
  // The fixture's top entries go one by one into the repository's own folder. The copy in scratch
  // is only a stop on the way and is removed below, because the listing at the end of the test
  // allows no such name.
  for (const auto& entry : fs::directory_iterator(scratch_.dir() / "copy")) {
    fs::copy(entry.path(), shop.dir() / entry.path().filename(), fs::copy_options::recursive);
  }
  // The bodies of conflict and ci name HEAD, which resolves only once there is a commit.
  shop.commit("the shop");
  fs::create_directories(scratch_.dir() / "empty");
  copy_fixture(scratch_.dir() / "outside-git");
  fs::remove_all(scratch_.dir() / "copy");

  // The last two folders lie directly in scratch_, so anything an operation wrote beside its
  // project would show in the final listing of scratch_.
  const fs::path folders[] = {shop.dir(), scratch_.dir() / "empty", scratch_.dir() / "outside-git"};
  // Relative paths would land in the working folder.
  const std::set<std::string> here = top_listing(fs::current_path());
  std::set<std::string> still_unavailable;
  for (const fs::path& root : folders) {
    for (size_t i = 0; i < kOpCount; ++i) {
      SCOPED_TRACE(root.filename().string() + " " + kBodies[i]);
      auto op = decode_op(kBodies[i]);
      ASSERT_TRUE(op.has_value()) << op.error().text();
      // The position in kBodies, the variant's index and the position in kOpNames must be one
      // number. The test stops here on a mismatch, since each check below looks the name up by
      // `i`.
      ASSERT_EQ(op->index(), i);
      core::Envelope e = answer_op(root, *op);
      EXPECT_EQ(e.op, kOpNames[i]);
      std::string text = core::envelope_json_compact(e);
      // This pins the order of the leading keys as well as their values, so a new tool version has
      // to be entered here too.
      EXPECT_TRUE(text.starts_with(R"({"schema_version":1,"tool":"gantrywell","tool_version":"0.1.4","op":")"))
          << text;
      // An envelope holds either data or an error, never both and never neither.
      if (e.ok) {
        EXPECT_TRUE(e.data.has_value());
        EXPECT_FALSE(e.error.has_value());
      } else {
        EXPECT_FALSE(e.data.has_value());
        ASSERT_TRUE(e.error.has_value());
        // Only plan and conflict may fail with an empty error text; every other operation has to
        // say something.
        EXPECT_FALSE(e.error->empty() && kOpNames[i] != "plan" && kOpNames[i] != "conflict");
        EXPECT_EQ(e.blocking, 0u);
        EXPECT_EQ(e.warnings, 0u);
      }
      if (unavailable(e)) {
        // A set, so an operation that is unavailable in all three folders is reported once.
        still_unavailable.insert(std::string(kOpNames[i]));
        EXPECT_TRUE(kMayBeUnavailable.contains(std::string(kOpNames[i])));
      }
      // Only the project's own folder changes (connecting AI tools is what
      // begin and repair do in the home folder).
      if (kOpNames[i] != "begin" && kOpNames[i] != "repair") {
        // Checked after each operation so that the trace names the one that wrote. Nothing empties
        // the home folder between runs, so a later check also sees what begin or repair left
        // there.
        EXPECT_TRUE(fs::is_empty(scratch_.dir() / "home"));
      }
    }
  }
  // An exact match: the home folder and the two project folders, with no file that an operation
  // dropped in their parent.
  EXPECT_EQ(top_listing(scratch_.dir()), (std::set<std::string>{"empty", "home", "outside-git"}));
  EXPECT_EQ(top_listing(fs::current_path()), here);
  // Printed for the reader of the test log, not checked; the list is empty when every operation
  // answered.
  std::string names;
  for (const std::string& n : still_unavailable) names += n + " ";
  std::cout << "not available in this build: " << names << "\n";
}

// The operations behind the tools an agent calls, with valid fields, on a
// project founded in a blank folder: every one does its job.
TEST_F(AnswerMatrix, EveryAgentToolOperationAnswersOkOnAFoundedProject) {
  history::testing::TestRepo project;
  // Uses EXPECT and not ASSERT because the lambda returns an envelope, and ASSERT can only be used
  // where the function returns void. An unavailable operation passes only if kMayBeUnavailable
  // lists it.
  auto run = [&](const fs::path& root, const std::string& body) {
    SCOPED_TRACE(body);
    auto op = decode_op(body);
    EXPECT_TRUE(op.has_value()) << op.error().text();
    core::Envelope e = answer_op(root, *op);
    if (unavailable(e)) {
      EXPECT_TRUE(kMayBeUnavailable.contains(e.op)) << e.op;
      return e;
    }
    EXPECT_TRUE(e.ok) << e.op << ": " << e.error.value_or("");
    return e;
  };
  ASSERT_TRUE(run(project.dir(), R"({"op":"found","name":"shop","intent":"a small shop",
        "design":{"template":"feature-sliced","why":"slices by feature","about":"a shop","src":"src","ext":"ts",
                  "part":[{"name":"cart","does":"holds what is bought"},
                          {"name":"catalog","does":"lists what is sold"}]}})")
                  .ok);
  // Puts the founded files into the last commit, which behavior compares the working files with.
  project.commit("founded");
  core::Envelope templates = run(project.dir(), R"({"op":"templates"})");
  // The kind is read from the first template in the answer rather than written here; place must
  // then accept it on the founded project.
  std::string kind = templates.data->at("templates")[0]["kinds"][0];
  // decided and park name their region themselves, because no ticket has been started yet from
  // which they could take one.
  for (std::string body : {R"({"op":"check"})", R"({"op":"brief","intent":"a small shop"})",
                           R"({"op":"emit"})",
                           R"({"op":"decided","what":"carts stay in memory","why":"no database yet",
                               "about":["cart"],"region":"src/features/cart","deadend":true})",
                           R"({"op":"park","done":["laid the cart"],"next":"price it","region":"src/features/cart"})",
                           R"({"op":"context","paths":["src/features/cart/index.ts"]})",
                           R"({"op":"contract","task":"price the cart"})"}) {
    run(project.dir(), body);
  }
  run(project.dir(), R"({"op":"place","kind":")" + kind + R"(","name":"checkout"})");
  // finish needs the id that start hands out, so it is read from the answer and not assumed.
  core::Envelope started = run(project.dir(), R"({"op":"start","task":"price the cart"})");
  ASSERT_TRUE(started.data);
  run(project.dir(), R"({"op":"finish","id":)" + started.data->at("id").dump() + "}");
  // These run after the ticket is finished, so they see a project that has both a decision and a
  // closed ticket.
  for (std::string body : {R"({"op":"tasks"})", R"({"op":"behavior"})", R"({"op":"fit"})", R"({"op":"scan"})",
                           R"({"op":"diverged"})", R"({"op":"stopped"})"}) {
    run(project.dir(), body);
  }
  // Adopting gets a folder of its own, since founding already wrote a spec in the other. The body
  // leaves out the name, which is optional.
  history::testing::TempDir blank;
  run(blank.dir(), R"({"op":"adopt","template":"clean"})");
  EXPECT_TRUE(fs::is_empty(scratch_.dir() / "home"));
}

}  // namespace
}  // namespace gw::engine
