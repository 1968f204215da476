// The working context's report at the terminal, apart from running it.
#pragma once

#include "gw/cli/output.h"
#include "gw/engine/tasks/context.h"

namespace gw::cli {

/// Prints the report: its reason, the open ticket, each place, the shaken
/// decisions, the other decisions and the recent revisions. Texts from the
/// repository or an agent pass through core::terminal_text; finding texts
/// are printed as the report holds them.
void print_context_report(Output& o, const engine::ContextReport& report);

}  // namespace gw::cli
