#include "gw/extract/packages.h"
