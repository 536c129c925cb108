// Start-up of the class-library stand-in: nothing to prepare beyond the common controls.
#include <windows.h>
#include <commctrl.h>

#include "platform/afx.h"

BOOL AfxWinInit(HINSTANCE, HINSTANCE, LPSTR, int) {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  return TRUE;
}
