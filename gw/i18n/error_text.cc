/*
 * Picks a catalogue key from an error's kind, looks up its text, and appends the error's own
 * detail after a colon.
 */
#include "gw/i18n/error_text.h"

#include "gw/i18n/catalog.h"

namespace gw::i18n {

std::string describe_core_error(const core::CoreError& error) {
  // Also serves a kind that matches no case below.
  std::string_view key = "error.parse";
  switch (error.kind) {
    case core::ErrorKind::Io: key = "error.io"; break;
    case core::ErrorKind::Parse: key = "error.parse"; break;
    case core::ErrorKind::Spec: key = "error.spec"; break;
  }
  std::string text(lookup_message(key));
  text += ": ";
  text += error.detail_text();
  return text;
}

}  // namespace gw::i18n
