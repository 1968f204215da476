/*
 * Keeps the constant table of MCP tools and derives from it the JSON that describes them to a
 * client. A row ties the public tool name to an op word, an argument list and a write flag;
 * find_tool picks a row by name, and tool_listing turns one into its listing with the input schema
 * inside. The op word also selects the branch in tool_call.cc and forms the message keys, so a
 * rename has to reach all three.
 */
#include "gw/serve/tools.h"

#include <array>
#include <string>

#include "gw/i18n/catalog.h"

namespace gw::serve {

namespace {

using enum ArgKind;

// Each row gives the argument's name, the message key of its description, its kind and whether it
// is required. That last flag only feeds the schema; translate in tool_call.cc does its own
// checking, so a change here usually needs one there.
constexpr ToolArg kBriefArgs[] = {{"intent", "mcp.arg.intent", Text, true}};
constexpr ToolArg kFoundArgs[] = {
    {"name", "mcp.arg.name", Text, true},
    {"intent", "mcp.arg.intent", Text, true},
    {"design", "mcp.arg.design", Toml, true},
};
constexpr ToolArg kDecidedArgs[] = {
    {"what", "mcp.arg.what", Text, true},
    {"why", "mcp.arg.why", Text, true},
    {"about", "mcp.arg.about", TextList, false},
    {"supersedes", "mcp.arg.supersedes", TextList, false},
    {"deadend", "mcp.arg.deadend", Flag, false},
    {"region", "mcp.arg.region", Text, false},
};
constexpr ToolArg kParkArgs[] = {
    {"done", "mcp.arg.done", TextList, false},
    {"next", "mcp.arg.next", Text, true},
    {"region", "mcp.arg.region", Text, false},
};
constexpr ToolArg kContextArgs[] = {{"paths", "mcp.arg.paths", TextList, true}};
constexpr ToolArg kContractArgs[] = {{"task", "mcp.arg.task", Text, false}};
constexpr ToolArg kPlaceArgs[] = {
    {"kind", "mcp.arg.kind", Text, true},
    {"name", "mcp.arg.name", Text, true},
};
constexpr ToolArg kStartArgs[] = {{"task", "mcp.arg.task", Text, true}};
constexpr ToolArg kFinishArgs[] = {{"id", "mcp.arg.id", Integer, true}};
// This `name` is optional and has a message key of its own, unlike the `name` of found and place,
// which share one.
constexpr ToolArg kAdoptArgs[] = {
    {"template", "mcp.arg.template", Text, true},
    {"name", "mcp.arg.project-name", Text, false},
};

// The size has to grow with the rows: one row too many does not compile, and one too few leaves an
// empty row at the end. The last column says whether the tool writes.
constexpr std::array<ToolSpec, 19> kTools = {{
    {"gantrywell_check", "check", {}, false},
    {"gantrywell_brief", "brief", kBriefArgs, false},
    {"gantrywell_found", "found", kFoundArgs, true},
    {"gantrywell_emit", "emit", {}, true},
    {"gantrywell_decided", "decided", kDecidedArgs, true},
    {"gantrywell_park", "park", kParkArgs, true},
    {"gantrywell_context", "context", kContextArgs, false},
    {"gantrywell_contract", "contract", kContractArgs, false},
    {"gantrywell_place", "place", kPlaceArgs, false},
    {"gantrywell_start", "start", kStartArgs, true},
    {"gantrywell_finish", "finish", kFinishArgs, true},
    {"gantrywell_tasks", "tasks", {}, false},
    {"gantrywell_behavior", "behavior", {}, false},
    {"gantrywell_fit", "fit", {}, false},
    {"gantrywell_templates", "templates", {}, false},
    {"gantrywell_scan", "scan", {}, false},
    {"gantrywell_diverged", "diverged", {}, false},
    {"gantrywell_stopped", "stopped", {}, false},
    {"gantrywell_adopt", "adopt", kAdoptArgs, true},
}};

nlohmann::json kind_schema(ArgKind kind) {
  nlohmann::json out = nlohmann::json::object();
  switch (kind) {
    case Text: out["type"] = "string"; break;
    case Integer: out["type"] = "integer"; break;
    case TextList:
      out["type"] = "array";
      out["items"] = {{"type", "string"}};
      break;
    // For JSON a TOML document is still a string; the format only tells the client what the string
    // holds.
    case Toml:
      out["type"] = "string";
      out["format"] = "toml";
      break;
    case Flag: out["type"] = "boolean"; break;
  }
  return out;
}

std::string text_of(std::string_view key) { return std::string(i18n::lookup_message(key)); }

}  // namespace

std::span<const ToolSpec> mcp_tool_table() { return kTools; }

// Names must match exactly, case included. The pointer leads into the constant table, so it stays
// valid for the whole run.
const ToolSpec* find_tool(std::string_view name) {
  for (const ToolSpec& tool : kTools) {
    if (tool.name == name) return &tool;
  }
  return nullptr;
}

nlohmann::json tool_input_schema(std::span<const ToolArg> args) {
  nlohmann::json properties = nlohmann::json::object();
  // Every tool takes `path`, so it is added here and not in the argument lists, and it is never
  // listed as required.
  properties["path"] = {{"type", "string"}, {"description", text_of("mcp.arg.path")}};
  // Starting from an array makes a tool without required arguments list [] and not null.
  nlohmann::json required = nlohmann::json::array();
  for (const ToolArg& arg : args) {
    nlohmann::json schema = kind_schema(arg.kind);
    schema["description"] = text_of(arg.key);
    properties[std::string(arg.name)] = std::move(schema);
    if (arg.required) required.push_back(arg.name);
  }
  nlohmann::json out = nlohmann::json::object();
  out["type"] = "object";
  out["properties"] = std::move(properties);
  out["required"] = std::move(required);
  return out;
}

nlohmann::json tool_listing(const ToolSpec& tool) {
  // For "check" the keys are "mcp.tool.check.description" and "mcp.tool.check.title", so a new row
  // needs both messages in the catalog.
  const std::string prefix = "mcp.tool." + std::string(tool.op);
  nlohmann::json out = nlohmann::json::object();
  // The read-only hint is the write flag turned round: true for check, false for emit.
  out["annotations"] = {{"destructiveHint", false}, {"readOnlyHint", !tool.writes}};
  out["description"] = text_of(prefix + ".description");
  out["inputSchema"] = tool_input_schema(tool.args);
  out["name"] = tool.name;
  out["title"] = text_of(prefix + ".title");
  return out;
}

}  // namespace gw::serve
