// The revision chain on disk: files listed, links checked, the origin kept, new files added.
#include "gw/engine/chain/spec_chain.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "gw/core/fd.h"
#include "gw/core/fs.h"
#include "gw/core/text_file.h"
#include "gw/engine/chain/spec_lock.h"
#include "gw/engine/files/project_files.h"
#include "gw/engine/files/text_digest.h"
#include "gw/engine/files/toml_files.h"
#include "gw/i18n/catalog.h"
#include "gw/spec/newlines.h"
#include "gw/spec/read.h"
#include "gw/spec/write.h"

namespace gw::engine {

namespace fs = std::filesystem;

namespace {

// Newlines are normalized before parsing, and the digest is taken from the parsed spec rather than
// from the file's bytes, so a file retyped with CR LF or other quoting still matches the next
// revision's based_on. Parse errors are given the path, since the caller reads many files.
core::Result<RevisionEntry> read_revision_file(const fs::path& path) {
  auto text = core::read_project_text(path);
  if (!text) return std::unexpected(std::move(text.error()));
  auto versioned = spec::read_versioned_spec(spec::normalize_newlines(std::move(*text)));
  if (!versioned) return std::unexpected(std::move(versioned.error()).at_file(path));
  RevisionEntry entry{path, std::move(versioned->revision), std::move(versioned->spec), {}, 0};
  // Computed from entry.spec, because versioned->spec has already been moved from.
  entry.digest = canonical_digest(entry.spec);
  entry.version = entry.revision.version;
  return entry;
}

}  // namespace

// With create off, a missing folder is not made here; ensure_spec_origin creates it before its
// write reaches this lock.
core::Result<FolderLock> lock_revision_folder(const fs::path& root) {
  return lock_project_folder(root, revision_dir(root).lexically_relative(root), /*create=*/false);
}

std::string canonical_digest(const spec::Spec& spec) { return text_digest(spec::write_spec_tables(spec)); }

core::Result<std::vector<fs::path>> list_revision_files(const fs::path& root) {
  const fs::path folder = revision_dir(root);
  if (!can_examine(folder)) return std::vector<fs::path>{};
  return list_toml_files(folder);
}

bool chain_started(const fs::path& root) {
  auto files = list_revision_files(root);
  // A listing that fails counts as started, so ensure_spec_origin never tries to add an origin to
  // a folder it could not look into.
  return !files || !files->empty();
}

core::Result<std::vector<RevisionEntry>> list_revisions(const fs::path& root) {
  // Listed once: whether the chain has begun is read from the same listing.
  auto files = list_revision_files(root);
  if (!files) return std::unexpected(std::move(files.error()));
  std::vector<RevisionEntry> chain;
  if (files->empty()) {
    fs::path spec_path = spec_file(root);
    // Neither revisions nor a spec is an empty chain, not an error.
    if (!can_examine(spec_path)) return chain;
    // Before the first approval the spec itself stands as version 0.
    auto spec = spec::parse_spec(spec_path);
    if (!spec) return std::unexpected(std::move(spec.error()));
    RevisionEntry entry{spec_path, {}, std::move(*spec), {}, 0};
    entry.digest = canonical_digest(entry.spec);
    chain.push_back(std::move(entry));
    return chain;
  }
  chain.reserve(files->size());
  for (const fs::path& path : *files) {
    auto entry = read_revision_file(path);
    if (!entry) return std::unexpected(std::move(entry.error()));
    chain.push_back(std::move(*entry));
  }
  // The order comes from the version inside each file, as names alone would mislead:
  // "10000-big.toml" sorts before "9999-x.toml", and a hand-named file may hold any version.
  std::stable_sort(chain.begin(), chain.end(),
                   [](const RevisionEntry& a, const RevisionEntry& b) { return a.version < b.version; });
  return chain;
}

std::optional<BrokenLink> find_broken_link(std::span<const RevisionEntry> chain) {
  // Starts at 1 because the first entry has nothing before it, so a chain of none or one is whole.
  // Each entry is compared with its neighbour in the list, not with version - 1: if 0002-x and
  // 0002-y both build on revision 1, y is checked against x and the result is {2, 2}. A change to
  // the last entry's spec goes unnoticed here, as no later link names its digest.
  for (size_t i = 1; i < chain.size(); ++i) {
    if (chain[i].revision.based_on != chain[i - 1].digest) return BrokenLink{chain[i].version, chain[i - 1].version};
  }
  return std::nullopt;
}

std::string broken_link_text(const BrokenLink& link) {
  return i18n::message("rev.broken-link", {{"next", std::to_string(link.next)}, {"prev", std::to_string(link.prev)}});
}

core::Result<std::optional<std::string>> verify_revision_chain(const fs::path& root) {
  auto chain = list_revisions(root);
  if (!chain) return std::unexpected(std::move(chain.error()));
  // A broken link is a successful result that carries text; the error side is kept for a chain
  // that could not be read.
  if (auto link = find_broken_link(*chain)) return broken_link_text(*link);
  return std::nullopt;
}

core::Result<void> ensure_spec_origin(const fs::path& root) {
  if (auto refused = refuse_linked_data_dir(root); !refused) return std::unexpected(std::move(refused.error()));
  if (chain_started(root)) return {};
  if (!can_examine(spec_file(root))) return std::unexpected(core::CoreError::spec(i18n::message("rev.no-spec")));
  // The lock keeps only a digest: a spec edited since its approval cannot be
  // kept as the origin, since the approved text exists nowhere.
  auto drift = spec_lock_drift(root);
  if (!drift) return std::unexpected(std::move(drift.error()));
  if (*drift) return std::unexpected(core::CoreError::spec(i18n::message("rev.edited-before-origin")));
  // Parsed before the folder is made, so a spec that does not parse leaves nothing behind.
  auto spec = spec::parse_spec(spec_file(root));
  if (!spec) return std::unexpected(std::move(spec.error()));
  // The folder must exist by now, because create_revision_file locks it without creating it.
  if (auto made = core::open_folder_below(root, revision_dir(root).lexically_relative(root), true); !made) {
    return std::unexpected(std::move(made.error()));
  }
  auto created = create_revision_file(root, spec::Versioned{spec::Revision{}, std::move(*spec)}, kOriginFileName);
  if (!created) return std::unexpected(std::move(created.error()));
  // No value: a writer racing with this one kept its origin first, which is as good.
  return {};
}

std::string revision_file_slug(std::string_view title) {
  // Every byte of a non-ASCII character becomes '-'; the runs collapse below,
  // so each such character counts as one.
  std::string mapped;
  mapped.reserve(title.size());
  for (char c : title) {
    // Plain ASCII ranges keep the result independent of the locale and of whether char is signed.
    if (c >= 'A' && c <= 'Z') {
      mapped.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      mapped.push_back(c);
    } else {
      mapped.push_back('-');
    }
  }
  std::string slug;
  for (size_t i = 0; i < mapped.size(); ++i) {
    if (mapped[i] == '-') continue;
    // A '-' is added only in front of a kept character, which drops the runs at both ends:
    // "--a--b--" gives "a", then "-b". A non-empty slug means i is at least 1, so mapped[i - 1] is
    // in range.
    if (!slug.empty() && mapped[i - 1] == '-') slug.push_back('-');
    slug.push_back(mapped[i]);
  }
  if (slug.empty()) return "rev";
  // Cut after collapsing, so a slug cut at 32 may end in '-'.
  if (slug.size() > 32) slug.resize(32);
  return slug;
}

std::string revision_file_name(uint32_t version, std::string_view title) {
  // Four digits is a minimum width: 3 gives "0003-", 10000 gives "10000-".
  return fmt::format("{:04}-{}.toml", version, revision_file_slug(title));
}

// For callers that do not hold the lock; it is kept until the other overload has returned.
core::Result<std::optional<fs::path>> create_revision_file(const fs::path& root, const spec::Versioned& versioned,
                                                           std::string_view file_name) {
  auto lock = lock_revision_folder(root);
  if (!lock) return std::unexpected(std::move(lock.error()));
  return create_revision_file(*lock, root, versioned, file_name);
}

core::Result<std::optional<fs::path>> create_revision_file(const FolderLock& held, const fs::path& root,
                                                           const spec::Versioned& versioned,
                                                           std::string_view file_name) {
  fs::path folder = revision_dir(root);
  // The '-' belongs to the prefix: without it, version 1000 would also match "10000-big.toml".
  std::string prefix = fmt::format("{:04}-", versioned.revision.version);
  // Listed while the lock is held, so no other writer that takes it can add this version between
  // the look and the create.
  auto existing = list_toml_files(folder);
  if (!existing) return std::unexpected(std::move(existing.error()));
  for (const fs::path& path : *existing) {
    if (path.filename().native().starts_with(prefix)) return std::nullopt;
  }
  fs::path path = folder / file_name;
  auto created = core::create_file_exclusive_at(held.folder, path, spec::write_spec(versioned));
  if (!created) return std::unexpected(std::move(created.error()));
  // The name can be taken even when no prefix matched, since file_name is the caller's choice and
  // need not begin with the version.
  if (!*created) return std::nullopt;
  return path;
}

}  // namespace gw::engine
