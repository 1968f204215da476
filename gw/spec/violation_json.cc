#include "gw/spec/violation_json.h"

#include <cmath>
#include <limits>
#include <tuple>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "gw/core/json.h"

namespace gw::spec {

namespace {

using Json = nlohmann::ordered_json;

template <typename T, typename M>
struct Field {
  std::string_view name;
  M T::*member;
};
template <typename T, typename M>
constexpr Field<T, M> field(std::string_view name, M T::*member) {
  return {name, member};
}

// The fields of every kind, in declaration order.
constexpr auto fields_of(const LayerBreach*) {
  return std::tuple{field("from", &LayerBreach::from), field("to", &LayerBreach::to),
                    field("from_layer", &LayerBreach::from_layer), field("to_layer", &LayerBreach::to_layer)};
}
constexpr auto fields_of(const Forbidden*) {
  return std::tuple{field("from", &Forbidden::from), field("to", &Forbidden::to), field("reason", &Forbidden::reason)};
}
constexpr auto fields_of(const ModuleBoundary*) {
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
constexpr auto fields_of(const SpecChanged*) { return std::tuple{field("approved_at", &SpecChanged::approved_at)}; }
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
Json value_json(double x) { return std::isfinite(x) ? Json(x) : Json(nullptr); }
Json value_json(const std::vector<std::string>& list) { return Json(list); }

bool read_value(const Json& j, std::string& out) {
  if (!j.is_string()) return false;
  out = j.get<std::string>();
  return true;
}
bool read_value(const Json& j, uint32_t& out) {
  if (!j.is_number_unsigned() && !(j.is_number_integer() && j.get<int64_t>() >= 0)) return false;
  uint64_t n = j.get<uint64_t>();
  if (n > std::numeric_limits<uint32_t>::max()) return false;
  out = static_cast<uint32_t>(n);
  return true;
}
bool read_value(const Json& j, double& out) {
  if (j.is_null()) {
    out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (!j.is_number()) return false;
  out = j.get<double>();
  return true;
}
bool read_value(const Json& j, std::vector<std::string>& out) {
  if (!j.is_array()) return false;
  out.clear();
  for (const Json& item : j) {
    if (!item.is_string()) return false;
    out.push_back(item.get<std::string>());
  }
  return true;
}

template <size_t I>
core::Result<ViolationKind> read_kind_as(const Json& kind) {
  std::variant_alternative_t<I, ViolationKind> out;
  std::string fault;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          if (!fault.empty()) return;
          auto it = kind.find(fd.name);
          if (it == kind.end()) {
            fault = fmt::format("missing field `{}`", fd.name);
          } else if (!read_value(*it, out.*(fd.member))) {
            fault = fmt::format("invalid value of field `{}`", fd.name);
          }
        };
        (one(f), ...);
      },
      fields_of(&out));
  if (!fault.empty()) {
    return std::unexpected(core::CoreError::parse(fmt::format("{} in a {} finding", fault, kViolationTags[I])));
  }
  return ViolationKind{std::in_place_index<I>, std::move(out)};
}

using KindReader = core::Result<ViolationKind> (*)(const Json&);
template <size_t... I>
constexpr std::array<KindReader, sizeof...(I)> kind_readers(std::index_sequence<I...>) {
  return {read_kind_as<I>...};
}
constexpr auto kKindReaders = kind_readers(std::make_index_sequence<kViolationKindCount>{});

}  // namespace

Json violation_to_json(const Violation& violation) {
  Json kind = Json::object();
  kind["type"] = std::string(violation_tag(violation));
  std::visit(
      [&](const auto& k) {
        std::apply([&](const auto&... f) { ((kind[std::string(f.name)] = value_json(k.*(f.member))), ...); },
                   fields_of(&k));
      },
      violation.kind);
  Json out = Json::object();
  out["severity"] = std::string(severity_text(violation.severity));
  out["kind"] = std::move(kind);
  return out;
}

std::string violation_json_text(const Violation& violation) { return core::json_compact(violation_to_json(violation)); }

core::Result<Violation> violation_from_json(const Json& value) {
  auto bad = [](std::string what) { return std::unexpected(core::CoreError::parse(std::move(what))); };
  if (!value.is_object()) return bad("a finding is not a JSON object");
  auto sev = value.find("severity");
  if (sev == value.end() || !sev->is_string()) return bad("a finding has no severity");
  Violation out;
  const std::string& s = sev->get_ref<const std::string&>();
  if (s == "Blocking") {
    out.severity = Severity::Blocking;
  } else if (s == "Warning") {
    out.severity = Severity::Warning;
  } else if (s == "Info") {
    out.severity = Severity::Info;
  } else {
    return bad(fmt::format("unknown severity `{}`", s));
  }
  auto kind = value.find("kind");
  if (kind == value.end() || !kind->is_object()) return bad("a finding has no kind");
  auto type = kind->find("type");
  if (type == kind->end() || !type->is_string()) return bad("a finding's kind has no type");
  const std::string& tag = type->get_ref<const std::string&>();
  for (size_t i = 0; i < kViolationKindCount; ++i) {
    if (kViolationTags[i] != tag) continue;
    auto read = kKindReaders[i](*kind);
    if (!read) return std::unexpected(std::move(read.error()));
    out.kind = std::move(*read);
    return out;
  }
  return bad(fmt::format("unknown finding type `{}`", tag));
}

core::Result<Violation> parse_violation_json(std::string_view text) {
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::unexpected(core::CoreError::parse("a finding is not valid JSON"));
  return violation_from_json(value);
}

}  // namespace gw::spec
