// The command tree: the top-level command, its global options and subcommands.
#include "gw/cli/run.h"

namespace gw::cli {

namespace {

CommandSpec build_cli_command() {
  CommandSpec root;
  root.name = "gantrywell";
  root.about = "Keep development aligned with the spec of record";
  root.version = std::string(kVersion);
  root.subcommand_required = true;
  root.help_when_empty = true;
  root.args.push_back({.id = "json", .flag = true, .global = true, .help = "機械可読な JSON で出力する"});
  root.args.push_back({.id = "lang",
                       .global = true,
                       .help = "言葉（en / ja / zh / de / ko）。省略すると環境の設定に従う",
                       .value_name = "LANG"});
  return root;
}

}  // namespace

const CommandSpec& cli_command() {
  static const CommandSpec root = build_cli_command();
  return root;
}

}  // namespace gw::cli
