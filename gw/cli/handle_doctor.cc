// Doctor: whether the program is really at work here.
#include <algorithm>

#include "gw/cli/handlers.h"
#include "gw/cli/setup_reports.h"
#include "gw/core/json.h"
#include "gw/core/paths.h"
#include "gw/engine/wiring/doctor.h"
#include "gw/i18n/catalog.h"

namespace gw::cli {

namespace {

using i18n::lookup_message;

// The switch has no default, so a compiler that checks enum coverage can point out a verdict added
// later. The return after it gives the function a result for a value outside the three cases.
std::string_view verdict_mark(engine::Verdict verdict) {
  switch (verdict) {
    case engine::Verdict::Ok: return "○";
    case engine::Verdict::Warn: return "△";
    case engine::Verdict::Bad: return "✗";
  }
  return "○";
}

}  // namespace

// Prints nothing for an empty list, not even the leading blank line, so the caller can call it
// without a check.
void doctor_sources_report(Output& o, std::span<const engine::ProjectDocument> docs) {
  if (docs.empty()) return;
  o.blank();
  o.line(lookup_message("doctor.sources-found"));
  for (const engine::ProjectDocument& d : docs) {
    // Escaping comes before padding, since it can lengthen the path; the column is worked out from
    // the text that is really shown.
    o.line("  " + align_left(core::terminal_text(d.path), 28) + "  " +
           std::string(lookup_message(engine::document_kind_label_key(d.kind))));
    if (!d.declares.empty()) o.line("      " + core::terminal_text(d.declares));
  }
  o.line("  " + std::string(lookup_message("doctor.sources-deliver")));
  // Only the first intent document is looked at, headline or not.
  auto intent = std::find_if(docs.begin(), docs.end(), [](const engine::ProjectDocument& d) {
    return d.kind == engine::DocumentKind::Intent;
  });
  // The comparison with end must come first, because a project without an intent document has
  // nothing to dereference.
  if (intent != docs.end() && !intent->headline.empty()) {
    o.blank();
    o.line("  " + std::string(lookup_message("doctor.sources-intent")));
    o.line("      " + core::terminal_text(intent->headline));
  }
}

// The status is fixed before the output form is chosen, so text and --json give the same one.
core::Result<uint8_t> handle(const cmd::Doctor& command, Output& o) {
  engine::DoctorReport report = engine::run_doctor(command.path);
  // Warnings do not count: a report with some △ and no ✗ ends with 0 and also gets the "clear"
  // line below.
  uint8_t status = report.bad > 0 ? 1 : 0;
  if (o.json) {
    o.line(core::json_pretty(engine::doctor_report_value(report)));
    return status;
  }
  o.line(lookup_message("doctor.head"));
  o.line(i18n::message("doctor.where", {{"path", core::terminal_text(report.root)}}));
  o.blank();
  for (const engine::DoctorCheck& c : report.checks) {
    o.line("  " + std::string(verdict_mark(c.verdict)) + " " + c.name);
    o.line("      " + core::terminal_lines(c.says));
    if (!c.fix.empty()) o.line("      → " + c.fix);
  }
  doctor_sources_report(o, report.docs);
  o.blank();
  if (report.bad == 0) o.line(lookup_message("doctor.clear"));
  else o.line(i18n::message("doctor.sick", {{"n", std::to_string(report.bad)}}));
  o.line(lookup_message("doctor.note"));
  return status;
}

}  // namespace gw::cli
