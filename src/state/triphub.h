#pragma once

// An overnight hub of a trip. The model keeps the one definition, with its stored form; the
// window state and the map include it from here.

#include "library/trip.h"
