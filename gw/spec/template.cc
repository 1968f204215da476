/*
 * Writes a new spec as commented TOML by appending lines to one buffer held by a Composer. The
 * helpers and the rule visitor receive that same Composer, so the order of calls is the order of
 * the file. Spec strings are quoted as TOML values, while messages and entry paths shown as prose
 * go through the comment path, which escapes control bytes. The finished buffer is moved out at
 * the end.
 */
#include "gw/spec/template.h"

#include <fmt/format.h>

#include "gw/core/toml_array.h"
#include "gw/core/toml_text.h"
#include "gw/i18n/catalog.h"
#include "gw/spec/write.h"

namespace gw::spec {

namespace {

// Counts characters, not bytes: U+2500 takes three bytes in UTF-8, so 61 of them fill 183.
std::string box_rule(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += "\u2500";
  return out;
}

// The policy comment is the same in every language.
constexpr std::string_view kPolicyComment = "# どのまとまりにも属さないファイルを見つけたら知らせる";

class Composer {
 public:
  // Moves the buffer out, so it is meant as the last call on a Composer.
  std::string take() { return std::move(out_); }

  void line(std::string_view text) {
    out_ += text;
    out_ += '\n';
  }

  // A text as comment lines. Each of its own lines gets the "# ", and any
  // other control character is written as its TOML escape, since a comment
  // may hold neither: a path shown in a comment must not break the file.
  void comment(std::string_view text) {
    std::string current = "# ";
    for (char ch : text) {
      // Plain char may be signed, and then the bytes of a multi-byte character would be negative
      // and pass for control bytes below 0x20.
      auto c = static_cast<unsigned char>(ch);
      if (c == '\n') {
        line(current);
        current = "# ";
      } else if ((c < 0x20 && c != '\t') || c == 0x7F) {
        std::string escaped = core::toml_quote(std::string_view(&ch, 1));
        current += escaped.substr(1, escaped.size() - 2);
      } else {
        current.push_back(ch);
      }
    }
    // Writes what follows the last line end. An empty text therefore still gives one "# " line.
    line(current);
  }
  void comment_key(std::string_view key) { comment(i18n::lookup_message(key)); }

  void rule_line() { line("# " + box_rule(61)); }
  void section(std::string_view title_key) {
    line(fmt::format("# \u2500\u2500 {} {}", i18n::lookup_message(title_key), box_rule(52)));
  }

  void text(std::string_view key, std::string_view value) {
    line(fmt::format("{} = {}", key, core::toml_quote(value)));
  }
  void number(std::string_view key, uint32_t value) { line(fmt::format("{} = {}", key, value)); }
  void list(std::string_view key, std::span<const std::string> items) {
    line(fmt::format("{} = {}", key, core::toml_string_array(items)));
  }

 private:
  std::string out_;
};

void banner(Composer& c) {
  c.rule_line();
  c.comment_key("spec.banner-1");
  c.line("#");
  c.comment_key("spec.banner-2");
  c.comment_key("spec.banner-3");
  c.line("#");
  c.comment_key("spec.banner-4");
  c.comment_key("spec.banner-5");
  c.comment_key("spec.banner-6");
  c.rule_line();
  c.line("");
}

// A public list in the spec wins over the usages. Otherwise the first usage whose module name
// matches exactly supplies the figures and a suggested entry, and later ones are ignored; with no
// match only a hint is written.
void public_part(Composer& c, const Module& module, std::span<const EntryUsage> usages) {
  if (!module.public_.empty()) return c.list("public", module.public_);
  for (const EntryUsage& u : usages) {
    if (u.module != module.name) continue;
    c.line("#");
    // The sum is taken in 64 bits because two 32-bit counts can overflow: 4294967295 + 1 would
    // wrap to 0.
    c.comment(i18n::message("init.gate-question",
                            {{"total", std::to_string(uint64_t{u.through} + u.around)},
                             {"through", std::to_string(u.through)},
                             {"entry", u.entry},
                             {"around", std::to_string(u.around)}}));
    if (u.around == 0) {
      c.comment_key("spec.gate-quiet");
    } else {
      c.comment(i18n::message("spec.gate-noisy", {{"n", std::to_string(u.around)}}));
    }
    // The suggestion stays commented out, so reading the file back still gives a module without
    // public entries. Quoting escapes line ends in the path, which keeps it on this one comment
    // line.
    c.line("# public = " + core::toml_string_array(std::span(&u.entry, 1)));
    return;
  }
  c.comment_key("spec.gate-hint");
}

}  // namespace

std::string render_spec_template(const Spec& spec, std::span<const EntryUsage> usages) {
  Composer c;
  banner(c);

  c.line("[project]");
  c.text("name", spec.project.name);
  c.comment_key("spec.description");
  c.text("description", spec.project.description);
  // An empty template name is left out along with its comment, and reads back as the empty
  // default.
  if (!spec.project.template_.empty()) {
    c.comment_key("spec.template");
    c.text("template", spec.project.template_);
  }
  c.line("");

  c.section("spec.layers");
  c.comment_key("spec.layers-note");
  c.line("");
  for (const Layer& layer : spec.layers) {
    c.line("[[layer]]");
    c.text("name", layer.name);
    c.list("paths", layer.paths);
    c.line("");
  }

  c.section("spec.modules");
  c.comment_key("spec.modules-auto");
  c.comment_key("spec.modules-public");
  c.comment_key("spec.modules-note");
  c.line("");
  for (const Module& module : spec.modules) {
    c.line("[[module]]");
    c.text("name", module.name);
    c.list("paths", module.paths);
    c.comment_key("spec.responsibility");
    c.text("responsibility", module.responsibility);
    public_part(c, module, usages);
    c.line("");
  }

  c.section("spec.rules");
  c.comment_key("spec.rules-note");
  c.line("");
  for (const Rule& rule : spec.rules) {
    c.line("[[rule]]");
    c.line(fmt::format("kind = \"{}\"", kind_text(rule_kind(rule))));
    if (rule_kind(rule) == RuleKind::Dependencies) c.comment_key("spec.dependencies");
    if (rule_kind(rule) == RuleKind::Reachable) c.comment_key("spec.reachable");
    // The Composer itself is the visitor: its text, number and list methods receive the fields of
    // the kind. The reason is not among them and is written afterwards, so it closes the table.
    visit_rule_fields(rule, c);
    c.text("reason", rule_reason(rule));
    c.line("");
  }

  c.line("[policy]");
  c.line(kPolicyComment);
  c.line(fmt::format("forbid_unspecified_files = {}", spec.policy.forbid_unspecified_files));
  c.comment_key("spec.coverage");
  // 1.0 is written as 1, which TOML types as an integer; the reader accepts that for the coverage
  // too.
  c.line(fmt::format("min_coverage = {}", shortest_decimal(spec.policy.min_coverage)));
  return c.take();
}

}  // namespace gw::spec
