// What an agent is told without asking: the deliver text and the pulse.
// At the start of a session, what a person has decided and how the last
// measurement justifies the files (the deliver text); with each prompt, what
// the last measurement left stopped (the pulse). A healthy project says
// nothing, so it costs the agent no context. Neither ever fails: a problem
// empties a section or the whole text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace gw::engine {

/// The deliver text of the project at `root` (used as given); empty when
/// there is nothing decided, nothing measured and no document but boundary
/// configurations. Unreadable decision documents give one sentence saying so.
std::string deliver_text(const std::filesystem::path& root);

/// The deliver text of the project found from the event's working folder
/// (`fallback` when the event names none); empty outside a project.
std::string brief_hook(std::string_view event, const std::filesystem::path& fallback);

/// The lines of what the newest snapshot left stopped (blocking findings,
/// expired evidence) and of the open work tickets; empty without a snapshot
/// or when nothing is stopped.
std::string pulse_text(const std::filesystem::path& root);

/// The pulse text as the context answer of a UserPromptSubmit event, for the
/// project found from the event's working folder; empty when there is nothing
/// to say.
std::string pulse_hook(std::string_view event, const std::filesystem::path& fallback);

}  // namespace gw::engine
