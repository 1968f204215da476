// How an error reads to a person: its kind in the current language, then its detail.
#pragma once

#include <string>

#include "gw/core/error.h"

namespace gw::i18n {

/// The display text of an error: the kind's catalogue text, ": ", the detail.
std::string describe_core_error(const core::CoreError& error);

}  // namespace gw::i18n
