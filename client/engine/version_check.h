// The version check over HTTP and the hand-off to the updater.
#pragma once

void RunVersionCheckStep();
