// Connecting the AI tools found under the home folder to the program's MCP server, and the report.
#include "gw/engine/wiring/connect.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "gw/core/digest.h"
#include "gw/core/paths.h"
#include "gw/engine/wiring/tool_files.h"
#include "gw/extract/folders.h"
#include "gw/i18n/catalog.h"
#include "gw/i18n/error_text.h"

namespace gw::engine {

namespace {

using extract::folder_exists;
using extract::regular_file_exists;
using nlohmann::json;

// Finds the AI tools installed under the home folder, merges one server entry into the JSON
// configuration of each, and turns the results into report lines or JSON. connect_agents builds
// the entry once and passes it, with every kClients row whose present() holds, to connect_one,
// which reads, compares and writes. The ConnectOutcome list is all that the reporting functions
// work from. FileOf settles three things together: the base folder, the server's name in the file,
// and the function that writes it.
enum class FileOf : uint8_t { User, Project };

/// One AI tool connect knows: how to tell it is installed, and where it
/// reads its MCP servers.
struct AgentClient {
  std::string_view label;
  // A plain function pointer, which lambdas without captures convert to, so the table below can be
  // constexpr.
  bool (*present)(const std::filesystem::path& home);
  std::string_view config;  // under the home folder or the project
  // The top-level member that holds the servers: "servers" for VS Code, "mcpServers" for the other
  // tools.
  std::string_view servers_key;
  FileOf file_of;
  Restart restart;
};

bool vs_code_present(const std::filesystem::path& home) {
  if (folder_exists(home / ".vscode")) return true;
  const char* appdata = std::getenv("APPDATA");
  // An empty APPDATA has to be ruled out, since the path would then be just "Code", relative to
  // the current folder. The variable is looked at on every platform, not on Windows alone.
  if (appdata != nullptr && *appdata != '\0' && core::is_utf8(appdata) &&
      folder_exists(std::filesystem::path(appdata) / "Code")) {
    return true;
  }
  return folder_exists(home / ".config/Code") || folder_exists(home / "Library/Application Support/Code");
}

// The order of the rows is the order of the outcomes and so of the report. The signs are looked
// for under the home folder even where the file to change lies in the project.
constexpr AgentClient kClients[] = {
    {"Claude Desktop", [](const std::filesystem::path& h) { return folder_exists(h / ".config/Claude"); },
     ".config/Claude/claude_desktop_config.json", "mcpServers", FileOf::User, Restart::Reopen},
    {"Claude Code",
     [](const std::filesystem::path& h) { return folder_exists(h / ".claude") || regular_file_exists(h / ".claude.json"); },
     ".mcp.json", "mcpServers", FileOf::Project, Restart::NextRun},
    {"Cursor", [](const std::filesystem::path& h) { return folder_exists(h / ".cursor"); }, ".cursor/mcp.json",
     "mcpServers", FileOf::Project, Restart::Reopen},
    {"VS Code", vs_code_present, ".vscode/mcp.json", "servers", FileOf::Project, Restart::Reopen},
    {"Windsurf", [](const std::filesystem::path& h) { return folder_exists(h / ".codeium/windsurf"); },
     ".codeium/windsurf/mcp_config.json", "mcpServers", FileOf::User, Restart::Reopen},
};

// Gives a key into the message catalog, so the wording follows the language; outcome_tag gives the
// fixed words for JSON. The return after the switch serves values outside the enumerators.
std::string_view outcome_key(ConnectOutcome::Kind kind) {
  switch (kind) {
    case ConnectOutcome::Kind::Added: return "connect.added";
    case ConnectOutcome::Kind::Updated: return "connect.updated";
    case ConnectOutcome::Kind::Same: return "connect.same";
    case ConnectOutcome::Kind::Unreadable: return "connect.unreadable";
    case ConnectOutcome::Kind::Failed: return "connect.failed";
  }
  return "connect.same";
}

std::string_view outcome_tag(ConnectOutcome::Kind kind) {
  switch (kind) {
    case ConnectOutcome::Kind::Added: return "added";
    case ConnectOutcome::Kind::Updated: return "updated";
    case ConnectOutcome::Kind::Same: return "same";
    case ConnectOutcome::Kind::Unreadable: return "unreadable";
    case ConnectOutcome::Kind::Failed: return "failed";
  }
  return "same";
}

/// Connects one tool: reads its file, compares, and writes unless told not to.
ConnectOutcome connect_one(const AgentClient& client, const std::filesystem::path& project,
                           const std::filesystem::path& home, const json& entry, bool dry_run) {
  ConnectOutcome out;
  out.agent = client.label;
  out.restart = client.restart;
  bool user = client.file_of == FileOf::User;
  std::filesystem::path file = (user ? home : project) / client.config;
  // The path as reported, with links resolved. Reading and writing below use the unresolved path.
  out.config = core::canonical_path_string(file);
  // A project's own file needs no more than the plain name. A user's file is shared by projects,
  // so the name there has to tell them apart.
  std::string name = user ? user_server_name(project) : std::string("gantrywell");

  ToolFile read = read_tool_file(file, /*regular_only=*/false);
  std::string key(client.servers_key);
  // The state is tested first, so the value is examined only after a good read. A servers member
  // of another type, such as [], also ends here: indexing an array by name would throw, and
  // replacing it would lose what the person wrote.
  if (read.state == ToolFile::State::ReadFailed || read.state == ToolFile::State::NotJson ||
      (read.value.contains(key) && !read.value[key].is_object())) {
    out.outcome = ConnectOutcome::Kind::Unreadable;
    return out;
  }
  json& config = read.value;
  // This changes the copy in memory only. The file stays as it is unless the write further down is
  // reached.
  if (!config.contains(key)) config[key] = json::object();
  json& servers = config[key];
  // contains() has to come before servers[name], because operator[] inserts a null for a missing
  // key. The comparison is deep, so an extra member such as "env" in our entry makes it Updated.
  if (!servers.contains(name)) out.outcome = ConnectOutcome::Kind::Added;
  else if (servers[name] == entry) out.outcome = ConnectOutcome::Kind::Same;
  else out.outcome = ConnectOutcome::Kind::Updated;
  // The outcome is settled before this point, so a dry run reports what it would do. Returning on
  // Same keeps the file's bytes and its modification time.
  if (out.outcome == ConnectOutcome::Kind::Same || dry_run) return out;

  // Whatever a person added to our entry goes with it; every other server and
  // member of the file stays.
  servers[name] = entry;
  std::string text = tool_file_text(config);
  // The two functions treat links differently: a user's file is replaced at the link's target,
  // while a project file that is a link is refused.
  auto written = user ? write_user_tool_file(file, text) : write_project_tool_file(project, client.config, text);
  if (!written) {
    // Replaces the Added or Updated set above, since nothing was connected.
    out.outcome = ConnectOutcome::Kind::Failed;
    out.why = i18n::describe_core_error(written.error());
  }
  return out;
}

}  // namespace

std::string user_server_name(const std::filesystem::path& project) {
  std::string canonical = core::canonical_path_string(project);
  std::string slug;
  std::filesystem::path last = std::filesystem::path(canonical).filename();
  // A root folder has no last part, so the slug stays empty and the name falls back to the digest
  // alone.
  if (!last.empty() && last != "." && last != "..") {
    for (char c : core::path_to_string(last)) {
      bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
      if (kept) {
        slug += c;
      } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
        // Continuation bytes of UTF-8 have the form 10xxxxxx and are skipped by the test above.
        // "Ü" is C3 9C: C3 gives one '-', 9C gives nothing.
        slug += '-';  // one '-' per character, however many bytes it takes
      }
    }
  }
  // Taken over the whole path and not the slug, so "a b" and "a.b", which both become "a-b", still
  // get different names.
  std::string digest = core::to_hex(core::blake3(canonical)).substr(0, 8);
  return slug.empty() ? "gantrywell-" + digest : "gantrywell-" + slug + "-" + digest;
}

std::vector<ConnectOutcome> connect_agents(const std::filesystem::path& project, bool dry_run) {
  json entry = json::object();
  // The path is made canonical so that a rerun from another working folder yields an equal entry,
  // and with it the outcome Same.
  entry["args"] = json::array({"mcp", core::path_to_slash_string(core::canonical_path_string(project))});
  entry["command"] = program_path_text();
  std::vector<ConnectOutcome> outcomes;
  auto home = home_folder();
  // Without a home folder no sign can be looked for; callers see the same empty list as when no
  // tool is found.
  if (!home) return outcomes;
  for (const AgentClient& client : kClients) {
    if (client.present(*home)) outcomes.push_back(connect_one(client, project, *home, entry, dry_run));
  }
  return outcomes;
}

std::vector<std::string> print_connect(std::span<const ConnectOutcome> outcomes, bool dry_run) {
  std::vector<std::string> lines;
  lines.emplace_back(i18n::lookup_message("connect.head"));
  // Decided before dry_run is looked at, so both kinds of run print the same three lines here.
  if (outcomes.empty()) {
    lines.push_back("  " + std::string(i18n::lookup_message("connect.none")));
    lines.push_back("  " + std::string(i18n::lookup_message("connect.none-why")));
    return lines;
  }
  for (const ConnectOutcome& o : outcomes) {
    // All three slots are filled for every message; connect_one leaves "why" empty unless the
    // write failed.
    lines.push_back("  " + i18n::fill_slots(i18n::lookup_message(outcome_key(o.outcome)),
                                            {{"agent", o.agent}, {"path", o.config}, {"why", o.why}}));
  }
  lines.emplace_back();
  if (dry_run) {
    lines.emplace_back(i18n::lookup_message("connect.dry"));
    return lines;
  }
  // The restart hint is for tools whose file has changed. Same, Unreadable and Failed give no
  // reason to restart anything.
  bool changed = std::any_of(outcomes.begin(), outcomes.end(), [](const ConnectOutcome& o) {
    return o.outcome == ConnectOutcome::Kind::Added || o.outcome == ConnectOutcome::Kind::Updated;
  });
  if (changed) lines.emplace_back(i18n::lookup_message("connect.restart"));
  lines.emplace_back(i18n::lookup_message("connect.done"));
  return lines;
}

// ordered_json keeps members in the order of insertion, so the order of the assignments below is
// the order in the output.
nlohmann::ordered_json connect_outcomes_value(std::span<const ConnectOutcome> outcomes) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const ConnectOutcome& o : outcomes) {
    nlohmann::ordered_json one = nlohmann::ordered_json::object();
    one["agent"] = o.agent;
    one["config"] = o.config;
    if (o.outcome == ConnectOutcome::Kind::Failed) one["outcome"] = {{"failed", o.why}};
    else one["outcome"] = outcome_tag(o.outcome);
    one["restart"] = o.restart == Restart::NextRun ? "next-run" : "reopen";
    out.push_back(std::move(one));
  }
  return out;
}

// Converting to nlohmann::json sorts the members by key. The answer has to be an object or null,
// as indexing any other type by name throws.
void encode_connect_outcomes(nlohmann::json& answer, std::span<const ConnectOutcome> outcomes) {
  // The member order of an outcome is also ascending byte order.
  answer["wired"] = nlohmann::json(connect_outcomes_value(outcomes));
}

// Same counts as connected, and an empty list gives false.
bool any_unconnected(std::span<const ConnectOutcome> outcomes) {
  return std::any_of(outcomes.begin(), outcomes.end(), [](const ConnectOutcome& o) {
    return o.outcome == ConnectOutcome::Kind::Unreadable || o.outcome == ConnectOutcome::Kind::Failed;
  });
}

}  // namespace gw::engine
