// Scan and check: the structure report and the check against the spec.
#include "gw/cli/handlers.h"
#include "gw/look/analysis.h"
#include "gw/look/scan_report.h"

namespace gw::cli {

core::Result<uint8_t> handle(const cmd::Scan& command, Output& o) {
  if (o.json) return not_available(o, "scan --json");
  look::RepoAnalysis analysis = look::analyze_with_store(command.path);
  for (const std::string& line : look::print_scan(analysis)) o.line(line);
  return 0;
}

core::Result<uint8_t> handle(const cmd::Check&, Output& o) { return not_available(o, cmd::Check::kName); }

}  // namespace gw::cli
