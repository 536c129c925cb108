// The application state and the target of the next login.
#include "client/engine/app_state.h"

volatile u32 appState = APP_LOGIN_DIALOG;
LoginTarget loginTarget;
