// Gate, brief and pulse: how agent tools and git reach the program.
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "gw/cli/handlers.h"
#include "gw/core/paths.h"
#include "gw/core/white_space.h"
#include "gw/engine/gate/commit_gate.h"
#include "gw/engine/gate/gate_hook.h"
#include "gw/engine/gate/hook_protocol.h"
#include "gw/engine/gate/session_hooks.h"
#include "gw/i18n/catalog.h"
#include "gw/spec/texts.h"

namespace gw::cli {

namespace {

using i18n::message;

// Standard input as its bytes: what was read before a read error, and no
// more than one byte past the longest event a hook reads, so that a longer
// one is seen to be too long without being held whole.
std::string read_hook_bytes() {
  std::string text;
  char buffer[65536];
  while (text.size() <= engine::kMaxHookEventBytes) {
    size_t want = std::min(sizeof buffer, engine::kMaxHookEventBytes + 1 - text.size());
    ssize_t n = ::read(STDIN_FILENO, buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

// The event of the brief and the pulse as UTF-8 text: the empty text when
// the bytes are not UTF-8. The gate reads its bytes leniently itself.
std::string read_hook_event() {
  std::string text = read_hook_bytes();
  if (!core::is_utf8(text)) text.clear();
  return text;
}

// The brief and the pulse say nothing at all rather than a blank line.
void print_unless_blank(Output& o, const std::string& text) {
  if (!core::is_blank(text)) o.line(text);
}

}  // namespace

core::Result<uint8_t> handle(const cmd::Gate& command, Output& o) {
  if (command.hook) {
    // Another agent tool's event is not read at all: the answer lets it pass.
    if (!engine::is_claude_vendor(*command.hook)) {
      o.line("{}");
      return 0;
    }
    o.line(engine::gate_hook(read_hook_bytes(), command.path));
    return 0;
  }
  auto verdict = engine::commit_gate(command.path);
  if (!verdict) return std::unexpected(std::move(verdict.error()));
  if (verdict->failed_tickets > 0) {
    o.blank();
    o.line(message("task.blocked-commit", {{"n", std::to_string(verdict->failed_tickets)}}));
    o.line(i18n::lookup_message("cli.gate.finish-first"));
    o.blank();
    return 1;
  }
  if (verdict->no_spec) {
    o.line(i18n::lookup_message("cli.no-spec"));
    return 0;
  }
  if (verdict->blocking.empty()) {
    o.line(message("cli.gate.pass", {{"ms", std::to_string(verdict->elapsed_ms)}}));
    return 0;
  }
  o.blank();
  o.line(i18n::lookup_message("cli.gate.fail"));
  o.blank();
  for (const spec::Violation& v : verdict->blocking) {
    o.line("  ✗ " + spec::violation_text(v, spec::Shown::OnTerminal));
    o.line("    → " + spec::violation_instruction(v, spec::Shown::OnTerminal));
    o.blank();
  }
  o.line(i18n::lookup_message("cli.gate.retry"));
  o.line(i18n::lookup_message("cli.gate.defer"));
  o.blank();
  return 1;
}

core::Result<uint8_t> handle(const cmd::Brief& command, Output& o) {
  // For the agent tool the text goes out exactly as composed. At the terminal
  // the parts taken from the project's files (decision ids and titles,
  // document paths) could drive the terminal, so control characters are
  // shown as escapes.
  print_unless_blank(o, command.hook ? engine::brief_hook(read_hook_event(), command.path)
                                     : core::terminal_lines(engine::deliver_text(command.path)));
  return 0;
}

core::Result<uint8_t> handle(const cmd::Pulse& command, Output& o) {
  print_unless_blank(o, command.hook ? engine::pulse_hook(read_hook_event(), command.path)
                                     : engine::pulse_text(command.path));
  return 0;
}

}  // namespace gw::cli
