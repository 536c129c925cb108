// The class-library stand-in: start-up, the module state and window wrappers.
#include <windows.h>
#include <commctrl.h>

#include <map>
#include <memory>

#include "platform/afx.h"

namespace {

// One module state serves the whole process: AfxWinInit fills it and AfxGetModuleState returns its
// address, so both handles are null until start-up has run.
AFX_MODULE_STATE moduleState = {nullptr, nullptr};

}  // namespace

BOOL AfxWinInit(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  moduleState.m_hCurrentInstanceHandle = instance;
  moduleState.m_hCurrentResourceHandle = instance;
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  return TRUE;
}

AFX_MODULE_STATE* AfxGetModuleState() { return &moduleState; }

CWnd* CWnd::FromHandle(HWND window) {
  if (!window) return nullptr;
  static std::map<HWND, std::unique_ptr<CWnd>> wrappers;
  // A reference into the map, so the wrapper made below stays there and later calls return the
  // same pointer.
  std::unique_ptr<CWnd>& w = wrappers[window];
  if (!w) {
    w.reset(new CWnd);
    w->m_hWnd = window;
  }
  return w.get();
}
