/*
 * Takes an export of trace spans into the run ledger, whole or not at all. The body is unpacked
 * and decoded before the database is opened; then the known file paths, the head commit and the
 * prepared statements are gathered once, and a single transaction feeds the spans in order to
 * Intake. A span is first tied to the run of its trace and stored as a moment. Only a newly stored
 * moment goes on to widen the run's times, add its tokens and, for a tool span, record the known
 * files its attributes name, so a repeated span does not count twice.
 */
#include "gw/ledger/collect.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <unordered_map>

#include <fmt/format.h>

#include "gw/core/text_case.h"
#include "gw/core/white_space.h"
#include "gw/history/repo.h"
#include "gw/i18n/error_text.h"
#include "gw/ledger/inflate.h"
#include "gw/store/db.h"

namespace gw::ledger {

namespace fs = std::filesystem;

namespace {

// Changes A to Z alone, whatever the locale; bytes of multi-byte characters pass through
// unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// One empty map that lives as long as the program, so resource_of can return a reference even for
// a span without a resource.
const AttributeMap& no_attributes() {
  static const AttributeMap empty;
  return empty;
}

const AttributeMap& resource_of(const SpanRecord& span) { return span.resource ? *span.resource : no_attributes(); }

// The span's own attribute wins over the resource's. An own value that is empty still counts as
// found and hides the resource's.
std::optional<std::string> text_of(const AttributeMap& own, const AttributeMap& resource, std::string_view key) {
  if (auto it = own.find(key); it != own.end()) return it->second;
  if (auto it = resource.find(key); it != resource.end()) return it->second;
  return std::nullopt;
}

// The characters besides white space that end a word of an attribute text.
bool is_word_break(char c) {
  // With these, src/a.ts:12 splits into src/a.ts and 12, and a path inside JSON text comes free of
  // its quotes, colons and braces. The slash, dot, hyphen and underscore are not breaks, since
  // paths contain them.
  static constexpr std::string_view kBreaks = "\"'(),:;<=>[]\\`{}|";
  return kBreaks.find(c) != std::string_view::npos;
}

// The known path a word names, or none.
const std::string* known_path_of(std::string_view word, const KnownPaths& known) {
  // A word without a slash never names a file, so a bare a.ts in prose is ignored, while ./a.ts is
  // accepted and looked up as a.ts.
  if (word.size() < 3 || word.find('/') == std::string_view::npos) return nullptr;
  while (!word.empty() && (word.back() == '.' || word.back() == ',' || word.back() == ')')) word.remove_suffix(1);
  if (word.starts_with("./")) word.remove_prefix(2);
  // The pointer refers to the string inside `known`, so it holds only while that set stays
  // unchanged.
  if (auto it = known.find(word); it != known.end()) return &*it;
  // Suffixes after each "/", longest first: an absolute path or one from
  // another checkout names the file by its repository-relative tail.
  for (size_t slash = word.find('/'); slash != std::string_view::npos; slash = word.find('/', slash + 1)) {
    // For /home/me/src/a.ts the lookups are home/me/src/a.ts, me/src/a.ts, src/a.ts and a.ts.
    // Going longest first picks src/a.ts even if the root also has an a.ts.
    if (auto it = known.find(word.substr(slash + 1)); it != known.end()) return &*it;
  }
  return nullptr;
}

// Cuts the text into words at white space and break characters and appends the known paths they
// name, in order of first mention and without repeats. `found` may already hold paths from earlier
// texts.
void add_paths_of(std::string_view text, const KnownPaths& known, std::vector<std::string>& found) {
  size_t at = 0;
  size_t word_start = 0;
  auto finish_word = [&](size_t end) {
    if (end > word_start) {
      if (const std::string* path = known_path_of(text.substr(word_start, end - word_start), known)) {
        if (std::find(found.begin(), found.end(), *path) == found.end()) found.push_back(*path);
      }
    }
  };
  while (at < text.size()) {
    // White space may be several bytes long, so the whole gap is skipped; a break character is one
    // byte.
    size_t gap = core::white_space_length(text.substr(at));
    if (gap == 0 && is_word_break(text[at])) gap = 1;
    if (gap == 0) {
      ++at;
      continue;
    }
    finish_word(at);
    at += gap;
    word_start = at;
  }
  // The last word has no break after it and would be lost without this call.
  finish_word(text.size());
}

std::vector<std::string> paths_named(const AttributeMap& own, const AttributeMap& resource, const KnownPaths& known) {
  std::vector<std::string> found;
  // Without known paths no word can match, so the texts need not be scanned.
  if (known.empty()) return found;
  for (const auto& [key, value] : own) add_paths_of(value, known, found);
  for (const auto& [key, value] : resource) add_paths_of(value, known, found);
  return found;
}

// The store's failures as the intake reports them: the folder that cannot be
// made as the system's error, every database failure as a Parse error.
core::CoreError store_failure(const store::StoreError& e) {
  // An Io failure that carries no system code has nothing to report as such and falls through to
  // the Parse form.
  if (e.form == store::StoreError::Form::Io && e.os_code != 0) return core::CoreError::io(e.os_code);
  return core::CoreError::parse(e.text());
}

// The outcome of several binds of one statement: the first failure, if any.
template <typename... Binds>
store::StoreResult<void> bind_all(Binds... results) {
  // The binds are arguments and have all run before this body starts, so a failure does not stop
  // the later ones. The fold only keeps the first failure in argument order.
  store::StoreResult<void> out;
  ((out = out ? std::move(results) : out), ...);
  return out;
}

// The statements of one intake, prepared once.
struct Statements {
  // These belong to the connection they were prepared on, so they must be destroyed before it;
  // ingest_traces declares them after it for that order.
  store::Statement find_run, insert_run, insert_moment, update_run, count_span, insert_touch;
};

store::StoreResult<Statements> prepare_statements(store::Connection& db) {
  Statements s;
  auto prepare = [&](store::Statement& into, std::string_view sql) -> store::StoreResult<void> {
    auto st = db.prepare(sql);
    if (!st) return std::unexpected(st.error());
    into = std::move(*st);
    return {};
  };
  if (auto r = prepare(s.find_run, "SELECT id FROM run WHERE trace_id = ?1"); !r) return std::unexpected(r.error());
  if (auto r = prepare(s.insert_run,
                       "INSERT INTO run(trace_id, started_ns, ended_ns, base_sha, resource) VALUES (?1,?2,?3,?4,?5)");
      !r) {
    return std::unexpected(r.error());
  }
  if (auto r = prepare(s.insert_moment,
                       "INSERT OR IGNORE INTO moment (run_id, span_id, parent, ts_ns, kind, name, payload, truncated, "
                       "bytes) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)");
      !r) {
    return std::unexpected(r.error());
  }
  // Token sums stop at the limits of a signed 64-bit integer: past them the
  // database would turn the sum into a real number, which no reader accepts.
  if (auto r = prepare(s.update_run,
                       "UPDATE run SET "
                       "started_ns = MIN(started_ns, ?2), "
                       "ended_ns   = MAX(ended_ns,   ?3), "
                       "agent      = COALESCE(agent, ?4), "
                       "model      = COALESCE(model, ?5), "
                       "in_tokens  = CASE WHEN ?6 > 0 AND in_tokens > ?8 - ?6 THEN ?8 "
                       "WHEN ?6 < 0 AND in_tokens < ?9 - ?6 THEN ?9 ELSE in_tokens + ?6 END, "
                       "out_tokens = CASE WHEN ?7 > 0 AND out_tokens > ?8 - ?7 THEN ?8 "
                       "WHEN ?7 < 0 AND out_tokens < ?9 - ?7 THEN ?9 ELSE out_tokens + ?7 END "
                       "WHERE id = ?1");
      !r) {
    return std::unexpected(r.error());
  }
  if (auto r = prepare(s.count_span, "UPDATE run SET spans = spans + 1 WHERE id = ?1"); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = prepare(s.insert_touch, "INSERT OR IGNORE INTO touch(run_id, path) VALUES (?1, ?2)"); !r) {
    return std::unexpected(r.error());
  }
  return s;
}

// Times arrive unsigned and are stored with the same bits.
int64_t stored_time(uint64_t ns) { return static_cast<int64_t>(ns); }

// Runs every span of the export inside the open transaction.
class Intake {
 public:
  // Keeps references only, so the connection, statements, paths and head must outlive the Intake.
  Intake(store::Connection& db, Statements& st, const KnownPaths& known, const std::optional<std::string>& head)
      : db_(db), st_(st), known_(known), head_(head) {}

  // Expects an open transaction. A failure may leave the span half recorded, with its moment but
  // not its tokens, so the caller must roll back.
  store::StoreResult<void> take(const SpanRecord& span) {
    auto run = run_of(span);
    if (!run) return std::unexpected(run.error());
    const int64_t run_id = *run;

    const MomentKind kind = classify_span(span);
    if (auto r = bind_all(st_.insert_moment.bind(1, run_id), st_.insert_moment.bind(2, std::string_view(span.span_id)),
                          st_.insert_moment.bind(3, span.parent), st_.insert_moment.bind(4, stored_time(span.start)),
                          st_.insert_moment.bind(5, moment_kind_text(kind)), st_.insert_moment.bind(6, std::string_view(span.name)),
                          st_.insert_moment.bind(7, std::string_view(span.payload)),
                          st_.insert_moment.bind(8, int64_t{span.truncated ? 1 : 0}),
                          st_.insert_moment.bind(9, static_cast<int64_t>(span.payload.size())));
        !r) {
      return r;
    }
    if (auto r = run_once(st_.insert_moment); !r) return r;
    // An ignored insert changes no row, meaning the span was taken in before. Returning here keeps
    // a repeated delivery from adding its tokens and span count again; its run still counts as
    // seen.
    if (db_.changes() == 0) {
      ++counts_.skipped;
      return {};
    }

    const AttributeMap& own = span.attributes;
    const AttributeMap& res = resource_of(span);
    // The second key is an alternative name for the same count and is read only when the first is
    // absent.
    const int64_t in = attr_count(own, "gen_ai.usage.input_tokens", "gen_ai.usage.prompt_tokens");
    const int64_t out = attr_count(own, "gen_ai.usage.output_tokens", "gen_ai.usage.completion_tokens");
    const std::optional<std::string> agent = text_of(own, res, "gen_ai.agent.name");
    std::optional<std::string> model = text_of(own, res, "gen_ai.request.model");
    // The requested model is preferred; the one named in the response serves only when no request
    // model is given on the span or its resource.
    if (!model) model = text_of(own, res, "gen_ai.response.model");
    if (auto r = bind_all(st_.update_run.bind(1, run_id), st_.update_run.bind(2, stored_time(span.start)),
                          st_.update_run.bind(3, stored_time(span.end)), st_.update_run.bind(4, agent),
                          st_.update_run.bind(5, model), st_.update_run.bind(6, in), st_.update_run.bind(7, out),
                          st_.update_run.bind(8, std::numeric_limits<int64_t>::max()),
                          st_.update_run.bind(9, std::numeric_limits<int64_t>::min()));
        !r) {
      return r;
    }
    if (auto r = run_once(st_.update_run); !r) return r;
    if (auto r = st_.count_span.bind(1, run_id); !r) return r;
    if (auto r = run_once(st_.count_span); !r) return r;

    // Only tool spans leave touches: a chat text may mention a file without anything having worked
    // on it.
    if (kind == MomentKind::Tool) {
      for (const std::string& path : paths_named(own, res, known_)) {
        if (auto r = bind_all(st_.insert_touch.bind(1, run_id), st_.insert_touch.bind(2, std::string_view(path))); !r) return r;
        if (auto r = run_once(st_.insert_touch); !r) return r;
        // Adds 1 for a new row and 0 for an ignored one, so a file named again in the same run is
        // not counted twice.
        counts_.touched += static_cast<uint64_t>(db_.changes());
      }
    }
    ++counts_.spans;
    return {};
  }

  const IngestCounts& counts() const { return counts_; }

 private:
  // The reset runs after a failure too, because a statement that has been stepped must be reset
  // before it can be bound again. The result is taken first, so the reset cannot hide it.
  static store::StoreResult<void> run_once(store::Statement& st) {
    auto r = st.run();
    st.reset();
    return r;
  }

  // The resource's JSON text, made once a run needs it: one per resource of
  // the export, shared by its spans.
  const std::string& resource_text(const SpanRecord& span) {
    // The key is the resource's address, which stays valid because the decoded spans outlive the
    // Intake. Spans without a resource share the null key and the text of the empty map.
    auto [it, fresh] = resource_texts_.try_emplace(span.resource.get());
    if (fresh) it->second = attributes_json(resource_of(span));
    return it->second;
  }

  // Finds the run of the span's trace in the cache, then in the database, and otherwise creates
  // it. Head commit and resource are written only on creation, so they come from the first span
  // seen of a trace.
  store::StoreResult<int64_t> run_of(const SpanRecord& span) {
    int64_t id = 0;
    if (auto cached = runs_.find(span.trace_id); cached != runs_.end()) {
      id = cached->second;
    } else {
      if (auto r = st_.find_run.bind(1, std::string_view(span.trace_id)); !r) return std::unexpected(r.error());
      auto row = st_.find_run.step();
      if (!row) {
        st_.find_run.reset();
        return std::unexpected(row.error());
      }
      if (*row) {
        // The id is read before the reset, which ends access to the row.
        auto found = st_.find_run.integer(0);
        st_.find_run.reset();
        if (!found) return std::unexpected(found.error());
        id = *found;
      } else {
        st_.find_run.reset();
        if (auto r = bind_all(st_.insert_run.bind(1, std::string_view(span.trace_id)), st_.insert_run.bind(2, stored_time(span.start)),
                              st_.insert_run.bind(3, stored_time(span.end)), st_.insert_run.bind(4, head_),
                              st_.insert_run.bind(5, std::string_view(resource_text(span))));
            !r) {
          return std::unexpected(r.error());
        }
        if (auto r = run_once(st_.insert_run); !r) return std::unexpected(r.error());
        id = db_.last_insert_rowid();
      }
      // The cached id may belong to a row not yet committed. That is sound because the cache lives
      // in the Intake, which serves one transaction and is dropped with it.
      runs_.emplace(span.trace_id, id);
    }
    // Each run counts once per export, whether it was created or only found, and even if all its
    // spans are skipped.
    if (counted_.insert(id).second) ++counts_.runs;
    return id;
  }

  store::Connection& db_;
  Statements& st_;
  const KnownPaths& known_;
  const std::optional<std::string>& head_;
  std::unordered_map<std::string, int64_t> runs_;
  std::unordered_set<int64_t> counted_;
  std::unordered_map<const AttributeMap*, std::string> resource_texts_;
  IngestCounts counts_;
};

// Reads the whole table into memory once, so that matching words costs no query per word.
store::StoreResult<KnownPaths> load_known_paths(store::Connection& db) {
  auto st = db.prepare("SELECT path FROM file_facts");
  if (!st) return std::unexpected(st.error());
  KnownPaths known;
  while (true) {
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return known;
    auto path = st->text(0);
    if (!path) return std::unexpected(path.error());
    known.insert(std::move(*path));
  }
}

}  // namespace

// These words are stored in the moment rows, so changing one would set new rows apart from those
// already written. The return after the switch serves a value outside the enum.
std::string_view moment_kind_text(MomentKind kind) {
  switch (kind) {
    case MomentKind::Agent: return "agent";
    case MomentKind::Chat: return "chat";
    case MomentKind::Tool: return "tool";
    case MomentKind::Permission: return "permission";
    case MomentKind::Other: return "other";
  }
  return "other";
}

MomentKind classify_span(const SpanRecord& span) {
  const std::string name = lower_ascii(span.name);
  if (name.starts_with("invoke_agent") || name.starts_with("create_agent")) return MomentKind::Agent;
  if (name.starts_with("execute_tool") || span.attributes.contains("gen_ai.tool.name")) return MomentKind::Tool;
  if (name.starts_with("chat") || name.starts_with("text_completion") || name.starts_with("generate_content")) {
    return MomentKind::Chat;
  }
  // The last entry is a stem that covers both "authorize" and "authorization".
  for (std::string_view w : {"permission", "approval", "authoriz"}) {
    if (name.find(w) != std::string::npos) return MomentKind::Permission;
  }
  return MomentKind::Other;
}

// Reads a whole signed decimal: "+5" gives 5 and "-3" gives -3, while "+-3", "12a", an empty text
// and a number beyond 64 bits all give 0. The fallback is used only if `key` is absent, not if its
// value is malformed.
int64_t attr_count(const AttributeMap& attributes, std::string_view key, std::string_view fallback) {
  auto it = attributes.find(key);
  if (it == attributes.end()) it = attributes.find(fallback);
  if (it == attributes.end()) return 0;
  std::string_view text = it->second;
  // from_chars takes a "-" but no "+"; either sign must be followed by a digit.
  const bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  const size_t first_digit = !plus && text.starts_with('-') ? 1 : 0;
  if (text.size() <= first_digit || text[first_digit] < '0' || text[first_digit] > '9') return 0;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

std::optional<std::string> span_text(const SpanRecord& span, std::string_view key) {
  return text_of(span.attributes, resource_of(span), key);
}

// Does not look at the kind of the span; the restriction to tool spans is made in Intake::take.
std::vector<std::string> touched_paths(const SpanRecord& span, const KnownPaths& known) {
  return paths_named(span.attributes, resource_of(span), known);
}

core::Result<IngestCounts> ingest_traces(const fs::path& root, std::string_view body, std::string_view encoding) {
  std::string unpacked;
  if (core::ascii_equal_ignoring_case(encoding, "gzip")) {
    auto r = gunzip(body);
    if (!r) return std::unexpected(core::CoreError::parse(std::string(r.error().text)));
    unpacked = std::move(*r);
    // From here `body` views `unpacked`, so it must not be read after the swap below.
    body = unpacked;
  } else if (!encoding.empty() && !core::ascii_equal_ignoring_case(encoding, "identity")) {
    return std::unexpected(core::CoreError::parse(fmt::format("unknown encoding: {}", encoding)));
  }
  DecodedExport decoded = decode_trace_export(body);
  // Swapping with a temporary gives the memory back now, before the database work; clear() could
  // keep it allocated.
  std::string().swap(unpacked);
  // A body that does not decode is refused whole, before the database is
  // touched: taking in what came before the fault would answer a cut or
  // garbled export as delivered, and the exporter would never send it again.
  if (decoded.fault) return std::unexpected(core::CoreError::parse(wire_fault_text(*decoded.fault)));
  const std::vector<SpanRecord>& spans = decoded.spans;

  auto db = store::open_ledger(root);
  if (!db) return std::unexpected(store_failure(db.error()));
  auto known = load_known_paths(*db);
  if (!known) return std::unexpected(store_failure(known.error()));
  // Read once, so every run created by this export gets the same base commit.
  const std::optional<std::string> head = history::head_commit_id(root);

  auto statements = prepare_statements(*db);
  if (!statements) return std::unexpected(store_failure(statements.error()));
  // IMMEDIATE takes the write lock at the start, so a database held by another writer fails here
  // and not halfway through the spans.
  if (auto r = db->exec("BEGIN IMMEDIATE"); !r) return std::unexpected(store_failure(r.error()));
  Intake intake(*db, *statements, *known, head);
  for (const SpanRecord& span : spans) {
    // The first failed span ends the intake. The rollback's own result is dropped, since the
    // failure that caused it is the one to report.
    if (auto r = intake.take(span); !r) {
      (void)db->exec("ROLLBACK");
      return std::unexpected(store_failure(r.error()));
    }
  }
  // A failed COMMIT leaves the transaction open; closing the connection on
  // return discards it, so nothing of the export remains.
  if (auto r = db->exec("COMMIT"); !r) return std::unexpected(store_failure(r.error()));
  return intake.counts();
}

// Wraps the intake for the caller: a failure carries only the described error and no partial
// counts. An export delivered again succeeds as well, with its repeated spans under "skipped"
// instead of "spans".
core::Envelope collect_op(const fs::path& root, std::string_view body, std::string_view encoding) {
  auto counts = ingest_traces(root, body, encoding);
  if (!counts) return core::Envelope::failure("collect", i18n::describe_core_error(counts.error()));
  nlohmann::json data = nlohmann::json::object();
  data["runs"] = counts->runs;
  data["skipped"] = counts->skipped;
  data["spans"] = counts->spans;
  data["touched"] = counts->touched;
  return core::Envelope::success("collect", std::move(data));
}

}  // namespace gw::ledger
