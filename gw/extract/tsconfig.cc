#include "gw/extract/tsconfig.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "gw/extract/folders.h"
#include "gw/extract/resolve.h"

namespace gw::extract {

namespace fs = std::filesystem;

std::string strip_json_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (in_string) {
      out += c;
      if (c == '\\' && i + 1 < text.size()) {
        out += text[i + 1];
        i += 2;
        continue;
      }
      if (c == '"') in_string = false;
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = true;
      out += c;
      ++i;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      size_t nl = text.find('\n', i + 2);
      i = nl == std::string_view::npos ? text.size() : nl;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 2;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

std::string strip_trailing_commas(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ',') {
      size_t j = i + 1;
      while (j < text.size() && blank(text[j])) ++j;
      if (j < text.size() && (text[j] == '}' || text[j] == ']')) continue;
    }
    out += text[i];
  }
  return out;
}

namespace {

// The path of the base file that "extends" names, relative to the folder of
// `file`; "json" is added when its last name has no extension.
fs::path base_file_path(const fs::path& root, const fs::path& file, std::string extends) {
  while (extends.size() > 1 && extends.ends_with('/')) extends.pop_back();
  fs::path folder = file.has_parent_path() ? file.parent_path() : root;
  fs::path base = folder / extends;
  std::string name = base.filename().native();
  if (name.find('.', 1) == std::string::npos) base += ".json";
  return base;
}

constexpr std::string_view kConfigDir = "${configDir}";

// An option naming a folder, anchored at the folder of the file that sets it.
// "${configDir}" stands for the folder of the file the chain started from,
// unknown in a base file: such a text is kept as written until then.
void read_folder_option(const nlohmann::json& options, const char* key, const std::string& folder,
                        std::optional<std::string>& out) {
  auto value = options.find(key);
  if (value == options.end() || !value->is_string()) return;
  const std::string& text = value->get_ref<const std::string&>();
  if (text.starts_with(kConfigDir)) {
    out = text;
    return;
  }
  bool climbed = false;
  std::string joined = normalize_path(join_path(folder, text), &climbed);
  out = climbed ? std::nullopt : std::optional<std::string>(std::move(joined));
}

// At the file the chain started from, a folder option left as written by
// read_folder_option is anchored at that file's folder.
TsConfig at_config_dir(TsConfig config, const std::string& folder, uint8_t depth) {
  if (depth != 0) return config;
  for (std::optional<std::string>* option : {&config.out_dir, &config.root_dir}) {
    if (!*option || !(*option)->starts_with(kConfigDir)) continue;
    bool climbed = false;
    std::string joined = normalize_path(join_path(folder, "./" + option->value().substr(kConfigDir.size())), &climbed);
    *option = climbed ? std::nullopt : std::optional<std::string>(std::move(joined));
  }
  return config;
}

}  // namespace

TsConfig load_tsconfig(const fs::path& root, const fs::path& file, uint8_t depth,
                       std::vector<core::PassedOverFile>* passed_over) {
  auto text = core::read_project_json_text(file);
  if (!text) {
    note_passed_over(root, file, text.error(), passed_over);
    return {};
  }
  // Comments are taken out before the nesting is counted: a bracket in one is none.
  auto parsed = core::parse_project_json(strip_trailing_commas(strip_json_comments(*text)));
  if (!parsed) {
    note_passed_over(root, file, parsed.error(), passed_over);
    return {};
  }
  const nlohmann::json& doc = *parsed;
  if (!doc.is_object()) return {};

  TsConfig config;
  if (depth <= 1) {
    auto ext = doc.find("extends");
    if (ext != doc.end() && ext->is_string()) {
      const std::string& target = ext->get_ref<const std::string&>();
      if (!target.empty() && target.front() == '.') {
        fs::path base = base_file_path(root, file, target);
        // A base file outside the repository is never read.
        if (stays_inside(root, base)) {
          config = load_tsconfig(root, base, static_cast<uint8_t>(depth + 1), passed_over);
        }
      }
    }
  }

  std::string folder;
  if (file.has_parent_path()) folder = normalize_path(relative_text(root, file.parent_path()).value_or(""));

  auto options = doc.find("compilerOptions");
  if (options == doc.end() || !options->is_object()) return at_config_dir(std::move(config), folder, depth);
  read_folder_option(*options, "outDir", folder, config.out_dir);
  read_folder_option(*options, "rootDir", folder, config.root_dir);
  auto base_url = options->find("baseUrl");
  if (base_url != options->end() && base_url->is_string()) {
    config.base_url = normalize_path(join_path(folder, base_url->get_ref<const std::string&>()));
  }
  auto paths = options->find("paths");
  if (paths != options->end() && paths->is_object()) {
    config.paths.clear();
    // The object keeps its keys in ascending byte order.
    for (const auto& [pattern, value] : paths->items()) {
      if (!value.is_array()) continue;
      PathAlias alias{pattern, {}};
      for (const nlohmann::json& t : value) {
        if (t.is_string()) alias.targets.push_back(t.get<std::string>());
      }
      if (!alias.targets.empty()) config.paths.push_back(std::move(alias));
    }
    if (!config.base_url) config.base_url = folder;
  }
  return at_config_dir(std::move(config), folder, depth);
}

TsConfig load_project_tsconfig(const fs::path& root, std::vector<core::PassedOverFile>* passed_over) {
  return load_folder_tsconfig(root, root, passed_over);
}

TsConfig load_folder_tsconfig(const fs::path& root, const fs::path& folder,
                              std::vector<core::PassedOverFile>* passed_over) {
  for (const char* name : {"tsconfig.json", "jsconfig.json"}) {
    fs::path file = folder / name;
    // Existence alone decides: a broken tsconfig.json does not fall back to jsconfig.json.
    struct stat st{};
    if (::stat(file.c_str(), &st) == 0) return load_tsconfig(root, file, 0, passed_over);
  }
  return {};
}

}  // namespace gw::extract
