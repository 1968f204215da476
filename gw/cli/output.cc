/*
 * Writes what the subcommands show: answers and report lines to standard output, refusals and
 * warnings to standard error. An operation runs first, its envelope is printed and fixes the exit
 * status, and only then are the notices it collected turned into warnings. Warnings therefore
 * cannot change the status or mix with the JSON. Paths and error texts pass through terminal_text
 * before they are placed in a warning.
 */
#include "gw/cli/output.h"

#include <ostream>

#include <fmt/format.h>

#include "gw/core/envelope.h"
#include "gw/core/paths.h"
#include "gw/engine/answer/answer.h"
#include "gw/extract/extraction.h"
#include "gw/extract/walk.h"
#include "gw/i18n/catalog.h"
#include "gw/store/db.h"

namespace gw::cli {

void Output::line(std::string_view text) { out << text << '\n'; }

void Output::blank() { out << '\n'; }

void Output::text(std::string_view text) { out << text; }

// Flushed at once, so the line is out even when standard error is a buffered stream.
void Output::refusal(std::string_view text) { err << text << '\n' << std::flush; }

uint8_t print_envelope(Output& o, const core::Envelope& envelope, EnvelopeRule rule) {
  o.line(core::envelope_json_pretty(envelope));
  // Under Ci an envelope that is ok still gives 1 if it counts a blocking finding; with ok and 0
  // blocking the status is 0.
  if (rule == EnvelopeRule::Ci && (!envelope.ok || envelope.blocking > 0)) return 1;
  return 0;
}

uint8_t print_op(Output& o, const std::filesystem::path& root, const engine::Op& op, EnvelopeRule rule) {
  engine::OpNotices notices;
  // answer_op fills the notices as it works, so none of them may be read before this call returns.
  core::Envelope envelope = engine::answer_op(root, op, &notices);
  uint8_t status = print_envelope(o, envelope, rule);
  warn_unparsed(o, notices.unparsed);
  warn_passed_over(o, notices.passed_over);
  warn_status_skipped(o, notices.status_blocker);
  warn_not_compared(o, notices.not_compared);
  warn_store(o, root, notices.store_problem);
  return status;
}

void warn_store(Output& o, const std::filesystem::path& root, const std::optional<std::string>& problem) {
  if (!problem) return;
  std::string database = core::terminal_text(core::path_to_string(store::database_path(root)));
  o.refusal(i18n::message("cli.store-unusable", {{"path", database}, {"error", core::terminal_text(*problem)}}));
}

namespace {

// Counts UTF-8 code points by skipping continuation bytes, those of the form 10xxxxxx. The three
// bytes E2 94 80 of "─" count as one character.
size_t characters(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// One warning line naming the source files passed over at the parse limit.
void warn_past_parse_limit(Output& o, std::string_view key, const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  std::string list;
  for (const std::string& p : paths) {
    if (!list.empty()) list += ", ";
    list += core::terminal_text(p);
  }
  // The path count selects the singular or plural wording. The limit is kept in bytes and shifted
  // by 20 to give whole MiB: 16777216 becomes 16.
  o.refusal(i18n::plural_message(key, paths.size(),
                                 {{"limit", std::to_string(extract::kMaxParsedFileBytes >> 20)}, {"paths", list}}));
}

}  // namespace

std::string align_left(std::string_view text, size_t width) {
  std::string out(text);
  size_t n = characters(text);
  // The comparison must come first: both values are unsigned, so width - n would wrap to a huge
  // count for a longer text. "ab" at width 5 gets three blanks.
  if (n < width) out.append(width - n, ' ');
  return out;
}

std::string align_right(std::string_view text, size_t width) {
  size_t n = characters(text);
  std::string out(n < width ? width - n : 0, ' ');
  out += text;
  return out;
}

void warn_unparsed(Output& o, const std::vector<std::string>& paths) {
  warn_past_parse_limit(o, "cli.not-parsed", paths);
}

void warn_not_compared(Output& o, const std::vector<std::string>& paths) {
  warn_past_parse_limit(o, "cli.decide-not-compared", paths);
}

void warn_passed_over(Output& o, const std::vector<core::PassedOverFile>& files) {
  for (const core::PassedOverFile& f : files) {
    std::string path = core::terminal_text(f.path);
    // Handled apart from the other reasons because here the start of the file was still used, so
    // the message differs and the limit is that of ignore files.
    if (f.why == core::JsonRefusal::ReadInPart) {
      o.refusal(i18n::message("cli.ignore-file-cut",
                              {{"path", path}, {"limit", std::to_string(extract::kMaxIgnoreFileBytes >> 20)}}));
      continue;
    }
    // Any reason other than TooLarge is reported as too deep. The size limit is converted from
    // bytes to MiB, while the nesting limit is shown as it is.
    bool large = f.why == core::JsonRefusal::TooLarge;
    std::string limit = std::to_string(large ? core::kMaxProjectJsonBytes >> 20 : core::kMaxJsonNesting);
    o.refusal(i18n::message(large ? "cli.project-file-too-large" : "cli.project-file-too-deep",
                            {{"path", path}, {"limit", limit}}));
  }
}

void warn_status_skipped(Output& o, const std::optional<std::string>& blocker) {
  if (!blocker) return;
  o.refusal(i18n::message("cli.status-skipped", {{"path", core::terminal_text(*blocker)}}));
}

core::Result<uint8_t> not_available(Output& o, std::string_view command_name) {
  o.refusal(fmt::format("gantrywell {}: this command is not available in this build", command_name));
  // Returned as a status and not as an error, so the caller does not print a second line starting
  // with "Error:".
  return 2;
}

}  // namespace gw::cli
