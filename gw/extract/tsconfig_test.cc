#include "gw/extract/tsconfig.h"
