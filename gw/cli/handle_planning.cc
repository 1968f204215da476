// Plan, emit, decided, park and assign: planning and agent work.
#include <string>
#include <string_view>

#include "gw/cli/handlers.h"
#include "gw/core/envelope.h"
#include "gw/core/lines.h"
#include "gw/core/paths.h"
#include "gw/engine/answer.h"
#include "gw/i18n/catalog.h"

namespace gw::cli {

namespace {

// The refusal of an operation, one line per problem. Problems quote what
// agents wrote (a decision's what and why, the names it is about): never let
// one drive the terminal.
std::string refusal_text(const core::Envelope& answer) {
  std::string text;
  core::for_each_line(answer.error.value_or(""), [&](std::string_view line) {
    if (!text.empty()) text += '\n';
    text += core::terminal_text(line);
  });
  return text;
}

// The text under `key` in the answer's data; empty when missing or not a text.
std::string data_text(const core::Envelope& answer, const char* key) {
  if (!answer.data || !answer.data->is_object()) return "";
  auto it = answer.data->find(key);
  return it != answer.data->end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

core::Result<uint8_t> handle(const cmd::Plan&, Output& o) { return not_available(o, cmd::Plan::kName); }

core::Result<uint8_t> handle(const cmd::Emit&, Output& o) { return not_available(o, cmd::Emit::kName); }

core::Result<uint8_t> handle(const cmd::Decided& command, Output& o) {
  engine::Op op = engine::ops::Decided{.what = command.what,
                                       .why = command.why,
                                       .about = command.about,
                                       .supersedes = command.supersedes,
                                       .region = command.region,
                                       .deadend = command.deadend};
  if (o.json) return print_op(o, command.path, op);
  engine::OpNotices notices;
  auto answer = engine::dispatch_op(command.path, op, &notices);
  if (!answer) return std::unexpected(std::move(answer.error()));
  warn_store(o, command.path, notices.store_problem);
  if (answer->data && answer->data->is_object()) {
    auto id = answer->data->find("id");
    if (id != answer->data->end() && id->is_number_unsigned()) {
      o.line(i18n::message("decided.decided", {{"id", std::to_string(id->get<uint64_t>())},
                                               {"path", core::terminal_text(data_text(*answer, "path"))}}));
      return 0;
    }
  }
  o.line(refusal_text(*answer));
  return 1;
}

core::Result<uint8_t> handle(const cmd::Park& command, Output& o) {
  engine::Op op = engine::ops::Park{.region = command.region, .done = command.done, .next = command.next};
  if (o.json) return print_op(o, command.path, op);
  engine::OpNotices notices;
  auto answer = engine::dispatch_op(command.path, op, &notices);
  if (!answer) return std::unexpected(std::move(answer.error()));
  warn_store(o, command.path, notices.store_problem);
  if (!answer->ok) {
    o.refusal(refusal_text(*answer));
    return 1;
  }
  o.line(i18n::message("handoff.parked", {{"path", core::terminal_text(data_text(*answer, "path"))}}));
  o.line(i18n::lookup_message("handoff.parked-note"));
  return 0;
}

core::Result<uint8_t> handle(const cmd::Assign&, Output& o) { return not_available(o, cmd::Assign::kName); }

}  // namespace gw::cli
