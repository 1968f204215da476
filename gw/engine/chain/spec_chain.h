// The revision chain under `.gantrywell/spec`: every approved state of the spec.
// Each state is a numbered file whose `based_on` names the digest of the one
// before it. Revision files are only ever added, never rewritten, so a
// rewritten past is seen as a broken link.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gw/core/error.h"
#include "gw/engine/files/folder_lock.h"
#include "gw/spec/model.h"

namespace gw::engine {

/// The file of the origin revision, version 0.
inline constexpr std::string_view kOriginFileName = "0000-origin.toml";

/// One revision of the chain in memory.
struct RevisionEntry {
  std::filesystem::path path;  // the file it was read from
  spec::Revision revision;
  spec::Spec spec;
  std::string digest;  // canonical_digest(spec)
  uint32_t version = 0;
};

/// text_digest of the canonical text of the spec tables: blind to comments,
/// formatting, key order and the revision header; changes exactly when the
/// spec's content does.
std::string canonical_digest(const spec::Spec& spec);

/// The revision files of the chain's folder (names ending in ".toml", so never
/// a temporary file a cut write left), sorted by name; empty when the folder
/// is missing. Io error when the folder is there but cannot be listed.
core::Result<std::vector<std::filesystem::path>> list_revision_files(const std::filesystem::path& root);

/// True when the chain has begun: the revision folder holds a revision file,
/// or is there but cannot be listed (reading it then reports why). A folder
/// with no revision in it, such as a first approval that was cut short leaves,
/// is no chain yet, like a missing one.
bool chain_started(const std::filesystem::path& root);

/// The chain sorted by version (a stable sort over the file-name order, so
/// equal versions keep file-name order). Before the chain has begun
/// (chain_started): empty when there is no spec file either, else one
/// provisional version-0 entry read from `.gantrywell/spec.toml`. Only files
/// ending in ".toml" are read, so a temporary file left by a cut write never
/// is. A file that cannot be read is an Io error, one that is not a revision
/// file a Spec error; either ends the listing.
core::Result<std::vector<RevisionEntry>> list_revisions(const std::filesystem::path& root);

/// The first link whose `based_on` is not the digest of the entry before it.
struct BrokenLink {
  uint32_t next = 0;  // version of the entry whose based_on no longer matches
  uint32_t prev = 0;  // version of the entry before it
  bool operator==(const BrokenLink&) const = default;
};

/// The first broken link of a chain in version order, compared byte for byte;
/// the first entry's based_on is not checked.
std::optional<BrokenLink> find_broken_link(std::span<const RevisionEntry> chain);

/// The broken-link message in the current language.
std::string broken_link_text(const BrokenLink& link);

/// Reads the chain and checks every link: no value when it is whole, else the
/// broken-link message of the first break.
core::Result<std::optional<std::string>> verify_revision_chain(const std::filesystem::path& root);

/// Makes sure the chain has begun, keeping the current spec as the origin
/// revision when it has not (also in a folder left with no revision). Spec
/// errors: no spec file (`rev.no-spec`), a spec edited since its approval
/// (`rev.edited-before-origin`: the approved text is known only by its
/// digest), a spec that does not parse. Nothing is created on any error.
core::Result<void> ensure_spec_origin(const std::filesystem::path& root);

/// The slug of a revision title for its file name: ASCII letters and digits
/// kept (letters lower-cased), runs of anything else one '-', no '-' at the
/// ends, at most 32 characters; "rev" when nothing is left.
std::string revision_file_slug(std::string_view title);

/// The file name of a stacked revision: the version zero-padded to four
/// digits, '-', the slug of its title, ".toml".
std::string revision_file_name(uint32_t version, std::string_view title);

/// Waits for and takes the writer lock (FolderLock) of the revision folder,
/// which must exist. Every writer of the chain holds it while it looks and
/// writes; one that stacks a revision holds it from reading the head to
/// writing the approval lock.
core::Result<FolderLock> lock_revision_folder(const std::filesystem::path& root);

/// Adds a revision file named `file_name` to the revision folder, which must
/// exist, with write_spec's text of `versioned`. Writers hold an exclusive lock
/// on the folder while they look and create, and the file is created
/// exclusively and whole, so no two writers ever leave two files of one
/// version. No value: a file of that version (by name) is there already, and
/// nothing was written. This form takes the folder's lock itself.
core::Result<std::optional<std::filesystem::path>> create_revision_file(const std::filesystem::path& root,
                                                                         const spec::Versioned& versioned,
                                                                         std::string_view file_name);
/// The same for a writer that already holds the folder's lock.
core::Result<std::optional<std::filesystem::path>> create_revision_file(const FolderLock& held,
                                                                         const std::filesystem::path& root,
                                                                         const spec::Versioned& versioned,
                                                                         std::string_view file_name);

}  // namespace gw::engine
