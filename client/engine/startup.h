// Engine start-up and shut-down.
#pragma once

int StartApplication();
int StopApplication();
int InitGlobals();
void ReleaseGlobals();
