/*
 * Writes findings as ordered JSON and reads them back strictly. Each kind's layout is stated once,
 * in a fields_of overload that pairs JSON names with member pointers; the writer walks that tuple
 * to emit members, and the reader walks it to name, count and fill them, so both directions agree.
 * Reading goes from the text to a node tree, then to the severity, then to the tag, whose position
 * in kViolationTags picks the reader for the variant alternative of the same index. A failure at
 * any step comes back as an error, without a partly filled finding.
 */
#include "gw/spec/violation_json.h"

#include <cmath>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "gw/core/json.h"
#include "gw/core/json_node.h"

namespace gw::spec {

namespace {

using Json = nlohmann::ordered_json;

// Ties a JSON name to the struct member that holds its value. Member exposes the value's type, so
// that required_fields can tell optional fields from required ones at compile time.
template <typename T, typename M>
struct Field {
  using Member = M;
  std::string_view name;
  M T::*member;
};
template <typename T, typename M>
constexpr Field<T, M> field(std::string_view name, M T::*member) {
  return {name, member};
}

// The fields of every kind, in declaration order.
constexpr auto fields_of(const LayerBreach*) {
  // The pointer argument only selects the overload and is never dereferenced, which is why callers
  // may pass null. The order matters beyond looks: the array form is read by position, so swapping
  // two fields changes what stored arrays mean.
  return std::tuple{field("from", &LayerBreach::from), field("to", &LayerBreach::to),
                    field("from_layer", &LayerBreach::from_layer), field("to_layer", &LayerBreach::to_layer)};
}
constexpr auto fields_of(const Forbidden*) {
  return std::tuple{field("from", &Forbidden::from), field("to", &Forbidden::to), field("reason", &Forbidden::reason)};
}
constexpr auto fields_of(const ModuleBoundary*) {
  // The JSON name is "public"; the member has a trailing underscore because the bare word is a C++
  // keyword.
  return std::tuple{field("from", &ModuleBoundary::from), field("to", &ModuleBoundary::to),
                    field("module", &ModuleBoundary::module), field("public", &ModuleBoundary::public_)};
}
constexpr auto fields_of(const Cycle*) {
  return std::tuple{field("scope", &Cycle::scope), field("members", &Cycle::members)};
}
constexpr auto fields_of(const FanInExceeded*) {
  return std::tuple{field("target", &FanInExceeded::target), field("actual", &FanInExceeded::actual),
                    field("limit", &FanInExceeded::limit), field("reason", &FanInExceeded::reason)};
}
constexpr auto fields_of(const FileCountExceeded*) {
  return std::tuple{field("scope", &FileCountExceeded::scope), field("actual", &FileCountExceeded::actual),
                    field("limit", &FileCountExceeded::limit), field("reason", &FileCountExceeded::reason)};
}
constexpr auto fields_of(const MissingRequired*) {
  return std::tuple{field("path", &MissingRequired::path), field("reason", &MissingRequired::reason)};
}
constexpr auto fields_of(const Unspecified*) { return std::tuple{field("files", &Unspecified::files)}; }
constexpr auto fields_of(const DecisionsDisagree*) {
  return std::tuple{field("proposition", &DecisionsDisagree::proposition), field("claims", &DecisionsDisagree::claims)};
}
constexpr auto fields_of(const SupportWithdrawn*) {
  return std::tuple{field("files", &SupportWithdrawn::files), field("decisions", &SupportWithdrawn::decisions)};
}
constexpr auto fields_of(const LowCoverage*) {
  return std::tuple{field("ratio", &LowCoverage::ratio), field("min", &LowCoverage::min)};
}
constexpr auto fields_of(const SpecChanged*) {
  // The optional field has to stay last, because the reader is told only how many leading fields
  // are required.
  return std::tuple{field("approved_at", &SpecChanged::approved_at),
                    field("unapproved_revision", &SpecChanged::unapproved_revision)};
}
constexpr auto fields_of(const NewDependency*) {
  return std::tuple{field("name", &NewDependency::name), field("manifest", &NewDependency::manifest),
                    field("kind", &NewDependency::kind)};
}
constexpr auto fields_of(const Unreachable*) { return std::tuple{field("path", &Unreachable::path)}; }
constexpr auto fields_of(const SilentChange*) {
  return std::tuple{field("path", &SilentChange::path), field("symbols", &SilentChange::symbols),
                    field("base", &SilentChange::base), field("impact", &SilentChange::impact)};
}
constexpr auto fields_of(const CrossSlice*) {
  return std::tuple{field("from", &CrossSlice::from), field("to", &CrossSlice::to),
                    field("from_slice", &CrossSlice::from_slice), field("to_slice", &CrossSlice::to_slice)};
}
constexpr auto fields_of(const Misplaced*) {
  return std::tuple{field("path", &Misplaced::path), field("slice", &Misplaced::slice),
                    field("allowed", &Misplaced::allowed)};
}

Json value_json(const std::string& s) { return s; }
Json value_json(uint32_t n) { return n; }
// JSON has no NaN or infinity, so such a ratio is written as null.
Json value_json(double x) { return std::isfinite(x) ? Json(x) : Json(nullptr); }
Json value_json(const std::vector<std::string>& list) { return Json(list); }

// A field that may be absent: written only when it holds a value, so that
// findings without it keep the form they always had, and read as absent when
// it is missing or null. Such fields come last in a kind.
template <typename M>
constexpr bool kOptionalField = false;
template <typename M>
constexpr bool kOptionalField<std::optional<M>> = true;

template <typename M>
void put_field(Json& kind, std::string_view name, const M& value) {
  // The ordered JSON type keeps members in insertion order, so the order of these calls is the
  // order in the text.
  kind[std::string(name)] = value_json(value);
}
// Being more specialised, this overload wins for optional members; an empty one leaves no trace in
// the output, not even a null.
template <typename M>
void put_field(Json& kind, std::string_view name, const std::optional<M>& value) {
  if (value) kind[std::string(name)] = value_json(*value);
}

template <typename M>
bool read_field(const core::JsonNode* node, M& out) {
  // A null node pointer means the field was absent, which for a required field is a failure.
  return node != nullptr && core::read_json_value(*node, out);
}
template <typename M>
bool read_field(const core::JsonNode* node, std::optional<M>& out) {
  // Clearing first makes absent and null both end as no value. Any other node must still convert:
  // a wrong type is refused, not treated as absent.
  out.reset();
  if (node == nullptr || node->type == core::JsonNode::Type::Null) return true;
  M value{};
  if (!core::read_json_value(*node, value)) return false;
  out = std::move(value);
  return true;
}

// The names of a kind's fields in declaration order.
template <typename K>
constexpr auto field_names() {
  // Expands the tuple into an array of names; Unreachable gives {"path"}, and SpecChanged gives
  // {"approved_at", "unapproved_revision"}.
  return std::apply([](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.name...}; },
                    fields_of(static_cast<const K*>(nullptr)));
}

// How many of a kind's fields are required: all but its optional last ones.
template <typename K>
constexpr size_t required_fields() {
  return std::apply(
      [](const auto&... f) {
        // Adds 1 for each field that is not optional: SpecChanged has two fields, one of them
        // optional, so 0 + 1 + 0 = 1. The element type is const-qualified and a reference, hence
        // the stripping before Member is looked up.
        return (size_t{0} + ... + (kOptionalField<typename std::remove_cvref_t<decltype(f)>::Member> ? 0 : 1));
      },
      fields_of(static_cast<const K*>(nullptr)));
}

// Reads kind I from its field values (object members by name, or the values
// after the tag); every field is required but the optional ones at the end.
template <size_t I>
core::Result<ViolationKind> read_kind_as(const core::JsonNode& kind, std::span<const core::JsonNode> after_tag,
                                         bool array_form) {
  using K = std::variant_alternative_t<I, ViolationKind>;
  static constexpr auto names = field_names<K>();
  static constexpr size_t required = required_fields<K>();
  // Both forms end as a list of values in the order of names, so the code below need not know
  // which it was. For ["unreachable", "a.cc"] the items after the tag are just ["a.cc"].
  auto values = array_form ? core::json_record_items(after_tag, names, required)
                           : core::json_record(kind, names, required);
  if (!values) {
    return std::unexpected(
        core::CoreError::parse(fmt::format("{} in a {} finding", values.error().detail, kViolationTags[I])));
  }
  K out;
  std::string fault;
  size_t i = 0;
  std::apply(
      [&](const auto&... f) {
        // Runs once per field, left to right, as the comma fold guarantees. The index advances
        // even after a fault, keeping values and fields in step, and the test for an earlier fault
        // makes the first one the one reported.
        auto one = [&](const auto& fd) {
          if (fault.empty() && !read_field((*values)[i], out.*(fd.member))) {
            fault = fmt::format("invalid value of field `{}`", fd.name);
          }
          ++i;
        };
        (one(f), ...);
      },
      fields_of(&out));
  if (!fault.empty()) {
    return std::unexpected(core::CoreError::parse(fmt::format("{} in a {} finding", fault, kViolationTags[I])));
  }
  // Building by index ties the result to the tag that chose this reader, with no conversion from K
  // to pick an alternative.
  return ViolationKind{std::in_place_index<I>, std::move(out)};
}

using KindReader = core::Result<ViolationKind> (*)(const core::JsonNode&, std::span<const core::JsonNode>, bool);
// Instantiates one reader per index, turning a tag position known only at run time into a
// compile-time type. The table follows the variant's order, so kViolationTags must list its tags
// in that same order.
template <size_t... I>
constexpr std::array<KindReader, sizeof...(I)> kind_readers(std::index_sequence<I...>) {
  return {read_kind_as<I>...};
}
constexpr auto kKindReaders = kind_readers(std::make_index_sequence<kViolationKindCount>{});

}  // namespace

Json violation_to_json(const Violation& violation) {
  Json kind = Json::object();
  // The tag goes in before the fields so that it comes first in the text.
  kind["type"] = std::string(violation_tag(violation));
  std::visit(
      [&](const auto& k) {
        // Unpacks the kind's field tuple and writes each member through its pointer; the overloads
        // of put_field decide whether an optional one appears.
        std::apply([&](const auto&... f) { (put_field(kind, f.name, k.*(f.member)), ...); }, fields_of(&k));
      },
      violation.kind);
  Json out = Json::object();
  out["severity"] = std::string(severity_text(violation.severity));
  out["kind"] = std::move(kind);
  return out;
}

std::string violation_json_text(const Violation& violation) { return core::json_compact(violation_to_json(violation)); }

// Finds the tag in either form, then hands the whole value to that kind's reader. The tag and the
// items after it are borrowed from value, not copied.
core::Result<ViolationKind> read_violation_kind(const core::JsonNode& value) {
  auto bad = [](std::string what) { return std::unexpected(core::CoreError::parse(std::move(what))); };
  const core::JsonNode* tag = nullptr;
  std::span<const core::JsonNode> after_tag;
  const bool array_form = value.type == core::JsonNode::Type::Array;
  if (array_form) {
    // Checked before front(), which is undefined on an empty array.
    if (value.items.empty()) return bad("a finding's kind is an empty array");
    tag = &value.items.front();
    after_tag = std::span<const core::JsonNode>(value.items).subspan(1);
  } else if (value.type == core::JsonNode::Type::Object) {
    // The tag may stand anywhere among the members, but only once.
    for (const auto& [name, node] : value.members) {
      if (name != "type") continue;
      // The scan goes on after the first match, since stopping there would let a second "type"
      // through unnoticed.
      if (tag != nullptr) return bad("duplicate field `type`");
      tag = &node;
    }
    if (tag == nullptr) return bad("missing field `type`");
  } else {
    return bad("a finding's kind is neither an object nor an array");
  }
  if (tag->type != core::JsonNode::Type::String) return bad("a finding's type is not a string");
  for (size_t i = 0; i < kViolationKindCount; ++i) {
    // The position i serves as both tag number and variant index: "forbidden" is found at 1, and
    // reader 1 builds a Forbidden.
    if (kViolationTags[i] == tag->text) return kKindReaders[i](value, after_tag, array_form);
  }
  return bad(fmt::format("unknown finding type `{}`", tag->text));
}

// The severity is settled before the kind is looked at, so when both are bad the error names the
// severity.
core::Result<Violation> read_violation_json(std::string_view text) {
  auto value = core::parse_json_node(text);
  if (!value) return std::unexpected(std::move(value.error()));
  static constexpr std::string_view names[] = {"severity", "kind"};
  // Both names are required, and the results follow their order: index 0 is the severity, index 1
  // the kind.
  auto fields = core::json_record(*value, names, 2);
  if (!fields) return std::unexpected(std::move(fields.error()));
  // The severity is its name, or an object whose one member is the name with null.
  const core::JsonNode* sev = (*fields)[0];
  std::string severity;
  if (sev->type == core::JsonNode::Type::String) {
    severity = sev->text;
  } else if (sev->type == core::JsonNode::Type::Object && sev->members.size() == 1 &&
             sev->members[0].second.type == core::JsonNode::Type::Null) {
    // In the object form the name is the member's key: {"Warning": null} reads as "Warning". A
    // second member or a value other than null is refused.
    severity = sev->members[0].first;
  } else {
    return std::unexpected(core::CoreError::parse("a finding's severity is not a name"));
  }
  auto level = severity_from_text(severity);
  if (!level) return std::unexpected(core::CoreError::parse(fmt::format("unknown severity `{}`", severity)));
  Violation out;
  out.severity = *level;
  auto kind = read_violation_kind(*(*fields)[1]);
  if (!kind) return std::unexpected(std::move(kind.error()));
  out.kind = std::move(*kind);
  return out;
}

}  // namespace gw::spec
