#pragma once

// A platform stand-in that reaches up into the library: the layer check must refuse it.
#include "library/store.h"
