// The session hooks' texts: the deliver text at a session's start, the pulse with each prompt.
#include "gw/engine/gate/session_hooks.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "gw/core/white_space.h"
#include "gw/engine/files/time_text.h"
#include "gw/engine/gate/hook_protocol.h"
#include "gw/engine/gate/project_documents.h"
#include "gw/i18n/catalog.h"
#include "gw/i18n/error_text.h"
#include "gw/spec/decisions.h"
#include "gw/store/db.h"
#include "gw/store/queries.h"
#include "gw/store/tasks.h"

namespace gw::engine {

namespace {

using i18n::lookup_message;
using i18n::message;

// The newest snapshot; none when it cannot be read or there is no row.
std::optional<store::Snapshot> newest_snapshot(store::Connection& db) {
  auto rows = store::recent_snapshots(db, 1);
  // A failed query and an empty table end alike. The test for emptiness must come before front(),
  // which is undefined on an empty list.
  if (!rows || rows->empty()) return std::nullopt;
  return std::move(rows->front());
}

// The same through a connection of its own, closed before returning; none
// when the database cannot be opened.
std::optional<store::Snapshot> newest_snapshot(const std::filesystem::path& root) {
  auto db = store::open_store(root);
  if (!db) return std::nullopt;
  return newest_snapshot(*db);
}

// a − b, held within the 64-bit range.
int64_t saturating_sub(int64_t a, int64_t b) {
  // The builtin returns true on overflow. Subtracting a negative number can only overflow upwards
  // and subtracting a positive one only downwards, so the sign of b picks the limit: 0 minus the
  // smallest value gives the largest one.
  int64_t out;
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// "  " + the number right-aligned in five columns + "  " + the label.
std::string figure_line(int64_t n, std::string_view label_key) {
  // Five is a minimum width. A number such as 1234567 is printed whole and pushes its label to the
  // right.
  return fmt::format("  {:>5}  {}\n", n, lookup_message(label_key));
}

// What fits is the remainder: 10 files with 3 justified and orphans NULL give 7. Justified and
// orphans are printed as stored, so the three figures need not add up to the files: 5 files with 2
// and 9 give 0, 2 and 9.
void add_measurement(std::string& text, const store::Snapshot& s) {
  int64_t files = std::max<int64_t>(0, s.files);
  int64_t justified = s.justified.value_or(0);
  int64_t orphans = s.orphans.value_or(0);
  // The counts come from database rows and may hold any 64-bit value, and overflow in a plain
  // signed subtraction would be undefined. The outer max turns a negative remainder into 0.
  int64_t fits = std::max<int64_t>(0, saturating_sub(saturating_sub(files, justified), orphans));
  text += fmt::format("\n{}\n",
                      message("deliver.justify", {{"when", utc_time_text(s.ts)}, {"files", std::to_string(files)}}));
  text += figure_line(fits, "deliver.fits");
  text += figure_line(justified, "deliver.by-decision");
  text += figure_line(orphans, "deliver.orphan");
  // NULL, zero and negative counts all leave the paragraph out, so the dereference below is
  // reached only when a value is present.
  if (s.expired.value_or(0) > 0) {
    text += fmt::format("\n{}\n", message("deliver.expired", {{"n", std::to_string(*s.expired)}}));
  }
}

// The working folder of a hook event: its cwd when a string, else `fallback`.
std::filesystem::path working_folder(std::string_view event, const std::filesystem::path& fallback) {
  auto input = parse_hook_input(event);
  // Input that does not parse and input without a usable cwd both end at the fallback.
  if (input && input->cwd) return *input->cwd;
  return fallback;
}

}  // namespace

std::string deliver_text(const std::filesystem::path& root) {
  auto decisions = spec::read_decisions(root);
  // This sentence is the whole answer. It is returned before the database is opened or the
  // documents are looked for.
  if (!decisions) return message("gate.broken", {{"why", i18n::describe_core_error(decisions.error())}});
  std::optional<store::Snapshot> measured = newest_snapshot(root);
  std::vector<ProjectDocument> documents = scan_project_documents(root);

  auto is_boundary = [](const ProjectDocument& d) { return d.kind == DocumentKind::Boundaries; };
  // all_of is true for an empty list, so a project without documents passes this test too. The
  // decisions are tested as a whole and not only the live ones: a single draft is enough to
  // produce the full text.
  if (decisions->empty() && !measured && std::all_of(documents.begin(), documents.end(), is_boundary)) return {};

  std::string text = fmt::format("{}\n\n{}\n", lookup_message("deliver.title"), lookup_message("deliver.decisions"));
  size_t live = 0;
  size_t with_claims = 0;
  for (const spec::DecisionDoc& d : *decisions) {
    // Claims are counted after this line, so with_claims covers live decisions only and cannot
    // exceed live.
    if (!d.live) continue;
    ++live;
    if (!d.asserts.empty()) ++with_claims;
    text += fmt::format("  {}  {}\n", d.id, d.title);
  }
  if (live == 0) {
    text += fmt::format("  {}\n", lookup_message("deliver.none"));
  } else {
    text += fmt::format("  {}\n", message("deliver.claims", {{"n", std::to_string(with_claims)},
                                                              {"all", std::to_string(live)}}));
  }

  if (measured) {
    add_measurement(text, *measured);
  } else {
    text += fmt::format("\n{}\n", lookup_message("deliver.unmeasured"));
  }

  text += fmt::format("\n{}\n{}\n", lookup_message("deliver.limits"), lookup_message("deliver.rule"));

  // Not all boundaries means at least one other document, so the heading never stands without a
  // path below it.
  if (!std::all_of(documents.begin(), documents.end(), is_boundary)) {
    text += fmt::format("\n{}\n", lookup_message("deliver.docs"));
    for (const ProjectDocument& d : documents) {
      if (!is_boundary(d)) text += fmt::format("  {}\n", d.path);
    }
    text += fmt::format("{}\n", lookup_message("deliver.docs-note"));
  }
  if (std::any_of(documents.begin(), documents.end(), is_boundary)) {
    text += fmt::format("\n{}\n", lookup_message("deliver.bounds"));
    for (const ProjectDocument& d : documents) {
      if (is_boundary(d)) text += fmt::format("  {}  ({})\n", d.path, d.declares);
    }
  }
  return text;
}

std::string brief_hook(std::string_view event, const std::filesystem::path& fallback) {
  // deliver_text uses its root as given, so the project has to be found here, starting from the
  // event's folder.
  auto root = find_spec_from_cwd(working_folder(event, fallback));
  if (!root) return {};
  return deliver_text(*root);
}

std::string pulse_text(const std::filesystem::path& root) {
  // One connection for the snapshot and the tickets when the ledger opens;
  // when it does not, the snapshot alone, through the store.
  std::optional<store::Snapshot> measured;
  // Stays 0 when the ledger does not open or the open tasks cannot be read. Only the ticket line
  // is lost then, and the snapshot's lines still appear.
  size_t tickets = 0;
  if (auto ledger = store::open_ledger(root)) {
    measured = newest_snapshot(*ledger);
    // Open tickets alone do not speak: without a measurement the pulse is empty whatever the
    // ledger holds.
    if (!measured) return {};
    if (auto open = store::open_tasks(*ledger)) tickets = open->size();
  } else {
    measured = newest_snapshot(root);
    if (!measured) return {};
  }
  int64_t blocking = measured->blocking;
  int64_t expired = std::max<int64_t>(0, measured->expired.value_or(0));
  // This must come before the heading is written, or a project with nothing stopped would get a
  // heading with no lines. Blocking is not clamped like expired, hence the <=.
  if (blocking <= 0 && expired == 0 && tickets == 0) return {};
  std::string text = fmt::format("{}\n", lookup_message("pulse.head"));
  // Leaves out the line of any count that is not positive, so one cause produces the heading and a
  // single line.
  auto add = [&](std::string_view key, int64_t n) {
    if (n > 0) text += fmt::format("  {}\n", message(key, {{"n", std::to_string(n)}}));
  };
  add("pulse.blocking", blocking);
  add("pulse.expired", expired);
  add("pulse.open", static_cast<int64_t>(tickets));
  return text;
}

std::string pulse_hook(std::string_view event, const std::filesystem::path& fallback) {
  auto root = find_spec_from_cwd(working_folder(event, fallback));
  if (!root) return {};
  std::string text = pulse_text(*root);
  // Tested before wrapping, because hook_context_answer would otherwise be given a text with
  // nothing to say.
  if (core::is_blank(text)) return {};
  return hook_context_answer(text, "UserPromptSubmit");
}

}  // namespace gw::engine
