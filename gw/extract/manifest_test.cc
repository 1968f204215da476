#include "gw/extract/manifest.h"
