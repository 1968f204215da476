// Tests of the dispatcher: single operations' answers, error envelopes, operations not built.
#include "gw/engine/answer/answer.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "gw/engine/chain/spec_lock.h"
#include "gw/engine/memory/handoff.h"
#include "gw/engine/ops/op_decode.h"
#include "gw/engine/testing/test_project.h"
#include "gw/i18n/catalog.h"
#include "gw/store/db.h"
#include "gw/store/tasks.h"

namespace gw::engine {
namespace {

// The smallest spec these tests approve: a project name and one layer. The second approve test
// appends another layer to it.
const std::string kSpec = "[project]\nname = \"shop\"\n\n[[layer]]\nname = \"app\"\npaths = [\"src/app/**\"]\n";

// The project folder root_ and the helpers put and has come from TestProject. The language is held
// at English because the tests compare whole sentences.
class Answer : public TestProject {
 protected:
  i18n::ScopedThreadLanguage english_{i18n::Language::En};
};

// A first approval, with no lock to compare the spec with.
TEST_F(Answer, ApproveWritesTheLockAndNamesIt) {
  put(".gantrywell/spec.toml", kSpec);
  core::Envelope e = answer_op(root_, ops::Approve{});
  ASSERT_TRUE(e.ok) << e.error.value_or("");
  EXPECT_EQ(e.op, "approve");
  EXPECT_FALSE(e.error.has_value());
  ASSERT_TRUE(e.data.has_value());
  // The whole object is compared, so this also shows that no "revision" key appears when there was
  // no earlier lock to differ from.
  EXPECT_EQ(*e.data, (nlohmann::json{{"lock", (root_ / ".gantrywell/spec.lock").string()}}));
  EXPECT_EQ(e.blocking, 0u);
  EXPECT_EQ(e.warnings, 0u);
  // Two layers of result: the outer one says whether the comparison could be made, the inner one
  // holds a difference if there is one.
  auto drift = spec_lock_drift(root_);
  ASSERT_TRUE(drift.has_value());
  EXPECT_FALSE(drift->has_value());  // the spec now matches its lock
}

// The counterpart of the test above: a lock exists and the spec has changed since, so the answer
// carries a second key.
TEST_F(Answer, ApproveTakesAHandEditIntoTheChainAndNamesItsRevision) {
  put(".gantrywell/spec.toml", kSpec);
  // This approval writes the lock that the edit below then departs from.
  ASSERT_TRUE(answer_op(root_, ops::Approve{}).ok);
  put(".gantrywell/spec.toml", kSpec + "\n[[layer]]\nname = \"domain\"\npaths = [\"src/domain/**\"]\n");
  core::Envelope e = answer_op(root_, ops::Approve{});
  ASSERT_TRUE(e.ok) << e.error.value_or("");
  ASSERT_TRUE(e.data.has_value());
  // The edit becomes a file of its own in the spec folder, numbered 0001 as the first revision
  // there. Approving also renews the lock, which is why the drift check below finds nothing.
  EXPECT_EQ(*e.data, (nlohmann::json{{"lock", (root_ / ".gantrywell/spec.lock").string()},
                                     {"revision", (root_ / ".gantrywell/spec/0001-edited-by-hand-and-approved.toml").string()}}));
  auto drift = spec_lock_drift(root_);
  ASSERT_TRUE(drift.has_value());
  EXPECT_FALSE(drift->has_value());
}

// The failure comes back from dispatch_op as an error, and answer_op turns it into this envelope.
TEST_F(Answer, AFailedOperationIsAnErrorEnvelopeNamingTheOperation) {
  // No spec to approve: the work behind the operation fails.
  core::Envelope e = answer_op(root_, ops::Approve{});
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(e.op, "approve");
  EXPECT_FALSE(e.data.has_value());
  ASSERT_TRUE(e.error.has_value());
  // Only the kind's text is pinned; the detail after the colon is left open.
  EXPECT_TRUE(e.error->starts_with("Input/output error: ")) << *e.error;
  EXPECT_EQ(e.blocking, 0u);
  EXPECT_EQ(e.warnings, 0u);
  // A failed approval must not leave a lock behind, or a later check would compare with a spec
  // that was never approved.
  EXPECT_FALSE(has(".gantrywell/spec.lock"));

  std::string text = core::envelope_json_compact(e);
  // In the written form "error" follows "ok" directly, with no data key between them.
  EXPECT_TRUE(text.starts_with(R"({"schema_version":1,"tool":"gantrywell","tool_version":"0.1.4","op":"approve","ok":false,"error":)"))
      << text;
  EXPECT_TRUE(text.ends_with(R"(,"blocking":0,"warnings":0})")) << text;
}

// Goes through the overload that takes an Op, so the name "contract" is derived from the variant
// and not passed in.
TEST(EngineErrorEnvelope, KindTextColonDetail) {
  i18n::ScopedThreadLanguage english(i18n::Language::En);
  core::Envelope e = engine_error_envelope(Op(ops::Contract{}), core::CoreError::parse("bad toml"));
  EXPECT_EQ(e.op, "contract");
  EXPECT_FALSE(e.ok);
  // The kind's text "Could not read this", then a colon and a space, then the detail given to
  // CoreError::parse.
  EXPECT_EQ(e.error, "Could not read this: bad toml");
  EXPECT_FALSE(e.data.has_value());
  EXPECT_EQ(e.blocking + e.warnings, 0u);
}

// Two open tickets: id 1 with region "web" and id 2 with none. Both operations look at id 2 only,
// so the region of id 1 is never used in its place.
TEST_F(Answer, DecidedAndParkTakeTheFirstOpenTicket) {
  // The first open ticket (the newest) has no region: a region is not looked
  // for further down, but the ticket's id is the task even when the region is named.
  {
    // The inner block ends this handle's life before the operations open the database for
    // themselves.
    auto db = store::open_ledger(root_);
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(store::insert_task(*db, "older", 1, std::nullopt, "", {}, std::string("web")).has_value());
    // The returned id is checked because the expectations below name ticket 2.
    ASSERT_EQ(store::insert_task(*db, "newer", 2, std::nullopt, "", {}, std::nullopt).value(), 2);
  }
  // Neither names a region and ticket 2 has none, so both are refused with the same sentence,
  // although ticket 1 does have one.
  for (const Op& op : {Op(ops::Decided{.what = "w", .why = "y"}), Op(ops::Park{.next = "n"})}) {
    core::Envelope e = answer_op(root_, op);
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.error, "Cannot tell which part this decision belongs to. Open a ticket, or name the part.");
    EXPECT_EQ(e.blocking + e.warnings, 0u);
  }
  // The region comes from the request and the task from the first open ticket, so the answer says
  // task 2 even though the ticket for "web" is number 1.
  core::Envelope decided = answer_op(root_, ops::Decided{.what = "w", .why = "y", .region = "web"});
  ASSERT_TRUE(decided.ok) << decided.error.value_or("");
  EXPECT_EQ((*decided.data)["task"], 2);
  // Id 1 shows that the refused attempt above recorded no decision.
  EXPECT_EQ((*decided.data)["id"], 1);
  // One entry that is not blank is enough: " " alone would be an empty handoff, but "x" beside it
  // makes this one valid.
  core::Envelope park = answer_op(root_, ops::Park{.region = "web", .done = {" ", "x"}});
  ASSERT_TRUE(park.ok) << park.error.value_or("");
  // Read back from the stored handoff, to show that the ticket's id was written and not only
  // answered.
  EXPECT_EQ(read_handoff(root_, "web")->task, 2);

  // Refusals write nothing.
  EXPECT_EQ(answer_op(root_, ops::Park{.region = "other", .done = {" ", "\t"}, .next = "\n"}).error,
            "An empty handoff cannot be left. Write what got done (done) or the next move (next).");
  // A space, a tab and a newline all count as blank, so that handoff had nothing in either field
  // and no file was made for its region.
  EXPECT_FALSE(has(".gantrywell/handoff/other.toml"));
  // An empty region is a region that was named, and named badly. It does not fall back to the open
  // ticket as a missing one does, and it gets a different error.
  core::Envelope empty_region = answer_op(root_, ops::Decided{.what = "w", .why = "y", .region = ""});
  EXPECT_FALSE(empty_region.ok);
  EXPECT_EQ(empty_region.error, "Input/output error: " + std::string(i18n::lookup_message("decided.bad-region")));
}

// The catalogue needs no project, so this runs in an empty folder.
TEST_F(Answer, TemplatesListTheCatalogue) {
  core::Envelope e = answer_op(root_, ops::Templates{});
  ASSERT_TRUE(e.ok);
  const nlohmann::json& list = (*e.data)["templates"];
  ASSERT_EQ(list.size(), 4u);
  // The whole entry is compared, so a field added to a template has to be added here as well. The
  // order of keys does not matter, but the order inside each array does.
  EXPECT_EQ(list[3], nlohmann::json::parse(R"j({
    "id": "clean", "kinds": ["screen", "api", "store", "usecase", "entity"],
    "name": "Clean / Ports & Adapters",
    "origin": "Clean Architecture and Hexagonal Architecture (the back-end standard)",
    "roles": [
      {"dirs": ["adapters"], "duty": "the join to the outside world. HTTP, DB, external APIs", "name": "adapters"},
      {"dirs": ["application"], "duty": "procedure. Assembles the flow of the business", "name": "application"},
      {"dirs": ["domain"], "duty": "the business itself. Knows nothing about the outside world", "name": "domain"}],
    "segments": [], "slice_entry": ["mod.rs", "index.ts", "__init__.py"], "slice_isolated": false,
    "slices": ["adapters", "application", "domain"],
    "summary": "Dependencies point inward only. The business logic at the centre knows nothing about the outside world."
  })j"));
  // Listing the templates must not create the data folder.
  EXPECT_TRUE(std::filesystem::is_empty(root_));
}

// The steps build on one another: fit reads the files, adopt writes a spec, and init is first
// refused because of that spec and then runs once it is gone.
TEST_F(Answer, FitAdoptAndInitAnswers) {
  // All five files lie in folders that clean has a role for, so the ratio below is 5/5 = 1.0 and
  // nothing is left unplaced.
  for (const char* f : {"src/adapters/http/a.ts", "src/application/b.ts", "src/domain/c.ts", "src/domain/d.ts",
                        "src/domain/e.ts"}) {
    put(f, "export const x = 1;\n");
  }
  core::Envelope fit = answer_op(root_, ops::Fit{});
  ASSERT_TRUE(fit.ok) << fit.error.value_or("");
  EXPECT_EQ((*fit.data)["source_root"], "src");
  // The best fit comes first in the list.
  const nlohmann::json& best = (*fit.data)["fits"][0];
  EXPECT_EQ(best["template"], "clean");
  EXPECT_EQ(best["adoptable"], true);
  EXPECT_EQ(best["ratio"], 1.0);
  EXPECT_EQ(best["unplaced"], nlohmann::json::array());
  EXPECT_EQ((*fit.data)["fits"].size(), 8u);

  // A sixth file that belongs to no layer: five of six are now placed, which gives the ratio 5.0 /
  // 6.0 and one entry in "unplaced".
  put("src/other/x.ts", "export const x = 1;\n");
  core::Envelope adopt = answer_op(root_, ops::Adopt{"clean", "shop"});
  ASSERT_TRUE(adopt.ok) << adopt.error.value_or("");
  // The one file outside every layer is the one finding set aside.
  EXPECT_EQ(*adopt.data, (nlohmann::json{{"accepted", 1},
                                         {"has_tests", false},
                                         {"ratio", 5.0 / 6.0},
                                         {"spec", (root_ / ".gantrywell/spec.toml").string()},
                                         {"template", "clean"},
                                         {"unplaced", {"src/other/x.ts"}}}));
  // Template ids are matched with their case, so "Clean" is not "clean". A spec already exists by
  // now, yet the answer is about the name, so the name is checked before that.
  core::Envelope unknown = answer_op(root_, ops::Adopt{"Clean", std::nullopt});
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.error, "The spec of record is written wrongly: Template `Clean` is not one we know");

  // Init never replaces a spec.
  core::Envelope refused = answer_op(root_, ops::Init{});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "The spec of record is written wrongly: cannot overwrite: " +
                               (root_ / ".gantrywell/spec.toml").string() + " already exists");
  // The spec, its folder of revisions and its lock all go, so that init meets a project without
  // any of them.
  std::filesystem::remove(root_ / ".gantrywell/spec.toml");
  std::filesystem::remove_all(root_ / ".gantrywell/spec");
  std::filesystem::remove(root_ / ".gantrywell/spec.lock");
  core::Envelope init = answer_op(root_, ops::Init{});
  ASSERT_TRUE(init.ok) << init.error.value_or("");
  EXPECT_EQ((*init.data)["modules"], 4);  // src/adapters/http, src/application, src/domain, src/other
  EXPECT_EQ((*init.data)["gates"], nlohmann::json::array());
  EXPECT_EQ((*init.data)["has_tests"], false);
  EXPECT_EQ((*init.data)["spec"], (root_ / ".gantrywell/spec.toml").string());
}

// Walks the path of a new project: the brief, a design that is refused, the design that is
// founded, and a place for new code in it.
TEST_F(Answer, BriefFoundAndPlace) {
  core::Envelope brief = answer_op(root_, ops::Brief{"an online shop"});
  ASSERT_TRUE(brief.ok);
  EXPECT_EQ((*brief.data)["intent"], "an online shop");
  EXPECT_EQ((*brief.data)["templates"][0].dump(),
            nlohmann::json::parse((*brief.data)["templates"][0].dump()).dump());  // keys in byte order
  // Here the roles are bare names, while the templates operation gives each role as an object with
  // its folders and duty.
  EXPECT_EQ((*brief.data)["templates"][3]["roles"], (nlohmann::json{"adapters", "application", "domain"}));

  arch::Design design;
  // This design breaks four rules at once: an unknown structure, no reason, a single part, and a
  // part with no purpose. The refusal lists all four, one to a line, instead of stopping at the
  // first.
  design.template_ = "mvc";
  design.part = {{"billing", ""}};
  core::Envelope refused = answer_op(root_, ops::Found{"shop", "an online shop", design});
  EXPECT_FALSE(refused.ok);
  EXPECT_FALSE(refused.data.has_value());
  EXPECT_EQ(refused.error.value_or(""),
            "There is no structure called \"mvc\". Choose from the ones provided (inventing one is not allowed).\n"
            "You did not say why you chose that structure. One line in `why`. The person reading it in six months is "
            "not you.\nFewer than two parts. One part is not an organisation.\n"
            "The part \"billing\" has no statement of what it is for. That line becomes the instruction handed to its "
            "assignee.");
  // The design is checked before anything is written, so a refusal leaves no data folder.
  EXPECT_FALSE(has(".gantrywell"));

  design.template_ = "clean";
  design.why = "the core stays pure";
  design.part = {{"billing", "takes the money"}, {"cart", "holds what is chosen"}};
  core::Envelope founded = answer_op(root_, ops::Found{"shop", "an online shop", design});
  ASSERT_TRUE(founded.ok) << founded.error.value_or("");
  const nlohmann::json& layout = *founded.data;
  EXPECT_EQ(layout["spec"], (root_ / ".gantrywell/spec.toml").string());
  // Each part is a pair of name and folder. The design names no source folder, and the parts land
  // under "src".
  EXPECT_EQ(layout["parts"][0], (nlohmann::json{"billing", "src/adapters/billing"}));
  // Two parts across the three roles of clean make 2 x 3 = 6 folders.
  EXPECT_EQ(layout["dirs"].size(), 6u);
  EXPECT_EQ(layout["regions"], 6);

  // A use case belongs to the application role. The entry is mod.rs, the first name in the
  // slice_entry list of clean.
  core::Envelope place = answer_op(root_, ops::Place{"usecase", "pay"});
  ASSERT_TRUE(place.ok) << place.error.value_or("");
  EXPECT_EQ((*place.data)["dir"], "src/application/pay/");
  EXPECT_EQ((*place.data)["entry"], "src/application/pay/mod.rs");
  // A name that climbs with ".." would leave the folder chosen for its kind, so it is refused.
  core::Envelope climbing = answer_op(root_, ops::Place{"usecase", "../pay"});
  EXPECT_FALSE(climbing.ok);
}

// Operations whose work is not part of this build say so, by name, and touch nothing.
TEST_F(Answer, OperationsNotInThisBuildSaySo) {
  // The loop skips the names listed here. An operation that is not listed must decode and then
  // answer that it is unavailable.
  const std::string landed[] = {"place", "brief", "found",
                                "scan", "check", "behavior", "contract", "decided", "accept", "approve", "decide",
                                "park", "templates", "fit", "adopt", "init", "ci", "conflict", "diverged",
                                "start", "finish", "tasks",
                                "board", "stopped", "past",
                                "context",
                                "plan", "emit", "assign",
                                "doctor", "repair", "begin", "view"};
  for (size_t i = 0; i < kOpCount; ++i) {
    std::string name(kOpNames[i]);
    if (std::find(std::begin(landed), std::end(landed), name) != std::end(landed)) continue;
    // The shortest array form fills every field with something acceptable.
    std::string body = "[\"" + name + "\"";
    // The array holds the name and then the required fields in order: finish becomes ["finish",1]
    // and conflict becomes ["conflict","a","b"]. A new operation with required fields needs a
    // branch here, or its body will not decode.
    if (name == "found") body += R"(,"n","i",{})";
    else if (name == "finish") body += ",1";
    else if (name == "context") body += ",[]";
    else if (name == "decided" || name == "place" || name == "conflict") body += R"(,"a","b")";
    else if (name == "brief" || name == "assign" || name == "adopt" || name == "start" || name == "past")
      body += R"(,"a")";
    body += "]";
    auto op = decode_op(body);
    ASSERT_TRUE(op.has_value()) << body << ": " << op.error().text();
    core::Envelope e = answer_op(root_, *op);
    EXPECT_FALSE(e.ok) << name;
    EXPECT_EQ(e.op, name);
    // The matrix test recognises an unavailable operation by the end of this sentence, so the two
    // have to change together.
    EXPECT_EQ(e.error, "Input/output error: operation " + name + " is not available in this build");
    EXPECT_FALSE(e.data.has_value());
  }
  // Answering that an operation is unavailable must not create anything in the project.
  EXPECT_TRUE(std::filesystem::is_empty(root_));
}

}  // namespace
}  // namespace gw::engine
