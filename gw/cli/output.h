// What every subcommand handler shares: where its lines go, whether --json was
// given, and how an operation's answer is printed.
//
// Report lines and JSON go to standard output, refusal lines (why a command
// cannot do its job) to standard error. A failed write to standard output, as
// into a pipe closed early, is ignored: it never changes a command's outcome.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gw/core/error.h"
#include "gw/core/project_json.h"
#include "gw/engine/ops/op.h"

namespace gw::core {
struct Envelope;
}

namespace gw::cli {

struct Output {
  std::ostream& out;
  std::ostream& err;
  bool json = false;  // handlers that honour --json test it before writing anything

  /// The text and a line end on standard output.
  void line(std::string_view text);
  /// An empty line on standard output.
  void blank();
  /// The text exactly as given on standard output, no line end added.
  void text(std::string_view text);
  /// The text and a line end on standard error.
  void refusal(std::string_view text);
};

enum class EnvelopeRule {
  AlwaysZero,  // the envelope is the answer, whatever it says
  Ci,          // 1 when the envelope is not ok or counts blocking findings
};

/// Prints the envelope as pretty JSON and gives the command's exit status.
uint8_t print_envelope(Output& o, const core::Envelope& envelope, EnvelopeRule rule = EnvelopeRule::AlwaysZero);

/// Runs the operation on the project, prints its envelope as print_envelope
/// does, and tells what it noticed on the way (warn_store).
uint8_t print_op(Output& o, const std::filesystem::path& root, const engine::Op& op,
                 EnvelopeRule rule = EnvelopeRule::AlwaysZero);

/// One warning line on standard error naming the project database and why it
/// could not be used; nothing when `problem` is none. The work went on without
/// it, so the command's outcome does not change.
void warn_store(Output& o, const std::filesystem::path& root, const std::optional<std::string>& problem);

/// The text padded with blanks to `width` characters (code points, not
/// display columns), on the right or on the left; a longer text is kept whole.
std::string align_left(std::string_view text, size_t width);
std::string align_right(std::string_view text, size_t width);

/// One warning line on standard error listing the source files that were too
/// large to parse; nothing when there are none.
void warn_unparsed(Output& o, const std::vector<std::string>& paths);

/// One warning line on standard error listing the changed source files that
/// decide or behavior passed over, unread, for their size; nothing when there
/// are none.
void warn_not_compared(Output& o, const std::vector<std::string>& paths);

/// One warning line on standard error for each project file that was passed
/// over, as a broken one is, for being past a size or nesting bound.
void warn_passed_over(Output& o, const std::vector<core::PassedOverFile>& files);

/// One warning line on standard error naming the file that kept the
/// comparison with the last commit from running; nothing when there is none.
void warn_status_skipped(Output& o, const std::optional<std::string>& blocker);

/// The answer of a subcommand whose work is not part of this build: one
/// refusal line and exit status 2, so that nothing pretends to have worked.
core::Result<uint8_t> not_available(Output& o, std::string_view command_name);

}  // namespace gw::cli
