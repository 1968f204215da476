#include "gw/cli/output.h"

#include <ostream>

#include <fmt/format.h>

#include "gw/core/envelope.h"

namespace gw::cli {

void Output::line(std::string_view text) { out << text << '\n'; }

void Output::blank() { out << '\n'; }

void Output::text(std::string_view text) { out << text; }

void Output::refusal(std::string_view text) { err << text << '\n' << std::flush; }

uint8_t print_envelope(Output& o, const core::Envelope& envelope, EnvelopeRule rule) {
  o.line(core::envelope_json_pretty(envelope));
  if (rule == EnvelopeRule::Ci && (!envelope.ok || envelope.blocking > 0)) return 1;
  return 0;
}

core::Result<uint8_t> not_available(Output& o, std::string_view command_name) {
  o.refusal(fmt::format("gantrywell {}: this command is not available in this build", command_name));
  return 2;
}

}  // namespace gw::cli
