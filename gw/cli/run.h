// From the process arguments to an exit status: parse, choose the language,
// dispatch, report errors.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>

#include "gw/cli/args.h"
#include "gw/core/version.h"
#include "gw/i18n/catalog.h"

namespace gw::cli {

inline constexpr std::string_view kVersion = core::kToolVersion;

/// Reads an environment variable; absent when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup process_env();

/// The whole command tree.
const CommandSpec& cli_command();

/// The message language: --lang, then GANTRYWELL_LANG, LC_ALL, LC_MESSAGES, LANG.
/// Unusable values are skipped silently; none found gives English.
i18n::Language choose_language(const std::optional<std::string>& lang_option, const EnvLookup& env);

/// Runs one command line (the program name first) and gives the exit status.
uint8_t run_cli(std::span<const std::string> args, const EnvLookup& env, std::ostream& out, std::ostream& err);

}  // namespace gw::cli
