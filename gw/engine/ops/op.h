// The one request type of the engine: one variant per operation, with its fields.
// The command line, the MCP server and the HTTP server each express what they
// want done as an `Op` and hand it, with the project root beside it, to the
// dispatcher (answer.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gw/arch/design.h"
#include "gw/engine/memory/board.h"

namespace gw::engine {

/// The variants, one struct each; fields without a value in their declaration
/// default as a request that leaves them out does.
namespace ops {

struct Scan { bool operator==(const Scan&) const = default; };
struct Check { bool operator==(const Check&) const = default; };
struct Behavior { bool operator==(const Behavior&) const = default; };
struct Templates { bool operator==(const Templates&) const = default; };
struct Fit { bool operator==(const Fit&) const = default; };
struct Place {
  std::string kind;
  std::string name;
  bool operator==(const Place&) const = default;
};
struct Contract {
  std::string task;
  bool operator==(const Contract&) const = default;
};
struct Brief {
  std::string intent;
  bool operator==(const Brief&) const = default;
};
struct Found {
  std::string name;
  std::string intent;
  arch::Design design;
  bool operator==(const Found&) const = default;
};
struct Emit {
  bool check = false;  // only compare the generated sections, write nothing
  bool operator==(const Emit&) const = default;
};
struct Decided {
  std::string what;
  std::string why;
  std::vector<std::string> about;
  std::vector<uint32_t> supersedes;
  std::optional<std::string> region;
  bool deadend = false;
  bool operator==(const Decided&) const = default;
};
struct Context {
  std::vector<std::string> paths;
  bool operator==(const Context&) const = default;
};
struct Assign {
  std::string region;  // a region name, or its label
  std::string task;
  bool ticket = false;
  bool operator==(const Assign&) const = default;
};
struct View { bool operator==(const View&) const = default; };
struct Adopt {
  std::string template_;  // key "template"
  std::optional<std::string> name;
  bool operator==(const Adopt&) const = default;
};
struct Init {
  std::optional<std::string> name;
  bool operator==(const Init&) const = default;
};
struct Accept { bool operator==(const Accept&) const = default; };
struct Approve { bool operator==(const Approve&) const = default; };
struct Start {
  std::string task;
  bool operator==(const Start&) const = default;
};
struct Finish {
  int64_t id = 0;
  bool operator==(const Finish&) const = default;
};
struct Tasks { bool operator==(const Tasks&) const = default; };
struct Plan {
  std::optional<uint64_t> agents;  // the most regions one wave may hold
  bool operator==(const Plan&) const = default;
};
struct Doctor { bool operator==(const Doctor&) const = default; };
struct Board {
  std::vector<Seat> seats;
  bool operator==(const Board&) const = default;
};
struct Conflict {
  std::string a;
  std::string b;
  bool operator==(const Conflict&) const = default;
};
struct Diverged { bool operator==(const Diverged&) const = default; };
struct Decide {
  std::optional<std::string> dismiss;
  std::optional<std::string> unmute;
  bool operator==(const Decide&) const = default;
};
struct Park {
  std::optional<std::string> region;
  std::vector<std::string> done;
  std::string next;
  bool operator==(const Park&) const = default;
};
struct Repair { bool operator==(const Repair&) const = default; };
struct Begin { bool operator==(const Begin&) const = default; };
struct Stopped {
  std::optional<uint64_t> limit;
  bool operator==(const Stopped&) const = default;
};
struct Past {
  std::string symbol;
  std::optional<std::string> path;
  std::optional<uint64_t> limit;
  bool operator==(const Past&) const = default;
};
struct Ci {
  std::optional<std::string> base;
  bool operator==(const Ci&) const = default;
};

}  // namespace ops

/// The order is fixed: the variant index is the operation's number in every
/// per-operation table.
using Op = std::variant<ops::Scan, ops::Check, ops::Behavior, ops::Templates, ops::Fit, ops::Place,
                        ops::Contract, ops::Brief, ops::Found, ops::Emit, ops::Decided, ops::Context,
                        ops::Assign, ops::View, ops::Adopt, ops::Init, ops::Accept, ops::Approve, ops::Start,
                        ops::Finish, ops::Tasks, ops::Plan, ops::Doctor, ops::Board, ops::Conflict,
                        ops::Diverged, ops::Decide, ops::Park, ops::Repair, ops::Begin, ops::Stopped,
                        ops::Past, ops::Ci>;
inline constexpr size_t kOpCount = std::variant_size_v<Op>;

/// The tags, by operation number: the "op" of a request and of an answer.
inline constexpr std::array<std::string_view, kOpCount> kOpNames = {
    "scan",    "check",    "behavior", "templates", "fit",    "place",  "contract", "brief",  "found",
    "emit",    "decided",  "context",  "assign",    "view",   "adopt",  "init",     "accept", "approve",
    "start",   "finish",   "tasks",    "plan",      "doctor", "board",  "conflict", "diverged",
    "decide",  "park",     "repair",   "begin",     "stopped", "past",  "ci",
};

inline std::string_view op_name(const Op& op) { return kOpNames[op.index()]; }

/// The operation's number for a tag, matched byte for byte; none for any other text.
std::optional<size_t> op_index(std::string_view name);

/// True when the operation may change files of the project or its database.
/// Front ends that refuse writes ask this; the dispatcher does not.
bool op_writes(const Op& op);

}  // namespace gw::engine
