// Reading stopped records back: the counts and the newest records as entries.
#include "gw/core/json_node.h"
#include "gw/engine/check/stopped.h"
#include "gw/spec/texts.h"
#include "gw/spec/violation_json.h"

namespace gw::engine {

namespace {

// The certainty certainty_word names; any other word reads as a floor.
Certainty certainty_of(std::string_view word) {
  // Floor is left out of the list because the fallback already returns it. Comparing through
  // certainty_word keeps the spelling of the words in one place.
  for (Certainty c : {Certainty::Exact, Certainty::Unwatched}) {
    if (certainty_word(c) == word) return c;
  }
  return Certainty::Floor;
}

// The "removed" strings of a closing text; anything else in it is passed over.
std::vector<std::string> removed_lines(const std::optional<std::string>& how) {
  std::vector<std::string> out;
  // Records that are open, accepted or vanished are stored without a closing text and so have no
  // removed lines.
  if (!how) return out;
  auto value = core::parse_json_node(*how);
  // A text that does not parse, or is not an object, gives an empty list and no error.
  if (!value || value->type != core::JsonNode::Type::Object) return out;
  const core::JsonNode* removed = nullptr;
  for (const auto& [name, node] : value->members) {
    if (name == "removed") removed = &node;  // the last one stands, as in any JSON map
  }
  if (removed == nullptr || removed->type != core::JsonNode::Type::Array) return out;
  for (const core::JsonNode& item : removed->items) {
    // Items are judged one by one: ["x",1,"y"] gives x and y.
    if (item.type == core::JsonNode::Type::String) out.push_back(item.text);
  }
  return out;
}

}  // namespace

// Never fails as a whole: a stored text that its strict reader refuses leaves that one part of the
// entry at its default, and the rest is still filled. The record is taken by value so that its
// strings can be moved out.
StoppedEntry read_stopped_findings(store::StoppedRecord record) {
  StoppedEntry e;
  e.id = record.id;
  e.kind = std::move(record.kind);
  e.opened_ts = record.opened_ts;
  e.opened_sha = std::move(record.opened_sha);
  e.closed_ts = record.closed_ts;
  e.outcome = record.outcome;
  // Must come before the next line, which moves the word out of the record.
  e.certainty = certainty_of(record.certainty);
  e.certainty_text = std::move(record.certainty);
  if (auto finding = spec::read_violation_json(record.detected)) e.what = spec::violation_text(*finding);
  if (auto against = read_against_json(record.against)) e.against = std::move(*against);
  // The column is null when no attempt could be made for the finding, which is different from a
  // text that cannot be read, though both leave the entry without one.
  if (record.attempt) {
    if (auto attempt = read_attempt_json(*record.attempt)) e.attempt = std::move(*attempt);
  }
  if (auto reach = read_reach_json(record.reach)) e.reach = std::move(*reach);
  e.removed = removed_lines(record.closed_how);
  return e;
}

// The first query that fails returns its error, so a caller never gets a summary with some counts
// missing.
store::StoreResult<StoppedSummary> stopped_tallies(const std::filesystem::path& root, uint64_t limit) {
  auto db = store::open_store(root);
  if (!db) return std::unexpected(db.error());
  StoppedSummary s;
  struct Count {
    std::string_view sql;
    int64_t* out;
  };
  // The rows point into `s`, which must stay where it is until the loop has run. A finding that
  // was closed and later opened again has two rows but one fingerprint, so it adds 2 to total and
  // 1 to distinct.
  const Count counts[] = {
      {"SELECT COUNT(*) FROM stopped", &s.total},
      {"SELECT COUNT(DISTINCT fingerprint) FROM stopped", &s.distinct},
      {"SELECT COUNT(*) FROM stopped WHERE outcome = 'fixed'", &s.fixed},
      {"SELECT COUNT(*) FROM stopped WHERE outcome = 'accepted'", &s.accepted},
  };
  for (const Count& c : counts) {
    auto n = store::single_integer(*db, c.sql);
    if (!n) return std::unexpected(n.error());
    *c.out = *n;
  }
  auto vanished = store::count_vanished(*db);
  if (!vanished) return std::unexpected(vanished.error());
  s.vanished = *vanished;
  auto open = store::count_open_stopped(*db);
  if (!open) return std::unexpected(open.error());
  s.open = *open;
  // The limit applies to the entries alone; the counts above cover the whole table, so total may
  // exceed the number of entries.
  auto records = store::stopped_list(*db, limit);
  if (!records) return std::unexpected(records.error());
  s.entries.reserve(records->size());
  for (store::StoppedRecord& r : *records) s.entries.push_back(read_stopped_findings(std::move(r)));
  return s;
}

}  // namespace gw::engine
