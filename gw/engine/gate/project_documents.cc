// The scan for a project's own documents at fixed places: kinds, sizes, times and headlines.
#include "gw/engine/gate/project_documents.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "gw/core/fd.h"
#include "gw/core/paths.h"
#include "gw/core/white_space.h"
#include "gw/engine/files/time_text.h"

namespace gw::engine {

namespace {

struct NamedDocument {
  std::string_view name;
  DocumentKind kind;
};

// The array's length is written out, so it must change with the rows: one row too many does not
// compile, and one too few leaves a row without a name at the end.
constexpr std::array<NamedDocument, 20> kNamedDocuments{{
    {"README.md", DocumentKind::Intent},
    {"README.rst", DocumentKind::Intent},
    {"README.txt", DocumentKind::Intent},
    {"README", DocumentKind::Intent},
    {"ARCHITECTURE.md", DocumentKind::Design},
    {"DESIGN.md", DocumentKind::Design},
    {"SPEC.md", DocumentKind::Design},
    {"docs/ARCHITECTURE.md", DocumentKind::Design},
    {"docs/architecture.md", DocumentKind::Design},
    {"docs/DESIGN.md", DocumentKind::Design},
    {"docs/design.md", DocumentKind::Design},
    {"docs/spec.md", DocumentKind::Design},
    {"doc/architecture.md", DocumentKind::Design},
    {"CONTRIBUTING.md", DocumentKind::Design},
    {"CLAUDE.md", DocumentKind::AgentRules},
    {"AGENTS.md", DocumentKind::AgentRules},
    {"GEMINI.md", DocumentKind::AgentRules},
    {".cursorrules", DocumentKind::AgentRules},
    {".windsurfrules", DocumentKind::AgentRules},
    {".github/copilot-instructions.md", DocumentKind::AgentRules},
}};

// Only files lying directly in these folders are counted; subfolders are not entered.
constexpr std::array<std::string_view, 7> kDecisionFolders{"docs/adr",       "doc/adr",   "adr",  "decisions",
                                                           "docs/decisions", "docs/rfcs", "rfcs"};

// A file at one of these places is reported only if its head contains a marker, because most such
// files exist for other reasons than declaring boundaries.
struct BoundaryConfig {
  std::string_view name;
  std::array<std::string_view, 2> markers;  // tried in order; an empty one is no marker
};

// Markers are plain substrings, not parsed settings, so a mention in a comment counts too. Order
// matters where one contains the other: "[tool.importlinter" comes before "importlinter", so a
// pyproject.toml with that table reports the more exact text.
constexpr std::array<BoundaryConfig, 14> kBoundaryConfigs{{
    {".eslintrc.json", {"no-restricted-paths", "boundaries/"}},
    {".eslintrc.js", {"no-restricted-paths", "boundaries/"}},
    {".eslintrc.cjs", {"no-restricted-paths", "boundaries/"}},
    {"eslint.config.js", {"no-restricted-paths", "boundaries/"}},
    {"eslint.config.mjs", {"no-restricted-paths", "boundaries/"}},
    {".dependency-cruiser.js", {"forbidden", ""}},
    {".dependency-cruiser.cjs", {"forbidden", ""}},
    {"dependency-cruiser.config.js", {"forbidden", ""}},
    {"nx.json", {"enforce-module-boundaries", "depConstraints"}},
    {"pyproject.toml", {"[tool.importlinter", "importlinter"}},
    {"setup.cfg", {"importlinter", ""}},
    {".importlinter", {"contract", ""}},
    {"Cargo.toml", {"[workspace]", ""}},
    {"go.work", {"use", ""}},
}};

// The entry's information with links followed; none when it cannot be read.
std::optional<struct stat> stat_of(const std::filesystem::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

std::string modified_text(const struct stat& st) { return utc_seconds_text(st.st_mtim.tv_sec, st.st_mtim.tv_nsec); }

// The regular files directly in an open folder, links followed; the count
// stops growing at the first error of the listing.
uint64_t count_regular_files(const std::filesystem::path& folder) {
  // A folder that cannot be opened counts as 0, which the scan treats like an empty one.
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  // The descriptor belongs to the directory stream and is closed by closedir, so it must not be
  // closed separately.
  int dir_fd = ::dirfd(dir);
  uint64_t count = 0;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) break;
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st{};
    // Looking the entry up against the open folder avoids building its path. The flags of 0 follow
    // links, so a link to a regular file counts, and a dangling one fails and does not.
    if (::fstatat(dir_fd, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode)) ++count;
  }
  ::closedir(dir);
  return count;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). "é" is C3 A9 and counts as 1.
size_t code_points(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The byte length of the first `n` code points of valid UTF-8 text.
size_t prefix_bytes(std::string_view text, size_t n) {
  size_t at = 0;
  while (at < text.size()) {
    // The limit is tested only where a new code point begins, so the last one keeps its
    // continuation bytes. For "éa" and n = 1, the loop takes both bytes of é and stops at a,
    // returning 2.
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
      if (n == 0) break;
      --n;
    }
    ++at;
  }
  return at;
}

// Lines that are not prose: titles, badges, quotes, tables, HTML, list items,
// code fences and heading underlines.
bool passed_over(std::string_view line) {
  if (line.empty()) return true;
  // The caller trims the line first, so an indented title or quote is caught by its first
  // character too.
  if (std::string_view("!#>[|<").find(line.front()) != std::string_view::npos) return true;
  // The list marks include their blank, so prose opening with "**Bold**" or "-x" is not taken for
  // a list item.
  for (std::string_view start : {"- ", "* ", "```", "===", "---"}) {
    if (line.starts_with(start)) return true;
  }
  return false;
}

}  // namespace

std::string_view document_kind_text(DocumentKind kind) {
  switch (kind) {
    case DocumentKind::Intent: return "intent";
    case DocumentKind::Design: return "design";
    case DocumentKind::Decisions: return "decisions";
    case DocumentKind::AgentRules: return "agent-rules";
    case DocumentKind::Boundaries: return "boundaries";
  }
  // A value that no case names reads as intent, and the label key below falls back the same way.
  return "intent";
}

std::string_view document_kind_label_key(DocumentKind kind) {
  switch (kind) {
    case DocumentKind::Intent: return "doctor.kind-intent";
    case DocumentKind::Design: return "doctor.kind-design";
    case DocumentKind::Decisions: return "doctor.kind-decisions";
    case DocumentKind::AgentRules: return "doctor.kind-agent-rules";
    case DocumentKind::Boundaries: return "doctor.kind-boundaries";
  }
  return "doctor.kind-intent";
}

std::string utc_seconds_text(int64_t seconds, int64_t nanoseconds) {
  // A time before 1970 gives an empty text. Otherwise the fraction is dropped, not rounded: 5 s
  // and 999,999,999 ns is shown as second 5.
  if (seconds < 0 || nanoseconds < 0) return {};
  return utc_time_text(seconds);
}

std::optional<std::string> read_head_text(const std::filesystem::path& path) {
  // Without blocking, and checked once open: a FIFO put in the file's place
  // after it was examined must not hang the hook.
  core::Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.fd < 0) return std::nullopt;
  struct stat st{};
  if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string bytes(kDocumentHeadBytes, '\0');
  ssize_t n;
  do {
    // One read takes at most kDocumentHeadBytes, so whatever lies further into a longer file is
    // not seen by the headline or the marker search. It is repeated only when a signal interrupts
    // it.
    n = ::read(fd.fd, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return std::nullopt;
  // An empty file gives an empty text here, which callers can tell from the nullopt of an
  // unreadable one.
  bytes.resize(static_cast<size_t>(n));
  // The head may end in the middle of a multi-byte character, so it is converted before anything
  // counts code points in it.
  return core::utf8_lossy(bytes);
}

// Takes the first paragraph of prose, joins its lines with single blanks and limits it to 200 code
// points.
std::string intent_headline(std::string_view text) {
  std::string collected;
  size_t collected_points = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = core::trim_white_space(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (passed_over(line)) {
      // Before any prose is found, titles, badges and blank lines are skipped; afterwards the same
      // kinds of line end the paragraph.
      if (collected.empty()) continue;
      break;  // the first paragraph is over
    }
    if (!collected.empty()) {
      collected += ' ';
      ++collected_points;
    }
    collected += line;
    collected_points += code_points(line);
    if (collected_points >= 200) break;
  }
  std::string_view head = core::trim_white_space(collected);
  size_t points = code_points(head);
  // Very short text makes no headline: "Welcome" has 7 code points and gives an empty result.
  if (points < 8) return {};
  // 199 code points and the ellipsis make exactly 200, so a paragraph of 250 is cut to the limit
  // and not past it.
  if (points > 200) return std::string(head.substr(0, prefix_bytes(head, 199))) + "…";
  return std::string(head);
}

std::vector<ProjectDocument> scan_project_documents(const std::filesystem::path& root) {
  std::vector<ProjectDocument> found;
  for (const NamedDocument& row : kNamedDocuments) {
    std::filesystem::path path = root / row.name;
    auto st = stat_of(path);
    if (!st || !S_ISREG(st->st_mode)) continue;
    ProjectDocument doc{.path = std::string(row.name),
                        .kind = row.kind,
                        .bytes = static_cast<uint64_t>(st->st_size),
                        .modified = modified_text(*st)};
    if (row.kind == DocumentKind::Intent) {
      // A document that cannot be read is still listed, only without a headline.
      if (auto text = read_head_text(path)) doc.headline = intent_headline(*text);
    }
    found.push_back(std::move(doc));
  }
  for (std::string_view name : kDecisionFolders) {
    std::filesystem::path path = root / name;
    auto st = stat_of(path);
    if (!st || !S_ISDIR(st->st_mode)) continue;
    uint64_t files = count_regular_files(path);
    if (files == 0) continue;
    // The time is taken again after counting, and stays empty if the folder has gone in the
    // meantime.
    auto after = stat_of(path);
    // For a decision folder the bytes field carries the number of files, not a size, and the path
    // ends in a slash.
    found.push_back({.path = std::string(name) + "/",
                     .kind = DocumentKind::Decisions,
                     .bytes = files,
                     .modified = after ? modified_text(*after) : std::string()});
  }
  for (const BoundaryConfig& row : kBoundaryConfigs) {
    std::filesystem::path path = root / row.name;
    auto st = stat_of(path);
    if (!st || !S_ISREG(st->st_mode)) continue;
    auto text = read_head_text(path);
    // Unlike an unreadable README, an unreadable config is left out, since no marker can be shown
    // for it.
    if (!text) continue;
    auto marker = std::find_if(row.markers.begin(), row.markers.end(), [&](std::string_view m) {
      return !m.empty() && text->find(m) != std::string::npos;
    });
    if (marker == row.markers.end()) continue;
    // The first marker that matched is kept in declares as the reason the file is listed.
    found.push_back({.path = std::string(row.name),
                     .kind = DocumentKind::Boundaries,
                     .bytes = static_cast<uint64_t>(st->st_size),
                     .modified = modified_text(*st),
                     .declares = std::string(*marker)});
  }
  // Byte order, stable: upper-case names before lower-case ones.
  std::stable_sort(found.begin(), found.end(),
                   [](const ProjectDocument& a, const ProjectDocument& b) { return a.path < b.path; });
  return found;
}

}  // namespace gw::engine
