// The view model as JSON: compact text for the page, an ordered value for the view operation.
#include "gw/engine/view/view_json.h"

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "gw/core/json.h"
#include "gw/engine/check/stopped_answer.h"
#include "gw/engine/memory/plan_answer.h"

namespace gw::engine {

namespace {

using nlohmann::json;

// ---------------------------------------------------------------------------
// Text rendering: compact JSON appended token by token.

class TextWriter {
 public:
  // The writer keeps a reference to the caller's buffer and appends to it, so text already there
  // stays in front and the buffer must outlive the writer.
  explicit TextWriter(std::string& out) : out_(out) {}

  // Opening and closing calls must pair up: an opening pushes a flag on first_ and the matching
  // close pops it. The kind of bracket is not remembered, so the caller has to close an object
  // with close_object and an array with close_array.
  void open_object() { open('{'); }
  void close_object() { close('}'); }
  void open_array() { open('['); }
  void close_array() { close(']'); }

  // Writes the comma if one is due, then the name and the colon, and sets after_key_ so that the
  // next value adds no comma of its own. Call it inside an open object and follow it with exactly
  // one value, either chained on the returned writer or written by a helper that gets the same
  // writer.
  TextWriter& key(std::string_view k) {
    separate();
    core::append_json_string(out_, k);
    out_ += ':';
    after_key_ = true;
    return *this;
  }
  // value() has to run before the text is appended, here and in the other scalar methods, because
  // it decides whether a comma comes first.
  void text(std::string_view v) {
    value();
    core::append_json_string(out_, v);
  }
  void unsigned_int(uint64_t v) {
    value();
    out_ += std::to_string(v);
  }
  void signed_int(int64_t v) {
    value();
    out_ += std::to_string(v);
  }
  // std::to_string has no 128-bit overload, so the digits are taken from the low end and each is
  // put in front of the earlier ones: 42 gives "2", then "42".
  void wide(unsigned __int128 v) {
    value();
    std::string digits;
    // The body runs once before the test, so zero gives "0" and not an empty text, which would
    // leave a key without a value.
    do {
      digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
      v /= 10;
    } while (v != 0);
    out_ += digits;
  }
  // The form of the number is left to core::json_float_text; the tests expect 1 as 1.0 and NaN as
  // null.
  void number(double v) {
    value();
    out_ += core::json_float_text(v);
  }
  void boolean(bool v) {
    value();
    out_ += v ? "true" : "false";
  }
  void null() {
    value();
    out_ += "null";
  }
  /// A value already written as compact JSON by another writer.
  template <typename Write>
  void written(Write write) {
    // Only the comma is settled here. The callback appends to the buffer directly, unseen by
    // first_, so it must append exactly one complete JSON value with no comma before or after it.
    value();
    write(out_);
  }
  // An empty list gives []. The strings go through text(), which puts a comma before each one but
  // the first.
  void texts(const std::vector<std::string>& list) {
    open_array();
    for (const std::string& s : list) text(s);
    close_array();
  }
  // An absent pair becomes null and is not left out, so the key before it still gets a value; (2,
  // 1) gives [2,1].
  void pair_or_null(const std::optional<std::pair<uint32_t, uint32_t>>& p) {
    if (!p) return null();
    open_array();
    unsigned_int(p->first);
    unsigned_int(p->second);
    close_array();
  }

 private:
  // value() must run before the push. The new container is an element of its parent, so the comma
  // depends on the parent's flag; after the push the new container's flag would be on top and the
  // parent's comma would be lost.
  void open(char c) {
    value();
    out_ += c;
    first_.push_back(true);
  }
  // The pop brings the parent's flag back on top. open() has already set it to false, so the
  // parent's next element gets its comma.
  void close(char c) {
    out_ += c;
    first_.pop_back();
  }
  // Writes the comma between siblings and marks the innermost container as no longer empty. In
  // {"a":1,"b":2} the key a finds true and writes nothing, while the key b finds false and writes
  // the comma. For the outermost object nothing is open yet, so there is no sibling to part from
  // and no flag to read.
  void separate() {
    if (first_.empty()) return;
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
  // A value right after a key only uses up after_key_, since key() has already dealt with the
  // comma. An array element or the outermost value goes through separate().
  void value() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    separate();
  }

  std::string& out_;
  // One flag per open container, the innermost last; true while that container has no element yet.
  std::vector<bool> first_;
  // True between key() and the value that belongs to it.
  bool after_key_ = false;
};

// The order of the calls is the order of the keys in the text. module_value must give the same
// names and values, though its order does not matter.
void write_module(TextWriter& w, const ViewModule& m) {
  w.open_object();
  w.key("id").text(m.id);
  w.key("name").text(m.name);
  w.key("responsibility").text(m.responsibility);
  w.key("files").unsigned_int(m.files);
  w.key("gates").texts(m.gates);
  w.key("inflow").unsigned_int(m.inflow);
  w.key("outflow").unsigned_int(m.outflow);
  w.key("trouble").boolean(m.trouble);
  w.close_object();
}

// Begins with open_array, so it can follow a bare w.key(...): the opening bracket uses up the
// pending after_key_.
void write_modules(TextWriter& w, const std::vector<ViewModule>& modules) {
  w.open_array();
  for (const ViewModule& m : modules) write_module(w, m);
  w.close_array();
}

// Absent opened_sha, closed_ts, outcome and attempt are written as null, unlike the optional keys
// of the team, which are dropped. The value rendering takes these records from
// encode_stopped_records, so a key changed here has to change there too.
void write_stopped_row(TextWriter& w, const StoppedEntry& e) {
  w.open_object();
  w.key("id").signed_int(e.id);
  w.key("kind").text(e.kind);
  w.key("opened_ts").signed_int(e.opened_ts);
  if (e.opened_sha) {
    w.key("opened_sha").text(*e.opened_sha);
  } else {
    w.key("opened_sha").null();
  }
  if (e.closed_ts) {
    w.key("closed_ts").signed_int(*e.closed_ts);
  } else {
    w.key("closed_ts").null();
  }
  if (e.outcome) {
    w.key("outcome").text(store::outcome_word(*e.outcome));
  } else {
    w.key("outcome").null();
  }
  w.key("what").text(e.what);
  // The nested object's keys are decided by write_against_json; written() only places it after its
  // key. The attempt and the reach work the same way.
  w.key("against").written([&](std::string& out) { write_against_json(e.against, out); });
  if (e.attempt) {
    w.key("attempt").written([&](std::string& out) { write_attempt_json(*e.attempt, out); });
  } else {
    w.key("attempt").null();
  }
  w.key("reach").written([&](std::string& out) { write_reach_json(e.reach, out); });
  w.key("certainty").text(answered_certainty(e));
  w.key("removed").texts(e.removed);
  w.close_object();
}

// Gives the same document as team_value, key by key. Here an absent optional means no key at all:
// this holds for why, live, ticket and the seat's coordinates.
void write_team(TextWriter& w, const TeamView& t) {
  w.open_object();
  w.key("available").boolean(t.available);
  if (t.why) w.key("why").text(*t.why);
  w.key("regions").open_array();
  for (const TeamRegion& r : t.regions) {
    w.open_object();
    w.key("name").text(r.name);
    w.key("label").text(r.label);
    w.key("prefixes").texts(r.prefixes);
    w.key("files").unsigned_int(r.files);
    w.key("entries").texts(r.entries);
    w.key("may_use").texts(r.may_use);
    w.key("uses").texts(r.uses);
    w.key("wave").unsigned_int(r.wave);
    // A region without live work gets no live key. The ticket is tested separately, so live work
    // without one still writes its other fields.
    if (r.live) {
      const LiveWork& l = *r.live;
      w.key("live").open_object();
      if (l.ticket) w.key("ticket").signed_int(*l.ticket);
      w.key("task").text(l.task);
      w.key("failed").boolean(l.failed);
      w.key("attempts").signed_int(l.attempts);
      w.key("runs").unsigned_int(l.runs);
      w.key("tokens").signed_int(l.tokens);
      w.key("cost_micro").signed_int(l.cost_micro);
      w.close_object();
    }
    w.key("decisions").unsigned_int(r.decisions);
    w.key("seat").open_object();
    w.key("name").text(r.seat.name);
    w.key("agent").text(r.seat.agent);
    w.key("task").text(r.seat.task);
    w.key("group").text(r.seat.group);
    // The coordinates go out as a pair: a seat with only x set gets neither key, so a reader finds
    // both or none.
    if (r.seat.x && r.seat.y) {
      w.key("x").number(*r.seat.x);
      w.key("y").number(*r.seat.y);
    }
    w.close_object();
    w.close_object();
  }
  w.close_array();
  w.key("waves").open_array();
  // Each wave is an array of its own inside the outer one: the waves {core} and {ui} give
  // [["core"],["ui"]].
  for (const auto& wave : t.waves) w.texts(wave);
  w.close_array();
  w.key("max_parallel").unsigned_int(t.max_parallel);
  w.key("unassigned").unsigned_int(t.unassigned);
  w.key("arranged").boolean(t.arranged);
  w.close_object();
}

// ---------------------------------------------------------------------------
// Value rendering.

/// A double as the value holds it; the writer prints a non-finite one as null.
json number(double v) { return json(v); }

json pair_value(const std::optional<std::pair<uint32_t, uint32_t>>& p) {
  // nullptr converts to a JSON null, which matches what pair_or_null writes.
  if (!p) return nullptr;
  return json::array({p->first, p->second});
}

// The order of these assignments has no effect, because this json type keeps object keys sorted.
// Names and values are what must match write_module.
json module_value(const ViewModule& m) {
  json o = json::object();
  o["id"] = m.id;
  o["name"] = m.name;
  o["responsibility"] = m.responsibility;
  o["files"] = m.files;
  o["gates"] = m.gates;
  o["inflow"] = m.inflow;
  o["outflow"] = m.outflow;
  o["trouble"] = m.trouble;
  return o;
}

json modules_value(const std::vector<ViewModule>& modules) {
  // Starting from json::array() makes an empty list []; a default json would stay null and differ
  // from the text rendering.
  json out = json::array();
  for (const ViewModule& m : modules) out.push_back(module_value(m));
  return out;
}

/// A nested object of another writer's text, read back as a value.
template <typename Write>
json written_value(Write write) {
  // The callback must leave one complete JSON value in the text, since json::parse throws on
  // anything else and nothing here catches it. Parsing the text of the shared writer keeps the two
  // renderings alike for that object.
  std::string text;
  write(text);
  return json::parse(text);
}

}  // namespace

json encode_note(const Note& note) {
  // write_view_json uses the same write_note_json for gate_stops, so the choice of which keys to
  // leave out is made in one place.
  return written_value([&](std::string& out) { write_note_json(note, out); });
}

json encode_gate_tally(const GateTally& g) {
  json o = json::object();
  o["calls"] = g.calls;
  o["stops"] = g.stops;
  // write_view_json repeats these two tests by hand for its gate object, so a change to the rule
  // has to be made in both places.
  if (!g.first.empty()) o["first"] = g.first;
  if (!g.last.empty()) o["last"] = g.last;
  return o;
}

namespace {

json team_value(const TeamView& t) {
  json o = json::object();
  o["available"] = t.available;
  // The key is assigned only when there is a text. Merely naming o["why"] on a non-const object
  // would create it with null, where write_team writes no key.
  if (t.why) o["why"] = *t.why;
  json regions = json::array();
  for (const TeamRegion& r : t.regions) {
    json region = json::object();
    region["name"] = r.name;
    region["label"] = r.label;
    region["prefixes"] = r.prefixes;
    region["files"] = r.files;
    region["entries"] = r.entries;
    region["may_use"] = r.may_use;
    region["uses"] = r.uses;
    region["wave"] = r.wave;
    if (r.live) {
      json live = json::object();
      if (r.live->ticket) live["ticket"] = *r.live->ticket;
      live["task"] = r.live->task;
      live["failed"] = r.live->failed;
      live["attempts"] = r.live->attempts;
      live["runs"] = r.live->runs;
      live["tokens"] = r.live->tokens;
      live["cost_micro"] = r.live->cost_micro;
      region["live"] = std::move(live);
    }
    region["decisions"] = r.decisions;
    json seat = json::object();
    seat["name"] = r.seat.name;
    seat["agent"] = r.seat.agent;
    seat["task"] = r.seat.task;
    seat["group"] = r.seat.group;
    // The same both-or-none rule as in write_team; changing one of the two alone would make the
    // renderings differ.
    if (r.seat.x && r.seat.y) {
      seat["x"] = number(*r.seat.x);
      seat["y"] = number(*r.seat.y);
    }
    region["seat"] = std::move(seat);
    regions.push_back(std::move(region));
  }
  o["regions"] = std::move(regions);
  o["waves"] = encode_waves(t.waves);
  o["max_parallel"] = t.max_parallel;
  o["unassigned"] = t.unassigned;
  o["arranged"] = t.arranged;
  return o;
}

}  // namespace

json encode_dictionary(const std::map<std::string, std::string>& texts) {
  json o = json::object();
  // No entry can overwrite another, as the keys of a std::map are unique, and the object keeps
  // them in the same ascending order.
  for (const auto& [key, text] : texts) o[key] = text;
  return o;
}

// The keys are listed here and again in write_view_json, so a new field of the model has to be
// added to both, or the test that compares the renderings fails.
core::Result<json> encode_view(const ViewModel& v) {
  // This json type holds integers of at most 64 bits, so the 128-bit time is checked before
  // anything is built. The comparison is made in 128 bits: 2^64 - 1 passes and 2^64 is refused.
  if (v.elapsed_ms > std::numeric_limits<uint64_t>::max()) {
    return std::unexpected(core::CoreError::parse("elapsed_ms is out of the range of a JSON number"));
  }
  json o = json::object();
  // A braced list becomes an object only when each element is a pair that starts with a string;
  // otherwise it would become an array. The other braced objects below rely on the same rule.
  o["project"] = json{{"name", v.project.name}, {"description", v.project.description}};
  o["signal"] = v.signal;
  o["headline"] = v.headline;
  o["cause"] = v.cause;
  o["next"] = v.next;
  o["observations"] = json{{"count", v.observations.count},
                           {"needed", v.observations.needed},
                           {"established", v.observations.established}};
  const Measurement& m = v.measurement;
  json measurement = json::object();
  measurement["files"] = m.files;
  measurement["edges"] = m.edges;
  measurement["coverage"] = number(m.coverage);
  measurement["trustworthy"] = m.trustworthy;
  measurement["resolved"] = m.resolved;
  measurement["unresolved"] = m.unresolved;
  measurement["propagation"] = number(m.propagation);
  measurement["reachable_pairs"] = m.reachable_pairs;
  measurement["total_pairs"] = m.total_pairs;
  measurement["largest_scc"] = m.largest_scc;
  measurement["cyclic_ratio"] = number(m.cyclic_ratio);
  measurement["k_core"] = m.k_core;
  measurement["k_core_size"] = m.k_core_size;
  o["measurement"] = std::move(measurement);

  // Declared as an array from the start, like the lists below, so that a model without terraces
  // gives [] and not null.
  json terraces = json::array();
  for (const Terrace& t : v.terraces) {
    terraces.push_back(json{{"name", t.name}, {"description", t.description}, {"modules", modules_value(t.modules)}});
  }
  o["terraces"] = std::move(terraces);
  o["unplaced"] = modules_value(v.unplaced);
  o["orphans"] = v.orphans;

  json flows = json::array();
  for (const Flow& f : v.flows) {
    // Both renderings turn the kind into its word through flow_kind_text, so the word is chosen in
    // one place.
    flows.push_back(json{{"from", f.from}, {"to", f.to}, {"weight", f.weight}, {"kind", flow_kind_text(f.kind)}});
  }
  o["flows"] = std::move(flows);
  json contributors = json::array();
  for (const Contributor& c : v.contributors) {
    contributors.push_back(json{{"path", c.path},
                                {"module", c.module},
                                {"fan_in", c.fan_in},
                                {"fan_out", c.fan_out},
                                {"reach", c.reach},
                                {"share", number(c.share)}});
  }
  o["contributors"] = std::move(contributors);
  json problems = json::array();
  for (const Problem& p : v.problems) {
    // The string vectors modules and files convert to JSON arrays by themselves and keep their
    // order.
    problems.push_back(json{{"severity", p.severity},
                            {"shape", p.shape},
                            {"title", p.title},
                            {"detail", p.detail},
                            {"instruction", p.instruction},
                            {"modules", p.modules},
                            {"files", p.files}});
  }
  o["problems"] = std::move(problems);
  json history = json::array();
  for (const HistoryPoint& h : v.history) {
    history.push_back(json{{"ts", h.ts},
                           {"files", h.files},
                           {"propagation", number(h.propagation)},
                           {"blocking", h.blocking},
                           {"accepted", h.accepted}});
  }
  o["history"] = std::move(history);
  json rows = json::array();
  for (const ChangeRow& r : v.changes.rows) {
    rows.push_back(json{{"path", r.path},
                        {"name", r.name},
                        {"mark", r.mark},
                        {"guarded", r.guarded},
                        {"silent", r.silent},
                        {"impact", r.impact}});
  }
  // rows is moved into the object, so it must not be read after this statement.
  o["changes"] = json{{"base", v.changes.base},
                      {"working", v.changes.working},
                      {"files", v.changes.files},
                      {"has_tests", v.changes.has_tests},
                      {"available", v.changes.available},
                      {"rows", std::move(rows)}};
  json copies = json::array();
  for (const CopyPair& c : v.copies) {
    // A row carries the keys guards and branches even when the pairs are absent; pair_value then
    // gives null.
    copies.push_back(json{{"more_path", c.more_path},
                          {"more_name", c.more_name},
                          {"more_line", c.more_line},
                          {"less_path", c.less_path},
                          {"less_name", c.less_name},
                          {"less_line", c.less_line},
                          {"same", number(c.same)},
                          {"guards", pair_value(c.guards)},
                          {"branches", pair_value(c.branches)}});
  }
  o["copies"] = std::move(copies);
  o["ready"] = v.ready;
  // Both arms of the choice have to be json values. The parentheses around nullptr matter: with
  // braces the result would be an array holding one null.
  o["seen"] = v.seen ? json{{"client", v.seen->client},
                            {"version", v.seen->version},
                            {"at", v.seen->at},
                            {"ago", v.seen->ago}}
                     : json(nullptr);
  o["stopped"] = encode_stopped_records(v.stopped);
  o["doctor"] = encode_doctor_report(v.doctor);
  o["gate"] = encode_gate_tally(v.gate);
  json stops = json::array();
  for (const Note& n : v.gate_stops) {
    stops.push_back(encode_note(n));
  }
  o["gate_stops"] = std::move(stops);
  // The text rendering writes six counts by hand for this key and no entries, so
  // encode_stopped_tally has to give the same six.
  o["stopped_tally"] = encode_stopped_tally(v.stopped_tally);
  o["team"] = team_value(v.team);
  o["lang"] = v.lang;
  json langs = json::array();
  for (const ViewLanguage& l : v.langs) langs.push_back(json{{"id", l.id}, {"name", l.name}});
  o["langs"] = std::move(langs);
  o["i18n"] = encode_dictionary(v.i18n);
  // The range check at the top of the function ensures that this cast drops no digits.
  o["elapsed_ms"] = static_cast<uint64_t>(v.elapsed_ms);
  return o;
}

// Writes the document in one pass through a TextWriter, so the order of the calls is the order of
// the keys, and a test pins it for the top level. The buffer is not cleared first: the view is
// added after whatever it holds.
core::Result<void> write_view_json(const ViewModel& v, std::string& out) {
  TextWriter w(out);
  w.open_object();
  w.key("project").open_object();
  w.key("name").text(v.project.name);
  w.key("description").text(v.project.description);
  w.close_object();
  w.key("signal").text(v.signal);
  w.key("headline").text(v.headline);
  w.key("cause").text(v.cause);
  w.key("next").text(v.next);
  w.key("observations").open_object();
  w.key("count").unsigned_int(v.observations.count);
  w.key("needed").unsigned_int(v.observations.needed);
  w.key("established").boolean(v.observations.established);
  w.close_object();

  const Measurement& m = v.measurement;
  w.key("measurement").open_object();
  w.key("files").unsigned_int(m.files);
  w.key("edges").unsigned_int(m.edges);
  w.key("coverage").number(m.coverage);
  w.key("trustworthy").boolean(m.trustworthy);
  w.key("resolved").unsigned_int(m.resolved);
  w.key("unresolved").unsigned_int(m.unresolved);
  w.key("propagation").number(m.propagation);
  w.key("reachable_pairs").unsigned_int(m.reachable_pairs);
  w.key("total_pairs").unsigned_int(m.total_pairs);
  w.key("largest_scc").unsigned_int(m.largest_scc);
  w.key("cyclic_ratio").number(m.cyclic_ratio);
  w.key("k_core").unsigned_int(m.k_core);
  w.key("k_core_size").unsigned_int(m.k_core_size);
  w.close_object();

  w.key("terraces").open_array();
  for (const Terrace& t : v.terraces) {
    w.open_object();
    w.key("name").text(t.name);
    w.key("description").text(t.description);
    // Nothing is chained here: after_key_ stays set until the open_array inside write_modules uses
    // it up. No other write may come between the two statements.
    w.key("modules");
    write_modules(w, t.modules);
    w.close_object();
  }
  w.close_array();
  w.key("unplaced");
  write_modules(w, v.unplaced);
  w.key("orphans").texts(v.orphans);

  w.key("flows").open_array();
  for (const Flow& f : v.flows) {
    w.open_object();
    w.key("from").text(f.from);
    w.key("to").text(f.to);
    w.key("weight").unsigned_int(f.weight);
    w.key("kind").text(flow_kind_text(f.kind));
    w.close_object();
  }
  w.close_array();
  w.key("contributors").open_array();
  for (const Contributor& c : v.contributors) {
    w.open_object();
    w.key("path").text(c.path);
    w.key("module").text(c.module);
    w.key("fan_in").unsigned_int(c.fan_in);
    w.key("fan_out").unsigned_int(c.fan_out);
    w.key("reach").unsigned_int(c.reach);
    w.key("share").number(c.share);
    w.close_object();
  }
  w.close_array();
  w.key("problems").open_array();
  for (const Problem& p : v.problems) {
    w.open_object();
    w.key("severity").text(p.severity);
    w.key("shape").text(p.shape);
    w.key("title").text(p.title);
    w.key("detail").text(p.detail);
    w.key("instruction").text(p.instruction);
    w.key("modules").texts(p.modules);
    w.key("files").texts(p.files);
    w.close_object();
  }
  w.close_array();
  w.key("history").open_array();
  // The points go out in the model's order, oldest first; nothing is sorted here.
  for (const HistoryPoint& h : v.history) {
    w.open_object();
    w.key("ts").signed_int(h.ts);
    w.key("files").signed_int(h.files);
    w.key("propagation").number(h.propagation);
    w.key("blocking").signed_int(h.blocking);
    w.key("accepted").signed_int(h.accepted);
    w.close_object();
  }
  w.close_array();
  w.key("changes").open_object();
  w.key("base").text(v.changes.base);
  w.key("working").boolean(v.changes.working);
  w.key("files").unsigned_int(v.changes.files);
  w.key("has_tests").boolean(v.changes.has_tests);
  w.key("available").boolean(v.changes.available);
  // This array is nested in the changes object, so two closing calls follow the loop: first the
  // array, then the object.
  w.key("rows").open_array();
  for (const ChangeRow& r : v.changes.rows) {
    w.open_object();
    w.key("path").text(r.path);
    w.key("name").text(r.name);
    w.key("mark").text(r.mark);
    w.key("guarded").boolean(r.guarded);
    w.key("silent").boolean(r.silent);
    w.key("impact").unsigned_int(r.impact);
    w.close_object();
  }
  w.close_array();
  w.close_object();
  w.key("copies").open_array();
  for (const CopyPair& c : v.copies) {
    w.open_object();
    w.key("more_path").text(c.more_path);
    w.key("more_name").text(c.more_name);
    w.key("more_line").unsigned_int(c.more_line);
    w.key("less_path").text(c.less_path);
    w.key("less_name").text(c.less_name);
    w.key("less_line").unsigned_int(c.less_line);
    w.key("same").number(c.same);
    w.key("guards").pair_or_null(c.guards);
    w.key("branches").pair_or_null(c.branches);
    w.close_object();
  }
  w.close_array();
  w.key("ready").boolean(v.ready);
  // An absent seen is written as null, not left out, as in encode_view.
  if (v.seen) {
    w.key("seen").open_object();
    w.key("client").text(v.seen->client);
    w.key("version").text(v.seen->version);
    w.key("at").unsigned_int(v.seen->at);
    w.key("ago").unsigned_int(v.seen->ago);
    w.close_object();
  } else {
    w.key("seen").null();
  }
  w.key("stopped").open_array();
  for (const StoppedEntry& e : v.stopped) write_stopped_row(w, e);
  w.close_array();
  // The parameter is the writer's own buffer. The tests expect the report's keys as checks,
  // sources, bad, warn, root, which is not alphabetical, so the sorted value that encode_view
  // stores under this key cannot be printed here instead.
  w.key("doctor").written([&](std::string& text) {
    core::append_json(text, doctor_report_value(v.doctor), core::JsonStyle::Compact, 0);
  });
  w.key("gate").open_object();
  w.key("calls").unsigned_int(v.gate.calls);
  w.key("stops").unsigned_int(v.gate.stops);
  // An empty text means no key, as in encode_gate_tally; a tally with nothing in it gives
  // {"calls":0,"stops":0}.
  if (!v.gate.first.empty()) w.key("first").text(v.gate.first);
  if (!v.gate.last.empty()) w.key("last").text(v.gate.last);
  w.close_object();
  w.key("gate_stops").open_array();
  // Each note is an array element, so written() puts the comma before the second and later ones.
  for (const Note& n : v.gate_stops) w.written([&](std::string& text) { write_note_json(n, text); });
  w.close_array();
  // Only the counts are written. The list of records is the stopped array above, which comes from
  // another field of the model.
  const StoppedSummary& s = v.stopped_tally;
  w.key("stopped_tally").open_object();
  w.key("total").signed_int(s.total);
  w.key("distinct").signed_int(s.distinct);
  w.key("fixed").signed_int(s.fixed);
  w.key("accepted").signed_int(s.accepted);
  w.key("vanished").signed_int(s.vanished);
  w.key("open").signed_int(s.open);
  w.close_object();
  w.key("team");
  write_team(w, v.team);
  w.key("lang").text(v.lang);
  w.key("langs").open_array();
  for (const ViewLanguage& l : v.langs) {
    w.open_object();
    w.key("id").text(l.id);
    w.key("name").text(l.name);
    w.close_object();
  }
  w.close_array();
  w.key("i18n").open_object();
  // The keys come out ascending because the map is iterated in its own order: screen.a before
  // screen.b, however they were inserted.
  for (const auto& [key, text] : v.i18n) w.key(key).text(text);
  w.close_object();
  // Written at full width: 2^64 gives 18446744073709551616, a value for which encode_view returns
  // an error.
  w.key("elapsed_ms").wide(v.elapsed_ms);
  w.close_object();
  // The single return of the function, and it means success, so a caller learns nothing about the
  // model from it.
  return {};
}

}  // namespace gw::engine
