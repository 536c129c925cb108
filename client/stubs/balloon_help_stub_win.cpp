// Stand-in for the help balloon's tour: no balloon is shown, the step is kept.
#include "client/ui/balloons.h"

u32 tourStep = 0;
void ShowHelpBalloon(u32 step) {
  if (step != 100) tourStep = step;
}
