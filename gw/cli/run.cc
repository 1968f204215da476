/*
 * Carries a command line from parsing to an exit status. Help, version and usage errors end in the
 * parser's outcome, before a language is chosen or a command dispatched. After that the language
 * is set for the whole process and the command runs; a failure is printed to err with status 2,
 * while a success returns the command's own status.
 */
#include "gw/cli/run.h"

#include <cstdlib>
#include <ostream>

#include "gw/cli/dispatch.h"
#include "gw/core/paths.h"
#include "gw/i18n/error_text.h"

namespace gw::cli {

EnvLookup process_env() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

i18n::Language choose_language(const std::optional<std::string>& lang_option, const EnvLookup& env) {
  auto usable = [](const std::optional<std::string>& v) -> std::optional<i18n::Language> {
    // Text that utf8_lossy would alter is not valid UTF-8, so "ja\xff" is passed over, not read as
    // "ja".
    if (!v || core::utf8_lossy(*v) != *v) return std::nullopt;
    auto code = i18n::parse_lang_tag(*v);
    if (!code) return std::nullopt;
    return i18n::language_index(*code);
  };
  if (auto l = usable(lang_option)) return *l;
  for (const char* name : {"GANTRYWELL_LANG", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto l = usable(env(name))) return *l;
  }
  return i18n::Language::En;
}

uint8_t run_cli(std::span<const std::string> args, const EnvLookup& env, std::ostream& out, std::ostream& err) {
  ParseOutcome parsed = parse_command_line(cli_command(), args);
  if (parsed.kind != ParseOutcome::Kind::Matched) {
    (parsed.to_stderr ? err : out) << parsed.text << std::flush;
    return static_cast<uint8_t>(parsed.status);
  }
  auto cli = cli_from_matches(parsed.matches);
  if (!cli) {
    err << cli.error() << std::flush;
    return 2;
  }
  // Set before dispatch, so that the command and the error report below share the language.
  i18n::set_process_language(choose_language(cli->lang, env));
  auto outcome = dispatch_command(*cli, out, err);
  if (!outcome) {
    // An error may quote a file name or a line of a repository's file.
    std::string message = core::terminal_lines(i18n::describe_core_error(outcome.error()));
    err << i18n::message("cli.error", {{"message", message}}) << "\n" << std::flush;
    return 2;
  }
  out.flush();
  return *outcome;
}

}  // namespace gw::cli
