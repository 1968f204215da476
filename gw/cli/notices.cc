/*
 * Prints framed notices as plain report lines on standard output, with the wording taken from the
 * message catalog. Each notice settles its condition before its first write, so a project it does
 * not concern gets not even the blank line that precedes the frame. The lines between the two
 * rules follow the numbering of their catalog keys, and the blank lines are added here.
 */
#include "gw/cli/notices.h"

#include <string>
#include <vector>

#include "gw/core/paths.h"
#include "gw/core/white_space.h"
#include "gw/engine/check/check_run.h"
#include "gw/engine/founding/founding.h"
#include "gw/i18n/catalog.h"

namespace gw::cli {

namespace {

using i18n::lookup_message;

// The glyph is one character but three bytes in UTF-8, so the string is built by repetition: 46
// characters, 138 bytes.
void rule(Output& o) {
  std::string line;
  for (int i = 0; i < 46; ++i) line += "─";
  o.line(line);
}

}  // namespace

void no_tests_banner(Output& o, const std::filesystem::path& root) { no_tests_banner(o, engine::has_tests(root)); }

void no_tests_banner(Output& o, bool has_tests) {
  if (has_tests) return;
  o.blank();
  rule(o);
  o.line(lookup_message("cli.no-tests.line-1"));
  o.blank();
  o.line(lookup_message("cli.no-tests.line-2"));
  o.line(lookup_message("cli.no-tests.line-3"));
  o.line(lookup_message("cli.no-tests.line-4"));
  o.blank();
  o.line(lookup_message("cli.no-tests.line-5"));
  o.line(lookup_message("cli.no-tests.line-6"));
  o.blank();
  o.line(lookup_message("cli.no-tests.line-7"));
  rule(o);
}

void blank_duty_banner(Output& o, const std::filesystem::path& root) {
  auto spec = engine::load_spec(root);
  // Two different cases end here: the load failed, or it succeeded but holds no spec.
  if (!spec || !*spec) return;
  std::vector<std::string> names;
  for (const spec::Module& m : (*spec)->modules) {
    // Names come from the project's own file, so they are escaped before they reach the terminal.
    if (core::is_blank(m.responsibility)) names.push_back(core::terminal_text(m.name));
  }
  if (names.empty()) return;
  std::string joined;
  for (const std::string& n : names) {
    if (!joined.empty()) joined += " / ";
    joined += n;
  }
  o.blank();
  rule(o);
  o.line(i18n::message("cli.blank-duty.line-1", {{"n", std::to_string(names.size())}, {"names", joined}}));
  o.blank();
  o.line(lookup_message("cli.blank-duty.line-2"));
  o.line(lookup_message("cli.blank-duty.line-3"));
  o.blank();
  o.line(i18n::message("cli.blank-duty.line-4", {{"path", ".gantrywell/spec.toml"}}));
  // The example line uses the first blank module in spec order; front() is valid because an empty
  // list has returned above.
  o.line(i18n::message("cli.blank-duty.line-5", {{"name", names.front()}}));
  o.blank();
  o.line(lookup_message("cli.blank-duty.line-6"));
  rule(o);
}

}  // namespace gw::cli
