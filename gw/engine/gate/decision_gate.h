// Decision documents under `.gantrywell/decisions` as the write gate sees them.
// An agent may write drafts there, but an accepted document justifies files
// and opens the gate, so only a person accepts one or widens what an accepted
// one covers. What an Edit or MultiEdit leaves in a document is formed as the
// editor forms it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "gw/engine/gate/data_records.h"
#include "gw/engine/gate/write_texts.h"

namespace gw::engine {

/// The refusal of a write that leaves `after` in the decision document `rel`
/// (its repository path) that holds `current` now (none when it is new or
/// cannot be read): when the document after it reads as accepted while it
/// did not before, or an accepted one gains a `covers` entry (compared as
/// text).
std::optional<std::string> decision_refusal(std::string_view rel, const std::optional<std::string>& current,
                                            const std::string& after);

/// The decision document a write landing at `place` (as resolved_path gives
/// it) would write, as its path under `.gantrywell/decisions/` of `root`,
/// whatever path the agent named: `place` lies inside the decisions folder as
/// links resolve it, or is where a document listed there leads. None for any
/// other place. The reader of decision documents follows those links, so a
/// write through them is a decision write too. `listed`: a document the
/// reader reads, not a file in a folder below.
std::optional<RecordWrite> decision_document(const std::filesystem::path& root, const std::filesystem::path& place);

/// decision_refusal for the write `text` to the decision document whose
/// repository path is `rel`; none for a path outside `.gantrywell/decisions`
/// and for a call that writes nothing. An edit of a decision document that
/// does not apply to it as it stands is refused (it is never judged by its
/// fragments), and so is a text or document too large to judge.
std::optional<std::string> decision_write_refusal(std::string_view rel, WriteText& text);

}  // namespace gw::engine
