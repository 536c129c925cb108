// The class-library stand-in: start-up, the module state, window wrappers and the
// blank HTML view.
#include <windows.h>
#include <commctrl.h>

#include <map>
#include <memory>

#include "platform/afx.h"

namespace {

AFX_MODULE_STATE moduleState = {nullptr, nullptr};

const char BLANK_VIEW_CLASS[] = "PindoBlankView";

void RegisterBlankViewClass(HINSTANCE instance) {
  WNDCLASSA wc = {};
  if (GetClassInfoA(instance, BLANK_VIEW_CLASS, &wc)) return;
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = BLANK_VIEW_CLASS;
  RegisterClassA(&wc);
}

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
  std::unique_ptr<CWnd>& w = wrappers[window];
  if (!w) {
    w.reset(new CWnd);
    w->m_hWnd = window;
  }
  return w.get();
}

CHtmlView::~CHtmlView() {
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
  m_hWnd = nullptr;
}

BOOL CHtmlView::Create(LPCSTR, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                       CCreateContext*) {
  HINSTANCE instance = moduleState.m_hCurrentInstanceHandle ? moduleState.m_hCurrentInstanceHandle
                                                            : GetModuleHandleA(nullptr);
  RegisterBlankViewClass(instance);
  m_hWnd = CreateWindowExA(0, BLANK_VIEW_CLASS, windowName, style, rect.left, rect.top, rect.right - rect.left,
                           rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                           reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), instance, nullptr);
  return m_hWnd != nullptr;
}

void CHtmlView::Navigate2(LPCSTR url, DWORD, LPCSTR targetFrame, LPCSTR headers, LPVOID postData,
                          DWORD postDataLength) {
  lastUrl = url ? url : "";
  lastFrame = targetFrame ? targetFrame : "";
  lastHeaders = headers ? headers : "";
  lastPostData.assign(postData ? static_cast<const char*>(postData) : "", postData ? postDataLength : 0);
}
