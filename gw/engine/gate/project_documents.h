// The documents a person already wrote about a project, and other tools' boundary rules.
// The documents are the README, architecture and design notes, decision-record
// folders and instructions for AI agents; the rules are the configurations of
// other tools that guard import boundaries. They are looked for at a fixed set
// of places and never interpreted: a scan costs the same few system calls
// whatever the size of the repository.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gw::engine {

enum class DocumentKind { Intent, Design, Decisions, AgentRules, Boundaries };

/// "intent", "design", "decisions", "agent-rules" or "boundaries".
std::string_view document_kind_text(DocumentKind kind);
/// The catalogue key of the kind's label, "doctor.kind-intent" and so on.
std::string_view document_kind_label_key(DocumentKind kind);

struct ProjectDocument {
  std::string path;      // relative to the root as searched; a decision folder ends in "/"
  DocumentKind kind = DocumentKind::Intent;
  uint64_t bytes = 0;    // file size; for a decision folder the number of files in it
  std::string modified;  // utc_seconds_text of the modification time; empty when unknown
  std::string headline;  // first paragraph of an Intent document, else empty
  std::string declares;  // the marker found in a Boundaries document, else empty
  bool operator==(const ProjectDocument&) const = default;
};

/// The documents found under `root` (used as given), sorted by path in byte
/// order. Links are followed. Never fails and never writes: whatever is
/// missing, of another type or unreadable is left out.
std::vector<ProjectDocument> scan_project_documents(const std::filesystem::path& root);

/// The most that is read of one document.
inline constexpr size_t kDocumentHeadBytes = 65536;

/// At most the first 64 KiB of a regular file, read once, with every invalid
/// UTF-8 sequence replaced by U+FFFD; none when it cannot be opened or read,
/// or is not a regular file.
std::optional<std::string> read_head_text(const std::filesystem::path& path);

/// "2026-01-02T03:04:05Z" for a file time; the empty text before 1970.
std::string utc_seconds_text(int64_t seconds, int64_t nanoseconds);

/// The first paragraph of an intent document's text: titles, badges, quotes,
/// tables, HTML, list items, code fences and heading underlines passed over,
/// its lines joined by blanks; empty when shorter than 8 characters, cut to
/// 199 characters and "…" when longer than 200.
std::string intent_headline(std::string_view text);

}  // namespace gw::engine
