/*
 * Turns a spec or a revision into TOML text in which each value has one fixed spelling. Writer
 * collects the text line by line, write_root_lines and write_tables set the order of lines and
 * tables, and canonical_toml_string and canonical_toml_float choose how single values are spelled.
 * Root lines have to come before the first header, since a TOML key after a header belongs to that
 * table. A change of spacing, order or quoting here changes the bytes of specs that did not change
 * themselves.
 */
#include "gw/spec/write.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>

#include <fmt/format.h>

#include "gw/core/toml_text.h"

namespace gw::spec {

namespace {

// Tab and line feed are not control bytes here: the plain forms can hold them.
bool is_control(unsigned char c) { return c <= 0x08 || (c >= 0x0B && c <= 0x1F) || c == 0x7F; }

void append_escaped(std::string& out, unsigned char c) {
  switch (c) {
    case '\b': out += "\\b"; break;
    case '\t': out += "\\t"; break;
    case '\f': out += "\\f"; break;
    case '\r': out += "\\r"; break;
    case '\\': out += "\\\\"; break;
    default: out += fmt::format("\\u{:04X}", c);
  }
}

// The body of a multi-line basic string: backslash and control bytes escaped,
// line feeds kept, and a double quote escaped only as the third of a run,
// which is all it takes to keep the closing quotes apart.
void append_multi_line_escaped(std::string& out, std::string_view text) {
  size_t run = 0;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '"') {
      if (++run == 3) {
        // Four quotes in a row come out as two plain, one escaped and one plain. Counting afresh
        // after the escape leaves at most two plain quotes before the closing three, which TOML
        // allows.
        out += "\\\"";
        run = 0;
      } else {
        out += '"';
      }
      continue;
    }
    run = 0;
    // is_control leaves out tab, so it is named here; a line feed matches none of the tests and is
    // copied.
    if (c == '\\' || c == '\t' || is_control(c)) {
      append_escaped(out, c);
    } else {
      out.push_back(ch);
    }
  }
}

// The text with each tab written as \t and nothing else changed.
void append_tabs_escaped(std::string& out, std::string_view text) {
  for (char ch : text) {
    if (ch == '\t') {
      out += "\\t";
    } else {
      out.push_back(ch);
    }
  }
}

class Writer {
 public:
  std::string take() { return std::move(out_); }

  void root_line(std::string_view key) { fmt::format_to(std::back_inserter(out_), "{} = []\n", key); }

  // Tables are separated by one empty line; so are the root lines from the first table.
  void header(std::string_view name, bool array_of_tables) {
    // Without root lines the first header must start at the first byte, with no empty line before
    // it.
    if (!out_.empty()) out_ += "\n";
    out_ += array_of_tables ? "[[" : "[";
    out_ += name;
    out_ += array_of_tables ? "]]\n" : "]\n";
  }

  void text(std::string_view key, std::string_view value) { line(key, canonical_toml_string(value)); }
  void number(std::string_view key, uint32_t value) { line(key, std::to_string(value)); }
  void boolean(std::string_view key, bool value) { line(key, value ? "true" : "false"); }
  void real(std::string_view key, double value) { line(key, canonical_toml_float(value)); }

  void list(std::string_view key, std::span<const std::string> items) {
    // The layout depends on the length alone: [] for no items, one line for a single item, and
    // from two on one item per line with a comma after the last too.
    if (items.empty()) return line(key, "[]");
    if (items.size() == 1) return line(key, fmt::format("[{}]", canonical_toml_string(items[0])));
    std::string value = "[\n";
    for (const std::string& item : items) {
      value += "    ";
      value += canonical_toml_string(item);
      value += ",\n";
    }
    value += "]";
    line(key, value);
  }

 private:
  void line(std::string_view key, std::string_view value) {
    out_ += key;
    out_ += " = ";
    out_ += value;
    out_ += '\n';
  }

  std::string out_;
};

void write_rules(Writer& w, const std::vector<Rule>& rules) {
  for (const Rule& rule : rules) {
    w.header("rule", true);
    w.text("kind", kind_text(rule_kind(rule)));
    visit_rule_fields(rule, w);
    w.text("reason", rule_reason(rule));
  }
}

void write_root_lines(Writer& w, const Spec& spec) {
  // A list without entries has no table to show it, so it gets a root line. A filled one must not,
  // because TOML refuses a [[layer]] after layer = [].
  if (spec.layers.empty()) w.root_line("layer");
  if (spec.modules.empty()) w.root_line("module");
  if (spec.rules.empty()) w.root_line("rule");
}

void write_tables(Writer& w, const Spec& spec) {
  w.header("project", false);
  w.text("name", spec.project.name);
  w.text("intent", spec.project.intent);
  w.text("description", spec.project.description);
  w.text("template", spec.project.template_);
  for (const Layer& layer : spec.layers) {
    w.header("layer", true);
    w.text("name", layer.name);
    w.list("paths", layer.paths);
    w.text("description", layer.description);
  }
  for (const Module& module : spec.modules) {
    w.header("module", true);
    w.text("name", module.name);
    w.list("paths", module.paths);
    w.text("responsibility", module.responsibility);
    w.list("public", module.public_);
  }
  write_rules(w, spec.rules);
  w.header("policy", false);
  w.boolean("forbid_unspecified_files", spec.policy.forbid_unspecified_files);
  w.real("min_coverage", spec.policy.min_coverage);
}

}  // namespace

std::string canonical_toml_string(std::string_view text) {
  bool backslash = false, control = false, line_feed = false, quote = false, apostrophe = false;
  size_t quote_run = 0, apostrophe_run = 0, q = 0, a = 0;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    backslash |= c == '\\';
    control |= is_control(c);
    line_feed |= c == '\n';
    quote |= c == '"';
    apostrophe |= c == '\'';
    // q and a hold the current run and fall to 0 at any other character; quote_run and
    // apostrophe_run keep the longest.
    q = c == '"' ? q + 1 : 0;
    a = c == '\'' ? a + 1 : 0;
    quote_run = std::max(quote_run, q);
    apostrophe_run = std::max(apostrophe_run, a);
  }
  // TOML drops a line feed directly after the opening quotes. Adding one keeps a text that itself
  // begins with a line feed whole.
  std::string_view first_break = line_feed ? "\n" : "";
  std::string out;
  out.reserve(text.size() + 8);
  if (!backslash && !control && !line_feed && !quote) {
    out += '"';
    append_tabs_escaped(out, text);
    out += '"';
  } else if (!control && !line_feed && !apostrophe) {
    // A literal string has no escapes, so backslashes, quotes and tabs stand as they are, but an
    // apostrophe would end it.
    out += '\'';
    out += text;
    out += '\'';
  } else if (!backslash && !control && quote_run < 3) {
    out += "\"\"\"";
    out += first_break;
    append_tabs_escaped(out, text);
    out += "\"\"\"";
  } else if (!control && apostrophe_run < 3) {
    out += "'''";
    out += first_break;
    out += text;
    out += "'''";
  } else if (line_feed) {
    // Left for a text with line feeds that has a control byte, or three apostrophes in a row along
    // with a backslash or three quotes in a row.
    out += "\"\"\"\n";
    append_multi_line_escaped(out, text);
    out += "\"\"\"";
  } else {
    return core::toml_quote(text);
  }
  return out;
}

std::string shortest_decimal(double value) {
  // The largest double has 309 digits before the point and the smallest needs 324 places after it,
  // so 400 bytes hold any result and ec need not be tested.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, end);
}

std::string canonical_toml_float(double value) {
  std::string out = shortest_decimal(value);
  // 1e21 prints as digits only and gains ".0", which keeps it a float in TOML; inf and nan have no
  // point either but must stay bare.
  if (std::isfinite(value) && out.find('.') == std::string::npos) out += ".0";
  return out;
}

std::string write_spec_tables(const Spec& spec) {
  Writer w;
  write_root_lines(w, spec);
  write_tables(w, spec);
  return w.take();
}

std::string write_spec(const Versioned& versioned) {
  const Revision& r = versioned.revision;
  Writer w;
  write_root_lines(w, versioned.spec);
  // This header has to follow the root lines, or layer = [] would read as a key of the revision.
  w.header("revision", false);
  w.number("version", r.version);
  w.text("title", r.title);
  w.text("why", r.why);
  w.text("origin", origin_text(r.origin));
  w.text("based_on", r.based_on);
  w.list("evidence", r.evidence);
  w.list("removes", r.removes);
  w.text("at", r.at);
  if (r.reverts) w.number("reverts", *r.reverts);
  write_tables(w, versioned.spec);
  return w.take();
}

}  // namespace gw::spec
