// The tick thread, which sends the main window WM_TIMER every 10 ms.
#pragma once

// Installs the engine's own work into the tick.
void InstallTickWork();
// Starts the thread (held until tickReady is released); 1 when it runs.
int StartTickThread();
