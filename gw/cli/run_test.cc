#include "gw/cli/run.h"

#include <map>
#include <sstream>

#include <gtest/gtest.h>

namespace gw::cli {
namespace {

using i18n::Language;

EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ChooseLanguage, Table) {
  struct Case {
    std::optional<std::string> option;
    std::map<std::string, std::string> env;
    Language want;
  };
  const Case cases[] = {
      {"JA", {}, Language::Ja},
      {"ja_JP.UTF-8", {}, Language::Ja},
      {" ja ", {}, Language::Ja},
      {"xx", {{"LANG", "de_DE.UTF-8"}}, Language::De},
      {std::nullopt, {{"LC_ALL", "C"}, {"LANG", "ko_KR.UTF-8"}}, Language::Ko},
      {std::nullopt, {{"GANTRYWELL_LANG", "zh"}, {"LC_ALL", "ja_JP.UTF-8"}}, Language::Zh},
      {"en", {{"GANTRYWELL_LANG", "zh"}, {"LC_ALL", "ja_JP.UTF-8"}}, Language::En},
      {std::nullopt, {{"LANG", "C.UTF-8"}}, Language::En},
      {std::nullopt, {{"LC_MESSAGES", "de"}, {"LANG", "ja"}}, Language::De},
      {std::nullopt, {{"GANTRYWELL_LANG", "ja\xff"}, {"LANG", "ko"}}, Language::Ko},
      {"", {}, Language::En},
      {std::nullopt, {}, Language::En},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_language(c.option, env_of(c.env)), c.want) << c.option.value_or("(none)");
  }
}

struct RunResult {
  int status;
  std::string out;
  std::string err;
};

RunResult run(std::vector<std::string> args) {
  args.insert(args.begin(), "gantrywell");
  std::ostringstream out, err;
  int status = run_cli(args, env_of({}), out, err);
  i18n::set_process_language(Language::En);
  return {status, out.str(), err.str()};
}

TEST(RunCli, HelpVersionAndUsageErrors) {
  RunResult r = run({});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.out.empty());
  EXPECT_TRUE(r.err.starts_with("Keep development aligned with the spec of record\n\nUsage: gantrywell")) << r.err;

  r = run({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "gantrywell 0.1.4\n");

  r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("      --json"), std::string::npos);
  EXPECT_NE(r.out.find("機械可読な JSON で出力する"), std::string::npos);
  EXPECT_TRUE(r.err.empty());

  r = run({"--json"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.out.empty());
  EXPECT_NE(r.err.find("requires a subcommand"), std::string::npos) << r.err;

  r = run({"--bogus"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.out.empty());
  EXPECT_TRUE(r.err.starts_with("error: unexpected argument '--bogus' found\n")) << r.err;
}

}  // namespace
}  // namespace gw::cli
