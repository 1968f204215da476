// Decision documents written by people under `.gantrywell/decisions`:
// Markdown files with a TOML table between "---" lines at the top, stating
// which paths they cover, which decisions they replace and what they claim.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gw/core/error.h"

namespace gw::spec {

/// One stated claim: proposition `p` is answered with value `v`.
struct Claim {
  std::string p;
  std::string v;
  bool operator==(const Claim&) const = default;
};

/// One document as read. Its status and date decide `live` and are not kept.
struct DecisionDoc {
  std::string id;                       // trimmed
  std::string title;                    // the first "# " heading, trimmed, never empty
  std::vector<std::string> covers;      // path globs, as written
  std::vector<std::string> supersedes;  // ids, as written (not trimmed)
  std::vector<Claim> asserts;
  std::string file;   // the file name, not its path
  bool live = false;  // accepted, and no accepted document supersedes it
  bool operator==(const DecisionDoc&) const = default;
};

/// Whether a file name in `.gantrywell/decisions` names a document: it ends in
/// ".md" after a stem.
bool is_decision_file_name(std::string_view name);

/// Every `*.md` file directly in `.gantrywell/decisions` under `root`, in
/// file-name byte order. No folder (or a plain file in its place) gives an
/// empty list. A folder that cannot be listed or a document that cannot be
/// read as UTF-8 text is an Io error; a document with a problem is a Parse
/// error "{file}: {message}". Never a partial list.
core::Result<std::vector<DecisionDoc>> read_decisions(const std::filesystem::path& root);

/// One document's problem, or the document with `live` set from its status
/// alone (the retirement by other documents is read_decisions' work).
/// `file` is the name errors and the record carry.
core::Result<DecisionDoc> parse_decision(std::string_view file, std::string text);

/// The live decisions whose `covers` match `path`, in list order. Each
/// decision's globs are compiled here; a list that does not compile covers
/// nothing. For many paths use DecisionCovers, which compiles once.
std::vector<const DecisionDoc*> decisions_covering(std::span<const DecisionDoc> decisions, std::string_view path);

/// The decisions' `covers` compiled once, for asking about many paths.
class DecisionCovers {
 public:
  explicit DecisionCovers(std::span<const DecisionDoc> decisions);
  DecisionCovers(DecisionCovers&&) noexcept;
  ~DecisionCovers();

  /// Live decisions covering `path`, in list order.
  std::vector<const DecisionDoc*> live(std::string_view path) const;
  /// Decisions that are not live (drafts, superseded, withdrawn, retired)
  /// covering `path`, in list order.
  std::vector<const DecisionDoc*> retired(std::string_view path) const;

 private:
  struct Compiled;
  std::span<const DecisionDoc> decisions_;
  std::vector<Compiled> compiled_;
  std::vector<const DecisionDoc*> covering(std::string_view path, bool live) const;
};

/// One proposition that live decisions answer with different values, with
/// every (id, value) pair asserted for it, sorted by id then value.
struct Disagreement {
  std::string proposition;
  std::vector<std::pair<std::string, std::string>> claims;
  bool operator==(const Disagreement&) const = default;
};

/// The propositions that live decisions disagree on, in byte order.
std::vector<Disagreement> disagreeing_claims(std::span<const DecisionDoc> decisions);

}  // namespace gw::spec
