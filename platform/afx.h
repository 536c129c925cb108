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

struct HtmlViewHost;

// The HTML view: a child window that hosts the system's WebBrowser control. When the
// control cannot be created the view stays a plain blank window and navigation and
// the browser buttons do nothing.
class CHtmlView : public CWnd {
 public:
  CHtmlView() = default;
  // Releases the browser object and destroys the view's window.
  ~CHtmlView() override;
  CHtmlView(const CHtmlView&) = delete;
  CHtmlView& operator=(const CHtmlView&) = delete;
  virtual BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                      CCreateContext* context = nullptr);
  // Texts are in the ANSI code page; the post data goes as bytes.
  void Navigate2(LPCSTR url, DWORD flags = 0, LPCSTR targetFrame = nullptr, LPCSTR headers = nullptr,
                 LPVOID postData = nullptr, DWORD postDataLength = 0);
  void GoBack();
  void GoForward();
  void Stop();
  void Refresh();
  // A document of the view's top-level frame has finished loading.
  virtual void OnDocumentComplete(LPCSTR url) {}
  // 1 while the view hosts the browser control.
  BOOL HasBrowser() const { return m_host != nullptr; }

  // What was last asked of the view, hosted or not: the navigation, and the last of
  // GoBack, GoForward, Stop and Refresh.
  std::string lastUrl, lastFrame, lastHeaders, lastPostData;
  std::string lastCommand;

 private:
  HtmlViewHost* m_host = nullptr;
};
#endif
#include "platform/exception.h"
