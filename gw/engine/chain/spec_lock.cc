// Approving the spec: the approval lock written and read, and drift of the live spec from it.
#include "gw/engine/chain/spec_lock.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "gw/core/fs.h"
#include "gw/core/paths.h"
#include "gw/core/text_file.h"
#include "gw/engine/chain/spec_chain.h"
#include "gw/engine/files/project_files.h"
#include "gw/engine/files/text_digest.h"
#include "gw/engine/files/time_text.h"
#include "gw/history/git.h"
#include "gw/history/repo.h"
#include "gw/i18n/catalog.h"
#include "gw/spec/read.h"
#include "gw/spec/toml_doc.h"

namespace gw::engine {

namespace fs = std::filesystem;

namespace {

// "# " and 61 box-drawing lines (U+2500).
std::string rule_line() {
  std::string line = "# ";
  for (int i = 0; i < 61; ++i) line += "\u2500";
  return line;
}

// The time text of a file's last modification, or none.
std::optional<std::string> modified_at(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return utc_time_text(st.st_mtim.tv_sec);
}

// When the chain last recorded an approval. Stacking a revision ends with an
// approval at its `at`; the origin carries no time, but its file was written
// by the approval that kept it.
core::Result<std::string> chain_approved_at(const fs::path& root) {
  auto chain = list_revisions(root);
  if (!chain) return std::unexpected(std::move(chain.error()));
  if (!chain->empty() && !chain->back().revision.at.empty()) return chain->back().revision.at;
  fs::path witness = chain->empty() ? revision_dir(root) : chain->back().path;
  return modified_at(witness).value_or("");
}

}  // namespace

std::string write_spec_lock(const SpecLock& lock) {
  std::string rule = rule_line();
  return fmt::format(
      "{0}\n"
      "# 設計書の承認記録\n"
      "#\n"
      "# あなたが承認した時点の設計書の指紋です。\n"
      "# 設計書が変わるとここと食い違い、Gantrywell が確認を求めます。\n"
      "# `gantrywell approve` で、いまの設計書を承認し直せます。\n"
      "{0}\n"
      "\n"
      "spec_digest = \"{1}\"\n"
      "approved_at = \"{2}\"\n",
      rule, lock.spec_digest, lock.approved_at);
}

core::Result<SpecLock> parse_spec_lock(std::string text) {
  auto doc = spec::read_document(std::move(text));
  if (!doc) return std::unexpected(core::CoreError::spec(std::move(doc.error())));
  SpecLock lock;
  for (auto [key, slot] : {std::pair{"spec_digest", &lock.spec_digest}, std::pair{"approved_at", &lock.approved_at}}) {
    const toml::node* node = doc->root.get(key);
    spec::Read<std::string> value = node != nullptr ? spec::read_string(*node)
                                                    : std::unexpected(spec::missing_field(key, doc->root));
    if (!value) return std::unexpected(core::CoreError::spec(spec::located_report(doc->text, value.error())));
    *slot = std::move(*value);
  }
  return lock;
}

core::Result<SpecLock> read_spec_lock(const fs::path& lock_path) {
  auto lock_text = core::read_project_text(lock_path);
  if (!lock_text) return std::unexpected(std::move(lock_text.error()));
  auto lock = parse_spec_lock(std::move(*lock_text));
  if (!lock) return std::unexpected(std::move(lock.error()).at_file(lock_path));
  return lock;
}

core::Result<fs::path> approve_spec(const fs::path& root) {
  auto text = core::read_project_text(spec_file(root));
  if (!text) return std::unexpected(std::move(text.error()));
  // A spec that does not parse is never approved: nothing is written for it.
  if (auto parsed = spec::parse_spec_text(*text); !parsed) {
    return std::unexpected(std::move(parsed.error()).at_file(spec_file(root)));
  }
  SpecLock lock{text_digest(*text), utc_now_text()};
  fs::path lock_path = spec_lock_file(root);
  // Written whole through a temporary file: a crash never leaves a torn lock.
  auto written = core::write_file_atomic_below(root, lock_path.lexically_relative(root), write_spec_lock(lock));
  if (!written) return std::unexpected(std::move(written.error()));
  auto origin = ensure_spec_origin(root);
  if (!origin) return std::unexpected(std::move(origin.error()));
  return lock_path;
}

core::Result<bool> has_approval(const fs::path& root) {
  if (can_examine(spec_lock_file(root))) return true;
  auto files = list_revision_files(root);
  if (!files) return std::unexpected(std::move(files.error()));
  return !files->empty();
}

namespace {

// Whether git tracks the lock at `revision`: an approval committed is not
// taken back by deleting the file from the working tree.
bool lock_committed(const fs::path& root, const std::string& revision) {
  history::Repository repo = history::open_repository(root);
  if (!repo) return false;
  std::string place = history::repo_relative_path(repo.get(), root).value_or("");
  std::string lock = core::path_to_slash_string(spec_lock_file(fs::path()));
  return history::file_at_revision(repo.get(), revision, place + lock).has_value();
}

}  // namespace

core::Result<bool> approval_on_record(const fs::path& root, const std::string& revision) {
  if (can_examine(spec_lock_file(root))) return true;
  if (chain_started(root)) {
    auto chain = list_revisions(root);
    if (!chain) return std::unexpected(std::move(chain.error()));
    if (std::any_of(chain->begin(), chain->end(), [](const RevisionEntry& e) { return e.version >= 1; })) return true;
  }
  return lock_committed(root, revision);
}

namespace {

// The drift of an approved project whose spec file is gone: the approval time
// (the lock's, else the chain's) with the word that the file is missing.
core::Result<std::optional<std::string>> missing_spec_drift(const fs::path& root) {
  auto approved = has_approval(root);
  if (!approved) return std::unexpected(std::move(approved.error()));
  if (!*approved) return std::nullopt;
  std::string at;
  if (can_examine(spec_lock_file(root))) {
    auto lock = read_spec_lock(spec_lock_file(root));
    if (!lock) return std::unexpected(std::move(lock.error()));
    at = std::move(lock->approved_at);
  } else {
    auto chain_at = chain_approved_at(root);
    if (!chain_at) return std::unexpected(std::move(chain_at.error()));
    at = std::move(*chain_at);
  }
  return i18n::message("rev.spec-missing", {{"at", at}});
}

// The drift of a project whose lock is gone. Deleting an approval that is
// still on record is the plainest rewrite behind it. Otherwise there is
// nothing to compare with: reading the history of a spec that was written but
// never approved keeps its origin revision without a lock, and that is no
// change of the spec.
core::Result<std::optional<std::string>> missing_lock_drift(const fs::path& root, const std::string& revision) {
  auto on_record = approval_on_record(root, revision);
  if (!on_record) return std::unexpected(std::move(on_record.error()));
  if (!*on_record) return std::nullopt;
  auto at = chain_approved_at(root);
  if (!at) return std::unexpected(std::move(at.error()));
  return std::move(*at);
}

}  // namespace

core::Result<std::optional<std::string>> spec_lock_drift(const fs::path& root, const std::string& revision) {
  fs::path spec_path = spec_file(root);
  fs::path lock_path = spec_lock_file(root);
  // Deleting the approved spec (or leaving a link that points nowhere in its
  // place) must not turn a blocked check into "no design yet".
  if (!can_examine(spec_path)) return missing_spec_drift(root);
  if (!can_examine(lock_path)) return missing_lock_drift(root, revision);
  auto lock = read_spec_lock(lock_path);
  if (!lock) return std::unexpected(std::move(lock.error()));
  auto spec_text = core::read_project_text(spec_path);
  if (!spec_text) return std::unexpected(std::move(spec_text.error()));
  if (text_digest(*spec_text) == lock->spec_digest) return std::nullopt;
  return std::move(lock->approved_at);
}

}  // namespace gw::engine
