// Report blocks that the doctor, install-hooks and init share: the documents
// the design came from, and what the two hook installers did.
#pragma once

#include <filesystem>
#include <span>

#include "gw/cli/output.h"
#include "gw/engine/gate/project_documents.h"
#include "gw/engine/wiring/hook_install.h"

namespace gw::cli {

/// A blank line, the heading, one line per document (its path padded to 28
/// characters and the label of its kind, then what a boundary configuration
/// declares), the note that the places are handed to the AI, and the first
/// intent document's headline when it has one. Nothing for no documents.
void doctor_sources_report(Output& o, std::span<const engine::ProjectDocument> docs);

/// Whether the gate was set or already there, where, the machine-wide note
/// for the home folder's settings, and when it takes effect.
void print_agent_hooks_installed(Output& o, const engine::AgentHooksInstalled& installed, bool user);

/// Where the commit check stands: in place (the hook written, or the script
/// git runs already holding the line) and what it does from now on; the hook
/// that holds the line but that git passes over, and the command that lets
/// git run it; or the folder git runs hooks from, which was left alone, the
/// script to edit and the line to add to it, alone on its own line.
void print_git_hook(Output& o, const engine::GitHookInstalled& hook);

}  // namespace gw::cli
