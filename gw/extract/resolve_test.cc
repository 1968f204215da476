#include "gw/extract/resolve.h"
