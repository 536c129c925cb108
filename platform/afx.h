// Our stand-in for the few pieces of the class library the programs use:
// the start-up call, the module state, a thin window wrapper, the HTML view and
// the exception base. Written for this project.
#pragma once
#ifdef _WIN32
#include <windows.h>

#include <string>

// Prepares the library's state for the program; 1 when it may go on.
BOOL AfxWinInit(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);

// The module's instance and the module its resources come from.
struct AFX_MODULE_STATE {
  HINSTANCE m_hCurrentInstanceHandle;
  HINSTANCE m_hCurrentResourceHandle;
};
AFX_MODULE_STATE* AfxGetModuleState();

struct CCreateContext;

// A window wrapper. FromHandle gives a wrapper that lives as long as the process
// and never destroys the window it names.
class CWnd {
 public:
  CWnd() = default;
  virtual ~CWnd() = default;
  static CWnd* FromHandle(HWND window);
  HWND GetSafeHwnd() const { return m_hWnd; }
  BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE) {
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
  }

  HWND m_hWnd = nullptr;
};

// The HTML view. This system has no HTML engine to host: the view is a plain blank
// child window, navigation shows nothing and only records what was asked.
class CHtmlView : public CWnd {
 public:
  CHtmlView() = default;
  // Destroys the view's window.
  ~CHtmlView() override;
  virtual BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                      CCreateContext* context = nullptr);
  void Navigate2(LPCSTR url, DWORD flags = 0, LPCSTR targetFrame = nullptr, LPCSTR headers = nullptr,
                 LPVOID postData = nullptr, DWORD postDataLength = 0);
  void GoBack() { lastCommand = "GoBack"; }
  void GoForward() { lastCommand = "GoForward"; }
  void Stop() { lastCommand = "Stop"; }
  void Refresh() { lastCommand = "Refresh"; }
  virtual void OnDocumentComplete(LPCSTR url) {}

  // The last navigation asked for.
  std::string lastUrl, lastFrame, lastHeaders, lastPostData;
  // The last of GoBack, GoForward, Stop and Refresh asked for.
  std::string lastCommand;
};
#endif
#include "platform/exception.h"
