/*
 * Reads decision documents and settles which of them are live. parse_one does the work for a
 * single text: it cuts out the table between the dashes, hands it to read_front_matter, then takes
 * the title from the body, and stops at the first problem. parse_decision returns that result for
 * one document, while read_decisions lists the folder, parses the files in name order and then
 * lets accepted documents retire others by id. The status travels beside the document in Parsed,
 * because retirement needs it and DecisionDoc doesn't carry it.
 */
#include "gw/spec/decisions.h"

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "gw/core/paths.h"
#include "gw/core/text_file.h"
#include "gw/core/white_space.h"
#include "gw/i18n/catalog.h"
#include "gw/spec/toml_doc.h"

namespace gw::spec {

namespace {

// The order must match kStatusTexts: read_front_field casts the index of the matching text to this
// enum.
enum class Status { Draft, Accepted, Superseded, Withdrawn };
constexpr std::array<std::string_view, 4> kStatusTexts = {"draft", "accepted", "superseded", "withdrawn"};

// Used for the unknown-field message alone; the accepted keys are the comparisons in
// read_front_field, so a new key goes in both places.
constexpr std::array<std::string_view, 6> kKeys = {"id", "status", "date", "covers", "supersedes", "asserts"};

struct FrontMatter {
  std::string id;
  std::optional<Status> status;
  std::vector<std::string> covers;
  std::vector<std::string> supersedes;
  std::vector<Claim> asserts;
};

Read<Claim> read_claim(const toml::node& node) {
  Claim claim;
  if (const toml::table* table = node.as_table()) {
    // Flags, not emptiness, tell whether a field was given, so `p = ""` is accepted.
    bool has_p = false, has_v = false;
    for (auto&& [key, value] : *table) {
      std::string_view k = key.str();
      if (k != "p" && k != "v") {
        return std::unexpected(Problem{fmt::format("unknown field `{}`, expected `p` or `v`", k), value.source()});
      }
      auto text = read_string(value);
      if (!text) return std::unexpected(std::move(text.error()));
      (k == "p" ? claim.p : claim.v) = std::move(*text);
      (k == "p" ? has_p : has_v) = true;
    }
    if (!has_p) return std::unexpected(missing_field("p", node));
    if (!has_v) return std::unexpected(missing_field("v", node));
    return claim;
  }
  if (const toml::array* array = node.as_array()) {
    // Further elements after the first two are ignored.
    if (array->size() < 2) return std::unexpected(invalid_length(array->size(), "struct Claim with 2 elements", node));
    auto p = read_string(*array->get(0));
    if (!p) return std::unexpected(std::move(p.error()));
    auto v = read_string(*array->get(1));
    if (!v) return std::unexpected(std::move(v.error()));
    return Claim{std::move(*p), std::move(*v)};
  }
  return std::unexpected(invalid_type(node, "struct Claim"));
}

std::optional<Problem> read_front_field(std::string_view key, const toml::node& value, FrontMatter& out) {
  auto store = [](auto& slot, auto read) -> std::optional<Problem> {
    if (!read) return std::move(read.error());
    slot = std::move(*read);
    return std::nullopt;
  };
  if (key == "id") return store(out.id, read_string(value));
  // Has to read as a string, but the value is dropped.
  if (key == "date") {
    std::string ignored;
    return store(ignored, read_string(value));
  }
  if (key == "covers") return store(out.covers, read_string_list(value));
  if (key == "supersedes") return store(out.supersedes, read_string_list(value));
  if (key == "status") {
    auto text = read_string(value);
    if (!text) return std::move(text.error());
    for (size_t i = 0; i < kStatusTexts.size(); ++i) {
      if (kStatusTexts[i] == *text) {
        out.status = static_cast<Status>(i);
        return std::nullopt;
      }
    }
    return Problem{
        fmt::format("unknown variant `{}`, expected one of `draft`, `accepted`, `superseded`, `withdrawn`", *text),
        value.source()};
  }
  if (key == "asserts") {
    const toml::array* array = value.as_array();
    if (array == nullptr) return invalid_type(value, "a sequence");
    for (const toml::node& item : *array) {
      auto claim = read_claim(item);
      if (!claim) return std::move(claim.error());
      out.asserts.push_back(std::move(*claim));
    }
    return std::nullopt;
  }
  std::string expected;
  for (std::string_view k : kKeys) expected += fmt::format("{}`{}`", expected.empty() ? "" : ", ", k);
  return Problem{fmt::format("unknown field `{}`, expected one of {}", key, expected), value.source()};
}

// The front matter's shape problem, as its report.
std::expected<FrontMatter, std::string> read_front_matter(std::string_view text) {
  auto root = parse_document(text);
  if (!root) return std::unexpected(std::move(root.error()));
  FrontMatter out;
  bool has_id = false;
  for (auto&& [key, value] : *root) {
    if (auto problem = read_front_field(key.str(), value, out)) return std::unexpected(located_report(text, *problem));
    has_id = has_id || key.str() == "id";
  }
  // A missing id is a shape problem; a blank one passes here and is refused by parse_one after
  // trimming.
  if (!has_id) return std::unexpected(located_report(text, missing_field("id", *root)));
  if (!out.status) return std::unexpected(located_report(text, missing_field("status", *root)));
  return out;
}

core::CoreError problem(std::string_view file, std::string_view message) {
  return core::CoreError::parse(fmt::format("{}: {}", file, message));
}

// The title: the first line that begins with "# ".
std::optional<std::string> title_of(std::string_view body) {
  while (true) {
    size_t nl = body.find('\n');
    std::string_view line = body.substr(0, nl);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() >= 2 && line[0] == '#' && line[1] == ' ') {
      std::string title(core::trim_white_space(line.substr(2)));
      // A blank heading ends the search, so a later "# " line can't supply the title.
      if (title.empty()) return std::nullopt;
      return title;
    }
    if (nl == std::string_view::npos) return std::nullopt;
    body.remove_prefix(nl + 1);
  }
}

struct Parsed {
  DecisionDoc doc;
  Status status;
};

core::Result<Parsed> parse_one(std::string_view file, std::string text) {
  if (text.find('\r') != std::string::npos) {
    // CR LF pairs only; a lone CR stays, as written.
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      out.push_back(text[i]);
    }
    // Replaced before `rest` is taken, since that view points into `text`.
    text = std::move(out);
  }
  if (text.size() < 3 || !text.starts_with("---")) {
    return std::unexpected(problem(file, i18n::lookup_message("decision.no-table")));
  }
  std::string_view rest = std::string_view(text).substr(3);
  // The first later line that starts with three dashes closes the table, whatever follows them.
  // With nothing between the fences `close` is 0 and the table is empty, which read_front_matter
  // reports as a missing id.
  size_t close = rest.find("\n---");
  if (close == std::string_view::npos) {
    return std::unexpected(problem(file, i18n::lookup_message("decision.unclosed")));
  }
  auto front = read_front_matter(rest.substr(0, close));
  if (!front) {
    return std::unexpected(problem(file, fmt::format("{}\n{}", front.error(), i18n::lookup_message("decision.shape"))));
  }
  // Trimmed here while `supersedes` stays as written, so a reference with a stray blank doesn't
  // match.
  std::string id = std::string(core::trim_white_space(front->id));
  if (id.empty()) return std::unexpected(problem(file, i18n::lookup_message("decision.no-id")));
  // Skips the line break and three dashes; the rest of the closing line becomes the body's first
  // line.
  auto title = title_of(rest.substr(close + 4));
  if (!title) return std::unexpected(problem(file, i18n::lookup_message("decision.no-title")));
  Status status = *front->status;
  // Filled by position: the order must follow DecisionDoc's fields, and swapping neighbours of the
  // same type, such as `covers` and `supersedes`, would still compile.
  DecisionDoc doc{std::move(id),
                  std::move(*title),
                  std::move(front->covers),
                  std::move(front->supersedes),
                  std::move(front->asserts),
                  std::string(file),
                  status == Status::Accepted};
  return Parsed{std::move(doc), status};
}

}  // namespace

// Looks at the last dot and compares bytes, so "x.y.md" passes while "b.MD" doesn't.
bool is_decision_file_name(std::string_view name) {
  size_t dot = name.rfind('.');
  // A name whose only dot leads it (".md") has no extension.
  return dot != std::string_view::npos && dot > 0 && name.substr(dot + 1) == "md";
}

core::Result<DecisionDoc> parse_decision(std::string_view file, std::string text) {
  auto parsed = parse_one(file, std::move(text));
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return std::move(parsed->doc);
}

core::Result<std::vector<DecisionDoc>> read_decisions(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  const fs::path folder = root / ".gantrywell" / "decisions";
  std::error_code ec;
  // With `ec` passed, a missing folder gives false instead of an exception.
  if (!fs::is_directory(folder, ec)) return std::vector<DecisionDoc>{};
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(core::CoreError::io(ec.value()).at_file(folder));
  std::vector<fs::path> paths;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    if (is_decision_file_name(p.filename().native())) paths.push_back(p);
  }
  // A failed step ends the iteration with `ec` set: the listing is cut short.
  if (ec) return std::unexpected(core::CoreError::io(ec.value()).at_file(folder));
  // Directory order is unspecified; sorting fixes both the result's order and which faulty
  // document is reported first. Bytes are compared, so "10-x.md" comes before "9-y.md".
  std::stable_sort(paths.begin(), paths.end(),
                   [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });

  std::vector<Parsed> parsed;
  parsed.reserve(paths.size());
  for (const fs::path& p : paths) {
    std::string name = core::path_to_string(p.filename());
    auto text = core::read_project_text(p);
    if (!text) return std::unexpected(std::move(text.error()));
    auto one = parse_one(name, std::move(*text));
    if (!one) return std::unexpected(std::move(one.error()));
    parsed.push_back(std::move(*one));
  }

  // Only accepted documents retire others; a document naming its own id
  // retires itself.
  std::vector<std::string_view> retired;
  // Collects from the whole list before marking, so a later file can retire an earlier one. The
  // test is on status, not on `live`: an accepted document that is itself retired still retires
  // others. The views point into `parsed`, whose documents must stay in place until the marking is
  // done.
  for (const Parsed& p : parsed) {
    if (p.status != Status::Accepted) continue;
    retired.insert(retired.end(), p.doc.supersedes.begin(), p.doc.supersedes.end());
  }
  for (Parsed& p : parsed) {
    // Documents sharing a retired id all lose `live`.
    if (std::find(retired.begin(), retired.end(), p.doc.id) != retired.end()) p.doc.live = false;
  }
  std::vector<DecisionDoc> out;
  out.reserve(parsed.size());
  for (Parsed& p : parsed) out.push_back(std::move(p.doc));
  return out;
}

}  // namespace gw::spec
