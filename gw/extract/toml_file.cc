#include "gw/extract/toml_file.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "gw/core/interner.h"
#include "gw/core/toml_parse.h"

namespace gw::extract {

namespace {

// The scans of one run read the same manifests (the Cargo workspace for the
// module tables, the manifest scan for entries and dependencies): each text is
// parsed once and handed out as copies. Keyed by the whole text, so a file
// that changed between two reads is parsed again; a bounded number are kept.
class ParsedTexts {
 public:
  std::optional<toml::table> parse(std::string text) {
    {
      std::lock_guard lock(mutex_);
      if (auto it = parsed_.find(text); it != parsed_.end()) return it->second;
    }
    std::optional<toml::table> table;
    if (auto parsed = core::parse_toml(text)) table = std::move(*parsed);
    std::lock_guard lock(mutex_);
    if (parsed_.size() >= kKept) parsed_.clear();
    parsed_.insert_or_assign(std::move(text), table);
    return table;
  }

 private:
  static constexpr size_t kKept = 4096;
  std::mutex mutex_;
  std::unordered_map<std::string, std::optional<toml::table>, core::StringHash, std::equal_to<>> parsed_;
};

}  // namespace

std::optional<toml::table> read_toml_file(const std::filesystem::path& path, core::JsonRefusal* refused) {
  static ParsedTexts texts;
  auto text = core::read_project_json_text(path);
  if (!text) {
    if (refused != nullptr) *refused = text.error();
    return std::nullopt;
  }
  return texts.parse(std::move(*text));
}

}  // namespace gw::extract
