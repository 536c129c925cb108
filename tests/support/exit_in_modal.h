// Stand-ins for a modal call (a box, a question, a folder picker) while which the
// tick runs on and reaches the exit, as when the central link is lost or the tray's
// quit is chosen while a command waits for the user.
#pragma once
#include <string>
#include <vector>

#include "client/engine/app_state.h"
#include "client/engine/message_box.h"
#include "client/engine/tick.h"

// The exit is asked for and the ticks run until the exit step has sent the main
// window its destroy message and the state is APP_EXITING.
inline void TickToTheExit() {
  TickWork savedWork = tickWork;
  u32 savedReady = tickReady;
  tickWork = {nullptr, nullptr, RunAppStateStep, nullptr};
  tickReady = 1;
  appState = APP_EXIT_REQUESTED;
  for (int i = 0; i < 20 && appState != APP_EXITING; ++i) OnTimerTick();
  tickWork = savedWork;
  tickReady = savedReady;
}

// While alive, every box is recorded; the first one lasts until the tick has reached
// the exit, and then it is answered with `answer`.
class ExitDuringFirstBox {
 public:
  explicit ExitDuringFirstBox(int answer = ANSWER_OK) : answer_(answer) {
    current() = this;
    saved_ = messageBoxHook;
    messageBoxHook = Record;
  }
  ~ExitDuringFirstBox() {
    messageBoxHook = saved_;
    current() = nullptr;
  }
  std::vector<std::string> texts;

 private:
  static ExitDuringFirstBox*& current() {
    static ExitDuringFirstBox* c = nullptr;
    return c;
  }
  static int Record(void*, const char*, const char* text, unsigned) {
    ExitDuringFirstBox* self = current();
    self->texts.push_back(text ? text : "");
    if (self->texts.size() == 1) TickToTheExit();
    return self->answer_;
  }
  int answer_;
  MessageBoxHook saved_;
};
