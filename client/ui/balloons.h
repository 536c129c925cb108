// The help balloon's tour, as the pages use it.
#pragma once
#include "client/engine/types.h"

// Values of the settings field `tourState`.
const u32 TOUR_SEARCH_HELP = 0;
const u32 TOUR_SETTINGS = 1;
const u32 TOUR_OFF = 1000;

// The tour step whose text the help balloon carries (0..6); not stored.
extern u32 tourStep;
// Moves the help balloon to a tour step (1..6), or to the search help (100), and shows it.
void ShowHelpBalloon(u32 step);
