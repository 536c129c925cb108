// Stand-in for the help balloon's tour: no balloon is shown, the step is kept.
#include "client/ui/balloons.h"

void ShowHelpBalloon(u32 step) {
  if (step != 100) tourStep = step;
}

void OnBalloonLeftClick() {}
