// The approval lock `.gantrywell/spec.lock`: which spec text a person approved, and when.
// It holds the digest of that text. A live spec that no longer matches it was
// rewritten without approval.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "gw/core/error.h"

namespace gw::engine {

struct SpecLock {
  std::string spec_digest;  // text_digest of the raw spec text as approved
  std::string approved_at;  // time text of the approval
  bool operator==(const SpecLock&) const = default;
};

/// The whole lock file: a fixed comment block (the same in every language),
/// an empty line, then `spec_digest` and `approved_at`, values unescaped.
std::string write_spec_lock(const SpecLock& lock);

/// Reads a lock file's text. Both keys are required and must be strings;
/// other keys are ignored. Any refusal is a Spec error with the reader's report.
core::Result<SpecLock> parse_spec_lock(std::string text);

/// Reads and parses the lock file at `lock_path`: Io error when it cannot be
/// read as UTF-8, Spec error (naming the file) when it is no lock.
core::Result<SpecLock> read_spec_lock(const std::filesystem::path& lock_path);

/// Approves the current `.gantrywell/spec.toml` under `root`: writes the lock
/// whole (atomically) for its exact text and the time now, then keeps the
/// origin revision when the chain has none yet. Gives the lock's path. Io error
/// when the spec cannot be read as UTF-8, Spec error when it does not parse;
/// nothing is written in either case. An error writing the lock is Io; an
/// error of keeping the origin comes after the lock was written, and the lock
/// stays. The spec itself is never touched.
core::Result<std::filesystem::path> approve_spec(const std::filesystem::path& root);

/// Whether the project has an approval on record: a lock, or a revision folder
/// holding at least one revision file (list_revision_files).
core::Result<bool> has_approval(const std::filesystem::path& root);

/// Whether an approval stays on record when the lock file is gone: git
/// tracks `.gantrywell/spec.lock` at `revision` (in the repository that
/// serves `root`, the project's place in it taken into account), or the chain
/// holds a stacked revision (version 1 or later), since every stack ends by
/// writing the lock. True as well while the lock file is there. An origin
/// kept without any approval (reading the history of a spec never approved)
/// is no approval. The chain's errors when it is read.
core::Result<bool> approval_on_record(const std::filesystem::path& root, const std::string& revision = "HEAD");

/// Compares the live spec with the lock. No value: nothing to report (no spec
/// and no approval, a spec but no approval on record, or the spec is as
/// approved). A value: the spec changed since its approval, and the value is
/// the approval time to show. An approved spec whose file is gone (deleted, or
/// a link that points nowhere) beside a lock or a chain counts as changed: the
/// value is then the approval time (the lock's; without one the chain's own
/// last approval, the latest revision's time or, when the origin has none,
/// when its file was written) followed by the `rev.spec-missing` words. A lock
/// that is gone while its approval stays on record (approval_on_record at
/// `revision`) counts as changed too, with the chain's approval time. Reads
/// only. Io error for an unreadable lock or spec, Spec error for a malformed
/// lock (both name the file), and the chain's errors when it is read.
core::Result<std::optional<std::string>> spec_lock_drift(const std::filesystem::path& root,
                                                         const std::string& revision = "HEAD");

}  // namespace gw::engine
