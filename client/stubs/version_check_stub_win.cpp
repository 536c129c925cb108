// Stand-in for the version check: the client waits in this state.
#include "client/engine/version_check.h"

void RunVersionCheckStep() {}
