/*
 * Turns a Baseline into TOML text and back. Saving renders the whole text in memory before one
 * atomic file write; reading loads the text, parses it as a document and then picks out two keys
 * by type. Errors travel back as values, and the file's path is added to parse errors only in the
 * outermost reader.
 */
#include "gw/spec/baseline.h"

#include "gw/core/fs.h"
#include "gw/core/text_file.h"
#include "gw/core/toml_text.h"
#include "gw/spec/toml_doc.h"

namespace gw::spec {

namespace {

constexpr std::string_view kHeader =
    "# ─────────────────────────────────────────────────────────────\n"
    "# Gantrywell 基準線\n"
    "#\n"
    "# 導入した時点で既にあった課題の一覧です。\n"
    "# これらは「既知」として扱い、通知しません。\n"
    "# ここに無い違反が出たら、それは新しく壊れたものです。\n"
    "#\n"
    "# 行を削除すると、その課題は再び通知の対象に戻ります。\n"
    "# ─────────────────────────────────────────────────────────────\n"
    "\n";

}  // namespace

std::string write_baseline(const Baseline& baseline) {
  std::string out(kHeader);
  // The time is written as a quoted string because the parser takes only strings here; a bare TOML
  // date-time would be refused on reading.
  out += "recorded_at = " + core::toml_quote(baseline.recorded_at) + "\n\naccepted = [\n";
  for (const std::string& fingerprint : baseline.accepted) {
    // Full escaping: a fingerprint holding a backslash must read back whole.
    out += "  " + core::toml_quote(fingerprint) + ",\n";
  }
  out += "]\n";
  return out;
}

core::Result<Baseline> parse_baseline_text(std::string text) {
  auto doc = read_document(std::move(text));
  if (!doc) return std::unexpected(core::CoreError::spec(std::move(doc.error())));
  Baseline baseline;
  // Quotes from doc->text, since the text parameter has been moved from by now; doc must outlive
  // each call.
  auto fail = [&](const Problem& p) {
    return std::unexpected(core::CoreError::spec(located_report(doc->text, p)));
  };
  // Keys in ascending byte order, as every reader of ours refuses them.
  if (const toml::node* accepted = doc->root.get("accepted")) {
    auto list = read_string_list(*accepted);
    if (!list) return fail(list.error());
    baseline.accepted = std::move(*list);
  }
  if (const toml::node* recorded_at = doc->root.get("recorded_at")) {
    auto at = read_string(*recorded_at);
    if (!at) return fail(at.error());
    baseline.recorded_at = std::move(*at);
  }
  return baseline;
}

core::Result<Baseline> read_baseline(const std::filesystem::path& path) {
  auto text = core::read_project_text(path);
  if (!text) return std::unexpected(std::move(text.error()));
  auto baseline = parse_baseline_text(std::move(*text));
  // The parser sees only text, so the path is attached here.
  if (!baseline) return std::unexpected(std::move(baseline.error()).at_file(path));
  return baseline;
}

core::Result<void> save_baseline(const std::filesystem::path& path, const Baseline& baseline) {
  return core::write_file_atomic(path, write_baseline(baseline));
}

}  // namespace gw::spec
