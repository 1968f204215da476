// The doctor: whether the protection really works on this machine, right now, for one project.
// It looks at the spec of record, the approval lock, the baseline, the write
// gate's judgement (tried on a probe), the workspace wiring and the program it
// points at, the guard log, the MCP connection, the pre-commit hook, the
// documents the design came from and the cloud plugin file. It only looks; it
// changes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "gw/engine/gate/project_documents.h"
#include "gw/engine/wiring/hook_install.h"

namespace gw::engine {

enum class Verdict : uint8_t { Ok, Warn, Bad };

/// "ok", "warn" or "bad".
std::string_view verdict_text(Verdict verdict);

/// One row of the report.
struct DoctorCheck {
  std::string_view id;  // spec, lock, baseline, judge, hooks, exe, called, mcp, commit, sources, cowork
  std::string name;     // the catalogue text of "doctor." + id
  std::string says;     // what was found
  std::string fix;      // what to do about it; empty when nothing is to be done
  Verdict verdict = Verdict::Ok;
  bool by_hand = false;  // the fix is the person's to make: repair cannot make it
};

struct DoctorReport {
  std::vector<DoctorCheck> checks;
  std::vector<ProjectDocument> docs;
  std::string root;  // the canonical project folder as text
  uint64_t bad = 0;
  uint64_t warn = 0;
};

/// Runs every check on the project at `root` (used as given). Never fails:
/// every problem is a row.
DoctorReport run_doctor(const std::filesystem::path& root);

/// The report as the doctor operation answers it: checks, sources {docs},
/// bad, warn and root, every object's keys in ascending byte order.
nlohmann::json encode_doctor_report(const DoctorReport& report);

/// The report as `doctor --json` prints it: the same members, each record's
/// fields in their own order (checks, sources, bad, warn, root; id, name,
/// verdict, says, fix; path, kind, bytes, modified, headline, declares).
nlohmann::ordered_json doctor_report_value(const DoctorReport& report);

/// The MCP client that last introduced itself to the project's server.
struct Seen {
  std::string client;
  std::string version;  // possibly empty
  uint64_t at = 0;      // whole seconds since 1970
  uint64_t ago = 0;     // seconds from `at` to now; 0 when `at` lies ahead
  bool operator==(const Seen&) const = default;
};

/// `.gantrywell/seen.json` under `root`: client (text) and at (unsigned
/// integer) required, version optional, other members ignored. None when the
/// file is missing, unreadable or not of that shape.
std::optional<Seen> read_seen_client(const std::filesystem::path& root);

/// The cloud plugin file `gantrywell.plugin`: beside the running program,
/// else under `.local/share/gantrywell` of HOME, else of USERPROFILE; the
/// first regular file found, as text.
std::optional<std::string> find_plugin_file();

/// The hook rows among `rows` that `settings` does not wire, in their order:
/// a row is wired when settings.hooks[event] holds it (holds_row).
std::vector<HookRow> find_hook_command(std::span<const HookRow> rows, const nlohmann::json& settings);

/// The program path a settings value starts the write gate with: from the
/// first command that runs " gate --hook", the part before it, unquoted as
/// the shell reads it. None when there is no such command or its program
/// cannot be read as one word.
std::optional<std::string> wired_program(const nlohmann::json& settings);

}  // namespace gw::engine
