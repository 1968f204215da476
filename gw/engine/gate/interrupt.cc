// The interrupt policy: a change's features weighed, then the memory of interruptions asked.
#include "gw/engine/gate/interrupt.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "gw/engine/gate/manifest_deps.h"
#include "gw/i18n/catalog.h"
#include "gw/store/db.h"
#include "gw/store/interrupts.h"
#include "gw/store/queries.h"
#include "gw/store/tasks.h"

namespace gw::engine {

namespace {

using namespace std::string_view_literals;

// These words are compared whole with the lowercase words cut from a folded path, so every entry
// must be lowercase and free of '/', '.', '_' and '-'. "src/migrator.ts" does not match "migrate",
// while "alembic/versions/abc.py" matches through "versions".
constexpr std::array kMigrationWords{"migration"sv, "migrations"sv, "migrate"sv, "versions"sv};
// Endings are compared with the end of the whole folded path, so they may contain the separators
// that a word list cannot hold. No word boundary is needed in front: "mymodels.py" ends in
// "models.py" and matches.
constexpr std::array kSchemaSuffixes{"schema.prisma"sv, "schema.rb"sv, "schema.sql"sv,
                                     "models.py"sv,     ".dbml"sv,     ".sql"sv};
constexpr std::array kSchemaPaired{"schema"sv, "schemas"sv};
constexpr std::array kSchemaContext{"prisma"sv, "drizzle"sv,  "db"sv,    "database"sv, "migration"sv, "migrations"sv,
                                    "entity"sv, "entities"sv, "model"sv, "models"sv,   "sql"sv};
constexpr std::array kAuthWords{"auth"sv,   "authn"sv, "authz"sv, "session"sv, "sessions"sv,   "password"sv,
                                "crypto"sv, "jwt"sv,   "oauth"sv, "login"sv,   "credential"sv, "credentials"sv};
constexpr std::array kAuthPaired{"token"sv, "tokens"sv};
// The entries that also stand in kAuthWords match without any pairing, so the context matters for
// the others: "verification", "reset", "invite", "signup" and "signin". With them
// "src/reset/token.ts" matches, while "src/api/token.ts" does not.
constexpr std::array kAuthContext{
    "auth"sv,        "authn"sv, "authz"sv, "session"sv,      "sessions"sv, "login"sv,  "password"sv, "credential"sv,
    "credentials"sv, "jwt"sv,   "oauth"sv, "verification"sv, "reset"sv,    "invite"sv, "signup"sv,   "signin"sv};
constexpr std::array kBillingWords{"billing"sv, "payment"sv,  "payments"sv,     "stripe"sv,       "checkout"sv,
                                   "invoice"sv, "invoices"sv, "subscription"sv, "subscriptions"sv};
constexpr std::array kSerializationSuffixes{".proto"sv, ".avsc"sv, ".thrift"sv, ".capnp"sv, ".fbs"sv};
constexpr std::array kConfigWords{"config"sv, "configs"sv, "settings"sv};
constexpr std::array kConfigSuffixes{".env"sv,        ".env.example"sv,       ".env.local"sv,
                                     "settings.py"sv, "docker-compose.yml"sv, "docker-compose.yaml"sv};

// Row order is the order in which features fire, and it settles ties in weight: migration comes
// before schema and auth before billing when the cause is chosen. A list left out of a row is an
// empty span and matches nothing.
const std::array<PathFeature, 6> kPathFeatures{{
    {.name = "migration", .words = kMigrationWords, .weight = 1.0},
    {.name = "schema",
     .suffixes = kSchemaSuffixes,
     .paired_words = kSchemaPaired,
     .context_words = kSchemaContext,
     .weight = 1.0},
    {.name = "auth", .words = kAuthWords, .paired_words = kAuthPaired, .context_words = kAuthContext, .weight = 0.9},
    {.name = "billing", .words = kBillingWords, .weight = 0.9},
    {.name = "serialization", .suffixes = kSerializationSuffixes, .weight = 0.7},
    {.name = "config", .words = kConfigWords, .suffixes = kConfigSuffixes, .weight = 0.5},
}};

// The weights only mean something against kReversibleFrom: a single feature must weigh more than
// 0.65 to leave the quiet range. A new dependency alone gives 1 − 0.7 = 0.3 and can speak; a wide
// export alone gives 0.4 and stays silent, but together with config (0.6 + 0.5) it reaches 0.
constexpr double kDependencyWeight = 0.7;
constexpr double kPublicApiWeight = 0.8;
constexpr double kWideExportWeight = 0.6;
/// At most this many public-api items are named; the rest are counted.
constexpr size_t kNamedItems = 6;
/// A reversibility from here on is quiet.
constexpr double kReversibleFrom = 0.35;
// From this many dismissals of a cause on, that cause only notifies.
constexpr uint32_t kDemotedAfter = 3;
// The least gap between two interruptions, fifteen minutes.
constexpr int64_t kQuietSeconds = 900;
// Serves both as the width of an idle block and as the greatest age at which the last interruption
// still holds its session open.
constexpr int64_t kSessionBlockSeconds = 14400;

bool contains(std::span<const std::string_view> set, std::string_view word) {
  return std::find(set.begin(), set.end(), word) != set.end();
}

std::string item_text(const look::ItemChange& item) { return item.path + "::" + item.name; }

// Gathers all matching paths under one entry per feature, so a feature's weight counts once
// however many files match. The same path can fire several features: "db/migrations/0001_init.sql"
// fires migration by a word and schema by its ending.
void fire_path_features(std::span<const std::string> changed, std::vector<FiredFeature>& fired) {
  for (const PathFeature& feature : kPathFeatures) {
    FiredFeature f{.feature = std::string(feature.name), .weight = feature.weight};
    for (const std::string& path : changed) {
      if (match_path_feature(feature, path)) f.paths.push_back(path);
    }
    f.count = f.paths.size();
    if (f.count > 0) fired.push_back(std::move(f));
  }
}

// Compares each changed manifest at the base revision with the working tree through
// added_dependencies, then merges the results into one feature. The count is of distinct
// identities and not of manifests. Manifests past a bound are reported in `passed_over` even when
// the feature does not fire.
void fire_dependency(const std::filesystem::path& root, std::span<const std::string> changed,
                     const std::string& base_rev, std::vector<FiredFeature>& fired,
                     std::vector<core::PassedOverFile>& passed_over) {
  FiredFeature f{.feature = "dependency", .weight = kDependencyWeight};
  for (const std::string& path : changed) {
    // The name is tested first, so files that are not manifests are never read.
    if (!is_manifest_path(path)) continue;
    std::vector<std::string> added = added_dependencies(root, base_rev, path, &passed_over);
    // A manifest that was edited but gained no dependency is left out of the paths.
    if (added.empty()) continue;
    f.paths.push_back(path);
    f.added.insert(f.added.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
  }
  if (f.added.empty()) return;
  // Sorting brings equal identities from different manifests together, which std::unique needs to
  // drop them. Two package.json files that both add "dependencies/react" count as 1, though both
  // paths stay listed.
  std::sort(f.added.begin(), f.added.end());
  f.added.erase(std::unique(f.added.begin(), f.added.end()), f.added.end());
  f.count = f.added.size();
  fired.push_back(std::move(f));
}

void fire_public_api(std::span<const look::ItemChange> items, std::vector<FiredFeature>& fired) {
  FiredFeature f{.feature = "public-api", .weight = kPublicApiWeight};
  for (const look::ItemChange& item : items) {
    // An added item breaks no caller and a changed body leaves the signature alone, so neither
    // counts here.
    bool reshaped = item.change == look::ChangeKind::Removed || item.change == look::ChangeKind::SignatureChanged;
    if (!item.exported || !reshaped) continue;
    // The count is tested before it grows, so the first six items are named in the order given,
    // while the count goes on past them.
    if (f.count < kNamedItems) f.paths.push_back(item_text(item));
    ++f.count;
  }
  if (f.count == 0) return;
  // With seven matching items the paths hold six item texts and a last line for the 1 left over;
  // with exactly six there is no such line.
  if (f.count > kNamedItems) {
    f.paths.push_back(i18n::message("cli.decide-more", {{"n", std::to_string(f.count - kNamedItems)}}));
  }
  fired.push_back(std::move(f));
}

/// The value at the 95th position of the ascending values (never past the last).
template <typename T>
T upper_threshold(std::vector<T> values) {
  // The values must not be empty, since there would be no element to return; both callers make
  // sure of that. For 23 values the position is floor(21.85) = 21, the second highest; for 1 or 2
  // values it is the highest.
  std::sort(values.begin(), values.end());
  size_t m = values.size();
  size_t at = std::min(m - 1, static_cast<size_t>(std::floor(static_cast<double>(m) * 0.95)));
  return values[at];
}

// Exported types that were not merely added, in files that many others
// depend on: by how widely the file's commits spread in the history when the
// history is long enough to say, else by how many files reach it.
InterruptBasis fire_wide_export(std::span<const look::ItemChange> items, const history::ChangeCosts& cost,
                                std::vector<FiredFeature>& fired) {
  // These point into `items`, which the caller keeps alive during the call. Stopping when there
  // are none also guarantees that `items` is not empty when the impacts are ranked below.
  std::vector<const look::ItemChange*> candidates;
  for (const look::ItemChange& item : items) {
    if (item.exported && item.sym == look::ItemKind::Type && item.change != look::ChangeKind::Added) {
      candidates.push_back(&item);
    }
  }
  if (candidates.empty()) return InterruptBasis::None;

  std::vector<const look::ItemChange*> selected;
  InterruptBasis basis = InterruptBasis::Reach;
  std::vector<double> widths;
  // The threshold is drawn from every changed item, not just the candidates, so a type must stand
  // out from the whole change. A file's width enters once for each of its items.
  for (const look::ItemChange& item : items) {
    if (std::optional<double> w = cost.counted_width(item.path)) widths.push_back(*w);
  }
  // One counted width is enough to choose the observed basis; the two measures are never mixed in
  // one ranking.
  if (!widths.empty()) {
    basis = InterruptBasis::Observed;
    double threshold = upper_threshold(std::move(widths));
    for (const look::ItemChange* c : candidates) {
      std::optional<double> w = cost.counted_width(c->path);
      // On the observed basis a candidate whose file has no counted width is dropped, whatever its
      // impact.
      if (w && *w >= threshold) selected.push_back(c);
    }
  } else {
    std::vector<uint32_t> impacts;
    impacts.reserve(items.size());
    for (const look::ItemChange& item : items) impacts.push_back(item.impact);
    uint32_t threshold = upper_threshold(std::move(impacts));
    for (const look::ItemChange* c : candidates) {
      // When nearly all impacts are 0 the threshold is 0 too, and without the first test every
      // candidate would pass it.
      if (c->impact != 0 && c->impact >= threshold) selected.push_back(c);
    }
  }
  if (selected.empty()) return InterruptBasis::None;
  FiredFeature f{.feature = "wide-export", .weight = kWideExportWeight, .count = selected.size()};
  for (const look::ItemChange* c : selected) f.paths.push_back(item_text(*c));
  fired.push_back(std::move(f));
  return basis;
}

/// now − then, held at the ends of the range instead of overflowing on a
/// foreign value in the database.
int64_t seconds_between(int64_t then, int64_t now) {
  int64_t out = 0;
  if (!__builtin_sub_overflow(now, then, &out)) return out;
  // Subtracting a negative `then` can only overflow upwards, and subtracting any other can only
  // overflow downwards, so the sign of `then` tells which end to hold.
  return then < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// The first open ticket names the session; a ledger that cannot be opened or holds no ticket leads
// to the idle key. Anchoring on the last interruption keeps a session whole across a block
// boundary: with the last at 14000 and now at 15000 the key is still "idle:0", although 15000 lies
// in block 1.
std::string session_key(const std::filesystem::path& root, std::optional<int64_t> last, int64_t now) {
  if (auto ledger = store::open_ledger(root)) {
    auto tickets = store::open_tasks(*ledger);
    if (tickets && !tickets->empty()) return "task:" + std::to_string(tickets->front().id);
  }
  // The four-hour block, counted from 1970, of the last interruption while
  // it is at most four hours old, else of the present moment.
  int64_t t = last && seconds_between(*last, now) <= kSessionBlockSeconds ? *last : now;
  return "idle:" + std::to_string(t / kSessionBlockSeconds);
}

}  // namespace

std::span<const PathFeature> path_features() { return kPathFeatures; }

// Endings are tried on the whole path first, then the words from left to right.
bool match_path_feature(const PathFeature& feature, std::string_view path) {
  std::string folded = fold_path(path);
  if (std::any_of(feature.suffixes.begin(), feature.suffixes.end(),
                  [&](std::string_view s) { return std::string_view(folded).ends_with(s); })) {
    return true;
  }
  // The two flags are kept across words, so the paired word and its context may come in either
  // order and need not be neighbours.
  bool paired = false, context = false;
  std::string_view rest = folded;
  while (true) {
    // Neighbouring separators, as in "a//b", give an empty word, which is in none of the lists.
    // After the last separator `end` is npos and substr takes the rest, so the final word is
    // checked before the loop gives up.
    size_t end = rest.find_first_of("/._-");
    std::string_view word = rest.substr(0, end);
    if (contains(feature.words, word)) return true;
    paired = paired || contains(feature.paired_words, word);
    context = context || contains(feature.context_words, word);
    if (paired && context) return true;
    if (end == std::string_view::npos) return false;
    rest.remove_prefix(end + 1);
  }
}

InterruptVerdict decide_interrupt(const std::filesystem::path& root, std::span<const std::string> changed,
                                  std::span<const look::ItemChange> items, const history::ChangeCosts& cost,
                                  const std::string& base_rev, int64_t now) {
  InterruptVerdict v;
  fire_path_features(changed, v.fired);
  fire_dependency(root, changed, base_rev, v.fired, v.passed_over);
  fire_public_api(items, v.fired);
  v.basis = fire_wide_export(items, cost, v.fired);
  // The sort must be stable, because the first entry becomes the cause, and the cause is what
  // dismissals and earlier interruptions are looked up by.
  std::stable_sort(v.fired.begin(), v.fired.end(),
                   [](const FiredFeature& a, const FiredFeature& b) { return a.weight > b.weight; });
  double sum = -0.0;
  for (const FiredFeature& f : v.fired) sum += f.weight;
  // The sum is capped at 1, so two features of weight 1.0 give 0 and not −1. With nothing fired
  // the result is exactly 1.0.
  v.reversibility = 1.0 - std::min(sum, 1.0);
  if (!v.fired.empty()) v.cause = v.fired.front().feature;

  // The memory is read whatever the outcome; the session key is told in
  // every verdict.
  auto db = store::open_store(root);
  // Stays empty when the database cannot be opened, the read fails or no interruption is recorded;
  // the quiet period then holds nothing back.
  std::optional<int64_t> last;
  if (db) {
    if (auto read = store::last_interrupt_ts(*db)) last = *read;
  }
  v.session = session_key(root, last, now);

  using Kind = InterruptReason::Kind;
  // Moves the verdict out, so each call must be returned at once. Arguments that read `v` are
  // evaluated before the move.
  auto decided = [&v](InterruptReason because, InterruptAction action) {
    v.because = std::move(because);
    v.action = action;
    return std::move(v);
  };
  // Comes before the check of the database, so a reversible change is silent even when there is no
  // memory to ask.
  if (v.reversibility >= kReversibleFrom) {
    return decided({.kind = Kind::Reversible, .reversibility = v.reversibility}, InterruptAction::Silent);
  }
  if (!v.cause) return decided({.kind = Kind::NoGround}, InterruptAction::Silent);
  if (!db) return decided({.kind = Kind::NoMemory}, InterruptAction::Notify);
  std::string cause = *v.cause;
  // A failed read of the count does not demote; the later rules still apply.
  if (auto count = store::dismissal_count(*db, cause); count && *count >= kDemotedAfter) {
    return decided({.kind = Kind::Demoted, .cause = std::move(cause)}, InterruptAction::Notify);
  }
  std::vector<store::InterruptRow> rows =
      store::session_interrupts(*db, v.session).value_or(std::vector<store::InterruptRow>{});
  // Asked before the budget, so a repeated cause is reported as already said even when the session
  // is also full.
  if (std::any_of(rows.begin(), rows.end(), [&](const store::InterruptRow& row) { return row.cause == cause; })) {
    return decided({.kind = Kind::AlreadySaid, .cause = std::move(cause)}, InterruptAction::Notify);
  }
  if (rows.size() >= kSessionBudget) {
    return decided({.kind = Kind::Budget, .limit = kSessionBudget}, InterruptAction::Notify);
  }
  // At 899 seconds this still holds back and reports 14 minutes; at 900 the interruption goes
  // through.
  if (last && seconds_between(*last, now) < kQuietSeconds) {
    // A last interruption after now (a clock set back) is too soon as well.
    return decided({.kind = Kind::TooSoon, .minutes = seconds_between(*last, now) / 60}, InterruptAction::Notify);
  }
  return decided({.kind = Kind::Irreversible, .reversibility = v.reversibility}, InterruptAction::Interrupt);
}

std::string_view interrupt_action_text(InterruptAction action) {
  // There is no default case, so a compiler that warns about switches can point out an enumerator
  // without a text. The return after the switch covers a value outside the enumeration.
  switch (action) {
    case InterruptAction::Interrupt: return "interrupt";
    case InterruptAction::Notify: return "notify";
    case InterruptAction::Silent: return "silent";
  }
  return "silent";
}

std::string_view interrupt_basis_text(InterruptBasis basis) {
  switch (basis) {
    case InterruptBasis::Observed: return "observed";
    case InterruptBasis::Reach: return "reach";
    case InterruptBasis::None: return "none";
  }
  return "none";
}

std::string_view interrupt_reason_text(InterruptReason::Kind kind) {
  switch (kind) {
    case InterruptReason::Kind::Reversible: return "reversible";
    case InterruptReason::Kind::NoGround: return "no-ground";
    case InterruptReason::Kind::NoMemory: return "no-memory";
    case InterruptReason::Kind::Demoted: return "demoted";
    case InterruptReason::Kind::AlreadySaid: return "already-said";
    case InterruptReason::Kind::Budget: return "budget";
    case InterruptReason::Kind::TooSoon: return "too-soon";
    case InterruptReason::Kind::Irreversible: return "irreversible";
  }
  return "no-ground";
}

}  // namespace gw::engine
