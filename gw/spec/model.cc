/*
 * Maps the fixed texts of rule kinds and origins to enum values by array position, and picks the
 * texts shown for rules and revisions.
 */
#include "gw/spec/model.h"

#include "gw/i18n/catalog.h"

namespace gw::spec {

std::optional<RuleKind> rule_kind_from_text(std::string_view text) {
  for (size_t i = 0; i < kRuleKindCount; ++i) {
    if (kRuleKindTexts[i] == text) return static_cast<RuleKind>(i);
  }
  return std::nullopt;
}

const std::string& rule_reason(const Rule& rule) {
  // Compiles only while each alternative has a `reason`; the reference lives as long as the rule.
  return std::visit([](const auto& r) -> const std::string& { return r.reason; }, rule);
}

std::string_view origin_text(Origin origin) { return kOriginTexts[origin == Origin::Ai ? 1 : 0]; }

std::optional<Origin> origin_from_text(std::string_view text) {
  for (size_t i = 0; i < kOriginTexts.size(); ++i) {
    if (kOriginTexts[i] == text) return static_cast<Origin>(i);
  }
  return std::nullopt;
}

namespace {

// A revision's own text wins; when empty, version 0 gets the catalogue text and later versions
// stay empty.
std::string shown_or_origin(const Revision& revision, const std::string& own, std::string_view key) {
  if (!own.empty()) return own;
  if (revision.version != 0) return {};
  return std::string(i18n::lookup_message(key));
}

}  // namespace

std::string revision_title(const Revision& revision) {
  return shown_or_origin(revision, revision.title, "rev.origin-title");
}

std::string revision_why(const Revision& revision) {
  return shown_or_origin(revision, revision.why, "rev.origin-why");
}

}  // namespace gw::spec
