// The application state machine's state and the target of the next login.
#pragma once
#include "client/engine/types.h"

enum AppState : u32 {
  APP_LOGIN_DIALOG = 0,
  APP_CONNECT = 1,
  APP_LOGIN_SEQUENCE = 2,
  APP_ONLINE = 3,
  APP_EXIT_REQUESTED = 4,
  APP_EXITING = 5,
  APP_VERSION_CHECK = 6,
};

const u16 CENTRAL_PORT_DEFAULT = 9900;

struct LoginTarget {
  char serverHost[16];
  char connectHost[16];
  u16 connectPort;
  char loginId[16];
  char loginPassword[16];
  u32 serverAnswered;
};

extern volatile u32 appState;
extern LoginTarget loginTarget;

// The state steps, run on the slow tick (app_state_win.cpp).
void RunLoginDialogStep();
void RunConnectStep();
void RunLoginSequenceStep();
void RunOnlineStep();
void RunOnlineFastTick();
void RunExitStep();
void RunVersionCheckStep();
void SearchProbeScheduler();

// A user command that waited in a modal call (a question, a folder picker) must
// return at once when the program began to exit meanwhile.
inline bool IsExiting() { return appState == APP_EXITING || appState == APP_EXIT_REQUESTED; }
