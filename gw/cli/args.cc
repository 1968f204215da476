/*
 * Turns an argument list into nested Matches according to a tree of CommandSpec, or into a
 * ready-made text for help, version or an error. parse_command_line reads left to right, keeping a
 * chain of the commands entered and a parallel stack of levels that says where values go. It
 * returns at the first error or help request; only after the last argument does it check what is
 * missing, and only then fill in defaults. The usage and help builders take the same chain,
 * because its last entry is the command described and the earlier ones supply the path and the
 * global options.
 */
#include "gw/cli/args.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include <fmt/format.h>

namespace gw::cli {

// An explicit long_name wins; otherwise the id is used with its underscores turned to hyphens, so
// "dry_run" becomes "--dry-run". The leading "--" is part of the result, which is what the parser
// compares with.
std::string ArgSpec::option_name() const {
  if (!long_name.empty()) return "--" + long_name;
  std::string name = id;
  std::replace(name.begin(), name.end(), '_', '-');
  return "--" + name;
}

std::string ArgSpec::value_label() const {
  if (!value_name.empty()) return value_name;
  std::string name = id;
  for (char& c : name) {
    // Changes ASCII letters only and keeps underscores: "max_items" is shown as "MAX_ITEMS".
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

bool Matches::flag(std::string_view id) const {
  auto it = flags.find(std::string(id));
  return it != flags.end() && it->second;
}

// Gives the first value when there are several; list returns them all. An absent id gives nullopt,
// but an empty text that was passed in counts as a value.
std::optional<std::string> Matches::value(std::string_view id) const {
  auto it = values.find(std::string(id));
  if (it == values.end() || it->second.empty()) return std::nullopt;
  return it->second.front();
}

std::vector<std::string> Matches::list(std::string_view id) const {
  auto it = values.find(std::string(id));
  return it == values.end() ? std::vector<std::string>{} : it->second;
}

// Returns the reason a text is refused, or nullopt when it fits the type; the number itself is
// thrown away. Text and Path accept anything.
std::optional<std::string> check_number(ValueType type, std::string_view text) {
  if (type == ValueType::Text || type == ValueType::Path) return std::nullopt;
  bool is_signed = type == ValueType::I64;
  bool negative = false;
  std::string_view digits = text;
  // A plus sign is accepted for all number types, a minus only for I64. For the unsigned types the
  // minus stays in digits and is then refused as an invalid digit.
  if (!digits.empty() && (digits[0] == '+' || (is_signed && digits[0] == '-'))) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (text.empty()) return "cannot parse integer from empty string";
  // from_chars would stop quietly at the first foreign character, so "12x" is caught here. A sign
  // with nothing after it also ends up here.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return "invalid digit found in string";
  }
  if (is_signed) {
    int64_t v = 0;
    // The minus is put back before parsing, because the lowest int64_t has no positive
    // counterpart: -9223372036854775808 fits, while its digits alone would overflow.
    std::string s = negative ? "-" + std::string(digits) : std::string(digits);
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec == std::errc::result_out_of_range || p != s.data() + s.size()) {
      return negative ? "number too small to fit in target type" : "number too large to fit in target type";
    }
    return std::nullopt;
  }
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec == std::errc::result_out_of_range || p != digits.data() + digits.size()) {
    if (type == ValueType::U64) return "number too large to fit in target type";
    // A number too big even for 64 bits is pinned to the maximum so that U16 and U32 still report
    // their own range below.
    v = std::numeric_limits<uint64_t>::max();
  }
  uint64_t max = type == ValueType::U16 ? 65535u : type == ValueType::U32 ? 4294967295u
                                                                          : std::numeric_limits<uint64_t>::max();
  // Quotes the text as typed: "70000" for U16 gives "70000 is not in 0..=65535".
  if (v > max) return fmt::format("{} is not in 0..={}", text, max);
  return std::nullopt;
}

namespace {

const ArgSpec kHelpArg{.id = "help", .flag = true};

std::string positional_label(const ArgSpec& a) {
  std::string name = a.value_label();
  std::string s = a.required ? "<" + name + ">" : "[" + name + "]";
  if (a.repeatable) s += "...";
  return s;
}

std::string option_label(const ArgSpec& a) {
  std::string s = a.option_name();
  if (!a.flag) s += " <" + a.value_label() + ">";
  return s;
}

// Globals that reach `chain.back()`: those of every ancestor, nearest last.
std::vector<const ArgSpec*> globals_of(const std::vector<const CommandSpec*>& chain) {
  std::vector<const ArgSpec*> out;
  // Leaves out the last command, whose own globals already stand in its args and would otherwise
  // be listed twice. Writing i + 1 also keeps an empty chain from wrapping around.
  for (size_t i = 0; i + 1 < chain.size(); ++i) {
    for (const ArgSpec& a : chain[i]->args) {
      if (a.global) out.push_back(&a);
    }
  }
  return out;
}

std::string command_path(const std::vector<const CommandSpec*>& chain) {
  std::string s;
  for (const CommandSpec* c : chain) {
    if (!s.empty()) s += ' ';
    s += c->name;
  }
  return s;
}

// Required options are spelled out and the optional ones are folded into [OPTIONS]. A command with
// only the built-in help option does not get that word.
std::string usage_of(const std::vector<const CommandSpec*>& chain) {
  const CommandSpec& cmd = *chain.back();
  std::string s = command_path(chain);
  bool has_options = !globals_of(chain).empty();
  for (const ArgSpec& a : cmd.args) {
    if (!a.positional && !a.required) has_options = true;
  }
  if (has_options) s += " [OPTIONS]";
  for (const ArgSpec& a : cmd.args) {
    if (!a.positional && a.required) s += " " + option_label(a);
  }
  for (const ArgSpec& a : cmd.args) {
    if (a.positional) s += " " + positional_label(a);
  }
  if (!cmd.subcommands.empty() || cmd.subcommand_required) s += cmd.subcommand_required ? " <COMMAND>" : " [COMMAND]";
  return s;
}

std::string error_report(const std::string& message, const std::string& tip, const std::string& usage) {
  std::string s = "error: " + message + "\n";
  if (!tip.empty()) s += "\n  tip: " + tip + "\n";
  if (!usage.empty()) s += "\nUsage: " + usage + "\n";
  s += "\nFor more information, try '--help'.\n";
  return s;
}

void append_rows(std::string& out, const std::vector<std::pair<std::string, std::string>>& rows) {
  size_t width = 0;
  for (const auto& [l, h] : rows) width = std::max(width, l.size());
  for (const auto& [l, h] : rows) {
    std::string line = "  " + l;
    // Pads to the longest label plus two spaces: with labels of 4 and 9 bytes, the first gets 7
    // spaces. Rows without help get no padding, so no line ends in blanks.
    if (!h.empty()) line += std::string(width - l.size() + 2, ' ') + h;
    out += line + "\n";
  }
}

// The full page of a command with long texts puts each help under its label,
// so that paragraphs stay readable; entries are parted by an empty line.
void append_rows_below(std::string& out, const std::vector<std::pair<std::string, std::string>>& rows) {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out += "\n";
    out += "  " + rows[i].first + "\n";
    std::string_view text = rows[i].second;
    while (!text.empty()) {
      size_t nl = text.find('\n');
      std::string_view line = text.substr(0, nl);
      // Empty lines get no indent, so paragraph breaks carry no trailing blanks.
      if (!line.empty()) out += std::string(10, ' ');
      out += line;
      out += "\n";
      if (nl == std::string_view::npos) break;
      text.remove_prefix(nl + 1);
    }
  }
}

bool has_long_text(const CommandSpec& cmd) {
  if (!cmd.long_about.empty()) return true;
  return std::any_of(cmd.args.begin(), cmd.args.end(), [](const ArgSpec& a) { return !a.long_help.empty(); });
}

// Falls back to the short help when there is no long one. A default is appended as its own
// paragraph in the long form and on the same line in the short one; flags show none.
std::string help_text(const ArgSpec& a, bool long_form) {
  std::string h = long_form && !a.long_help.empty() ? a.long_help : a.help;
  if (a.default_value && !a.flag) {
    if (!h.empty()) h += long_form ? "\n\n" : " ";
    h += "[default: " + *a.default_value + "]";
  }
  return h;
}

std::string help_page(const std::vector<const CommandSpec*>& chain, bool long_form) {
  const CommandSpec& cmd = *chain.back();
  // A command without long texts keeps the two-column layout even for --help, so there both forms
  // give the same page.
  const bool long_layout = long_form && has_long_text(cmd);
  auto append_args = long_layout ? append_rows_below : append_rows;
  std::string out;
  const std::string& about = long_form && !cmd.long_about.empty() ? cmd.long_about : cmd.about;
  if (!about.empty()) out += about + "\n\n";
  out += "Usage: " + usage_of(chain) + "\n";
  if (!cmd.subcommands.empty()) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const CommandSpec& s : cmd.subcommands) rows.emplace_back(s.name, s.about);
    rows.emplace_back("help", "Print this message or the help of the given subcommand(s)");
    out += "\nCommands:\n";
    append_rows(out, rows);
  }
  std::vector<std::pair<std::string, std::string>> positional;
  for (const ArgSpec& a : cmd.args) {
    if (a.positional) positional.emplace_back(positional_label(a), help_text(a, long_layout));
  }
  if (!positional.empty()) {
    out += "\nArguments:\n";
    append_args(out, positional);
  }
  std::vector<std::pair<std::string, std::string>> options;
  auto add_option = [&](const ArgSpec& a) {
    // The four spaces stand where "-h, " and "-V, " stand in the built-in rows, so all long names
    // line up.
    options.emplace_back("    " + option_label(a), help_text(a, long_layout));
  };
  for (const ArgSpec& a : cmd.args) {
    if (!a.positional) add_option(a);
  }
  for (const ArgSpec* a : globals_of(chain)) add_option(*a);
  options.emplace_back("-h, --help", has_long_text(cmd) && !long_form ? "Print help (see more with '--help')"
                                                                      : "Print help");
  if (!cmd.version.empty()) options.emplace_back("-V, --version", "Print version");
  out += "\nOptions:\n";
  append_args(out, options);
  return out;
}

// Levenshtein distance with two rows in place of a full table: prev holds the costs for one
// character less of a. Swapping two neighbours costs 2, so "chekc" is 2 away from "check".
size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    }
    std::swap(prev, cur);
  }
  // The last swap moved the finished row into prev. With an empty a the loop never runs and this
  // is b's length.
  return prev[b.size()];
}

const CommandSpec* find_sub(const CommandSpec& cmd, std::string_view name) {
  for (const CommandSpec& s : cmd.subcommands) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

std::string similar_subcommand_tip(const CommandSpec& cmd, std::string_view name) {
  const CommandSpec* best = nullptr;
  // Starting at 3 lets through distances up to 2, and the strict comparison keeps the first of
  // equally close names.
  size_t best_d = 3;
  for (const CommandSpec& s : cmd.subcommands) {
    size_t d = edit_distance(name, s.name);
    // The distance must also be below the name's length, or a short name would match unrelated
    // input: "xy" is 2 away from "ab" and is not offered. The floor of 2 still allows one edit for
    // a one-letter name.
    if (d < best_d && d < std::max<size_t>(s.name.size(), 2)) {
      best = &s;
      best_d = d;
    }
  }
  return best ? fmt::format("a similar subcommand exists: '{}'", best->name) : std::string();
}

ParseOutcome fail(std::string text) {
  ParseOutcome o;
  o.kind = ParseOutcome::Kind::Error;
  o.status = 2;
  o.to_stderr = true;
  o.text = std::move(text);
  return o;
}

// The same page serves two ends: asked for, it goes to standard output with status 0; shown
// because too little was given, it goes to standard error with status 2.
ParseOutcome show_help(const std::vector<const CommandSpec*>& chain, bool long_form, bool as_error) {
  ParseOutcome o;
  o.kind = as_error ? ParseOutcome::Kind::Error : ParseOutcome::Kind::Help;
  o.status = as_error ? 2 : 0;
  o.to_stderr = as_error;
  o.text = help_page(chain, long_form);
  return o;
}

struct Level {
  const CommandSpec* cmd;
  Matches* matches;
  size_t next_positional = 0;
  size_t given = 0;  // arguments given after this level's name
};

}  // namespace

// path starts below the root. An unknown name ends the walk, and the page of the deepest command
// found so far is shown.
std::string render_help(const CommandSpec& root, std::span<const std::string> path, bool long_form) {
  std::vector<const CommandSpec*> chain{&root};
  for (const std::string& name : path) {
    const CommandSpec* s = find_sub(*chain.back(), name);
    if (s == nullptr) break;
    chain.push_back(s);
  }
  return help_page(chain, long_form);
}

ParseOutcome parse_command_line(const CommandSpec& root, std::span<const std::string> args) {
  ParseOutcome out;
  out.matches.command = root.name;
  std::vector<const CommandSpec*> chain{&root};
  std::vector<Level> levels{{&root, &out.matches}};
  Matches& root_matches = out.matches;

  // args[0] is the program name, so a size of 1 means that nothing was typed.
  if (args.size() <= 1 && root.help_when_empty) return show_help(chain, false, true);

  // Where an option's value is stored: globals live at the root.
  auto find_option = [&](std::string_view name) -> std::pair<const ArgSpec*, Matches*> {
    // The current command's own options are searched first and so hide a global of the same name
    // from further up.
    for (const ArgSpec& a : chain.back()->args) {
      if (!a.positional && a.option_name() == name) return {&a, levels.back().matches};
    }
    for (const ArgSpec* a : globals_of(chain)) {
      if (a->option_name() == name) return {a, &root_matches};
    }
    return {nullptr, nullptr};
  };
  auto store = [&](const ArgSpec& a, Matches& m, std::string value) -> std::optional<ParseOutcome> {
    std::string label = a.positional ? positional_label(a) : option_label(a);
    // The value is checked before repetition, so a second use with a bad number reports the bad
    // number. Positionals skip the repetition test because the parser moves on to the next one by
    // itself.
    if (auto bad = check_number(a.type, value)) {
      return fail(error_report(fmt::format("invalid value '{}' for '{}': {}", value, label, *bad), "", ""));
    }
    auto& slot = m.values[a.id];
    if (!slot.empty() && !a.repeatable && !a.positional) {
      return fail(error_report(fmt::format("the argument '{}' cannot be used multiple times", label), "",
                               usage_of(chain)));
    }
    slot.push_back(std::move(value));
    return std::nullopt;
  };

  bool only_positional = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    Level& level = levels.back();
    ++level.given;
    // Only the first "--" is swallowed; after it everything is positional, including a further
    // "--", words that start with a hyphen and names of subcommands.
    if (!only_positional && a == "--") {
      only_positional = true;
      continue;
    }
    // Help wins over anything wrong further right and over missing arguments, but not over an
    // error further left, which has already returned.
    if (!only_positional && (a == "-h" || a == "--help")) return show_help(chain, a == "--help", false);
    // A command without a version does not know these spellings and lets them fall through to the
    // ordinary option handling.
    if (!only_positional && (a == "-V" || a == "--version") && !chain.back()->version.empty()) {
      ParseOutcome o;
      o.kind = ParseOutcome::Kind::Version;
      o.status = 0;
      o.to_stderr = false;
      o.text = chain.back()->name + " " + chain.back()->version + "\n";
      return o;
    }
    if (!only_positional && a.starts_with("--")) {
      // Splits at the first "=", so "--set=a=b" gives the name "--set" and the value "a=b".
      // Without one, substr takes the whole argument.
      size_t eq = a.find('=');
      std::string name = a.substr(0, eq);
      auto [spec, m] = find_option(name);
      if (spec == nullptr) {
        return fail(error_report(fmt::format("unexpected argument '{}' found", a),
                                 fmt::format("to pass '{}' as a value, use '-- {}'", a, a), usage_of(chain)));
      }
      if (spec->flag) {
        if (eq != std::string::npos) {
          return fail(error_report(
              fmt::format("unexpected value '{}' for '{}' found; no more were expected", a.substr(eq + 1), name),
              "", usage_of(chain)));
        }
        if (m->flags[spec->id] && !spec->repeatable) {
          return fail(error_report(fmt::format("the argument '{}' cannot be used multiple times", name), "",
                                   usage_of(chain)));
        }
        m->flags[spec->id] = true;
        continue;
      }
      std::string value;
      if (eq != std::string::npos) {
        value = a.substr(eq + 1);
      } else if (i + 1 < args.size() && !(args[i + 1].size() > 1 && args[i + 1][0] == '-')) {
        value = args[++i];
      } else {
        return fail(error_report(
            fmt::format("a value is required for '{}' but none was supplied", option_label(*spec)), "", ""));
      }
      if (auto err = store(*spec, *m, std::move(value))) return std::move(*err);
      continue;
    }
    // Short options other than -h and -V do not exist. A lone "-" passes on as an ordinary word.
    if (!only_positional && a.size() > 1 && a[0] == '-') {
      return fail(error_report(fmt::format("unexpected argument '{}' found", a),
                               fmt::format("to pass '{}' as a value, use '-- {}'", a, a), usage_of(chain)));
    }
    const CommandSpec& cmd = *chain.back();
    if (!cmd.subcommands.empty() && !only_positional) {
      if (a == "help") {
        std::vector<const CommandSpec*> target = chain;
        // All remaining arguments are taken as a path of command names, so "help a b" shows the
        // page of b below a; an option here is an unrecognized subcommand.
        for (size_t j = i + 1; j < args.size(); ++j) {
          const CommandSpec* s = find_sub(*target.back(), args[j]);
          if (s == nullptr) {
            return fail(error_report(fmt::format("unrecognized subcommand '{}'", args[j]), "",
                                     usage_of(target)));
          }
          target.push_back(s);
        }
        return show_help(target, true, false);
      }
      const CommandSpec* sub = find_sub(cmd, a);
      if (sub == nullptr) {
        return fail(error_report(fmt::format("unrecognized subcommand '{}'", a), similar_subcommand_tip(cmd, a),
                                 usage_of(chain)));
      }
      level.matches->sub = std::make_unique<Matches>();
      level.matches->sub->command = sub->name;
      // Taken before levels grows, since push_back may move the elements and leave the reference
      // level dangling. The Matches has its own heap allocation, so this pointer is not affected.
      Matches* next = level.matches->sub.get();
      chain.push_back(sub);
      levels.push_back({sub, next});
      continue;
    }
    // A positional value.
    std::vector<const ArgSpec*> positionals;
    for (const ArgSpec& s : cmd.args) {
      if (s.positional) positionals.push_back(&s);
    }
    if (level.next_positional >= positionals.size()) {
      return fail(error_report(fmt::format("unexpected argument '{}' found", a), "", usage_of(chain)));
    }
    const ArgSpec& spec = *positionals[level.next_positional];
    // A repeatable positional never moves on and takes all remaining words, so one declared after
    // it could not be reached.
    if (!spec.repeatable) ++level.next_positional;
    if (auto err = store(spec, *level.matches, a)) return std::move(*err);
  }

  // Required arguments, subcommands and defaults, level by level.
  std::vector<const CommandSpec*> prefix;
  // Goes from the root downwards, so a gap in an outer command is reported before one further in,
  // and prefix makes the usage line that of the command at fault.
  for (Level& level : levels) {
    prefix.push_back(level.cmd);
    std::vector<std::string> missing;
    for (const ArgSpec& a : level.cmd->args) {
      // Defaults are not filled in yet, so a required argument counts as missing even if it has a
      // default.
      bool given = a.flag ? level.matches->flags.count(a.id) > 0 : level.matches->values.count(a.id) > 0;
      if (a.required && !given) missing.push_back(a.positional ? positional_label(a) : option_label(a));
    }
    if (!missing.empty()) {
      std::string msg = "the following required arguments were not provided:";
      for (const std::string& m : missing) msg += "\n  " + m;
      return fail(error_report(msg, "", usage_of(prefix)));
    }
    if (!level.matches->sub && level.cmd->subcommand_required) {
      // Nothing at all after the command's name brings up its help page. Any argument there, even
      // just an option, leads to the specific error below instead.
      if (level.given == 0 && level.cmd->help_when_empty) return show_help(prefix, false, true);
      std::string names;
      for (const CommandSpec& s : level.cmd->subcommands) names += s.name + ", ";
      names += "help";
      return fail(error_report(fmt::format("'{}' requires a subcommand but one was not provided\n  [subcommands: {}]",
                                           command_path(prefix), names),
                               "", usage_of(prefix)));
    }
  }
  // Defaults are filled last, so that "given twice" checks see only real values.
  for (size_t k = 0; k < levels.size(); ++k) {
    for (const ArgSpec& a : levels[k].cmd->args) {
      Matches& m = a.global ? root_matches : *levels[k].matches;
      if (a.flag) {
        // try_emplace leaves a flag that was set alone and gives the others an explicit false
        // entry.
        m.flags.try_emplace(a.id, false);
      } else if (a.default_value && m.values.count(a.id) == 0) {
        m.values[a.id].push_back(*a.default_value);
      }
    }
  }
  out.kind = ParseOutcome::Kind::Matched;
  out.status = 0;
  out.to_stderr = false;
  return out;
}

}  // namespace gw::cli
