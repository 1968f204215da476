// Guarding decision documents: the text a write leaves, and refusals of acceptance by an agent.
#include "gw/engine/gate/decision_gate.h"

#include <algorithm>
#include <span>

#include "gw/engine/gate/data_records.h"
#include "gw/i18n/catalog.h"
#include "gw/spec/decisions.h"

namespace gw::engine {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDecisionsFolder = ".gantrywell/decisions/";

// Whether `after` holds a `covers` entry that `before` does not.
bool gains_entry(std::span<const std::string> before, std::span<const std::string> after) {
  return std::any_of(after.begin(), after.end(), [&](const std::string& entry) {
    return std::find(before.begin(), before.end(), entry) == before.end();
  });
}

std::string refusal(std::string_view key, std::string_view rel) {
  return i18n::message(key, {{"path", std::string(rel)}});
}

}  // namespace

std::optional<std::string> decision_refusal(std::string_view rel, const std::optional<std::string>& current,
                                            const std::string& after) {
  std::string file(rel.substr(rel.rfind('/') + 1));
  auto accepted = [&](const std::string& text) -> std::optional<spec::DecisionDoc> {
    auto doc = spec::parse_decision(file, text);
    if (!doc || !doc->live) return std::nullopt;
    return std::move(*doc);
  };
  std::optional<spec::DecisionDoc> now = accepted(after);
  if (!now) return std::nullopt;
  std::optional<spec::DecisionDoc> before = current ? accepted(*current) : std::nullopt;
  if (!before) return refusal("gate.person-accepts", rel);
  if (gains_entry(before->covers, now->covers)) return refusal("gate.person-widens", rel);
  return std::nullopt;
}

std::optional<RecordWrite> decision_document(const fs::path& root, const fs::path& place) {
  return record_written(root, "decisions", place, spec::is_decision_file_name);
}

std::optional<std::string> decision_write_refusal(std::string_view rel, WriteText& text) {
  if (!rel.starts_with(kDecisionsFolder) || (text.tool() != "Write" && !text.is_edit())) return std::nullopt;
  const FileNow& now = text.now();
  if (now.too_large) return too_large_refusal(rel);
  const auto& after = text.after();
  if (!after) {
    switch (after.error()) {
      case Unformed::TooLarge:
        return too_large_refusal(rel);
      case Unformed::NotApplied:
        // The tool fails it, unless it matches more loosely than the editor
        // does: what it would leave is never guessed from its new strings.
        if (!spec::is_decision_file_name(rel.substr(rel.rfind('/') + 1))) return std::nullopt;
        return refusal("gate.edit-not-applied", rel);
      case Unformed::NoContent:
      case Unformed::NotTold:
        return std::nullopt;  // the call writes nothing
    }
  }
  std::optional<std::string> current;
  if (now.text) current = editor_text(*now.text);
  return decision_refusal(rel, current, *after);
}

}  // namespace gw::engine
