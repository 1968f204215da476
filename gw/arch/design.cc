#include "gw/arch/design.h"

namespace gw::arch {

bool Part::operator==(const Part&) const = default;
bool Design::operator==(const Design&) const = default;

}  // namespace gw::arch
