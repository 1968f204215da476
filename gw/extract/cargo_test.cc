#include "gw/extract/cargo.h"
