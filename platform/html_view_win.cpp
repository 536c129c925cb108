// The HTML view: a child window hosting the system's WebBrowser control as an
// in-place OLE object, with a client site and an event sink of our own.
#include <windows.h>
#include <ole2.h>
#include <ocidl.h>
#include <oleauto.h>
#include <exdisp.h>
#include <exdispid.h>

#include <string>

#include "platform/afx.h"

namespace {

// Hosts the WebBrowser control in a child window and forwards navigation to it. Create makes the
// window and has HtmlViewHost::Attach build the control; the host pointer is then kept in m_host
// and in the window's user data, where ViewProc finds it on WM_SIZE. ViewSite answers the
// control's questions about its container, and BrowserEvents carries the finished top-level page
// back to OnDocumentComplete. The control may hold references to both, so teardown cuts their
// pointers to the window and the view as well as dropping the host's references. Without a control
// the view still records its requests.
const char VIEW_CLASS[] = "PindoHtmlView";

// A wide copy of an ANSI text; null for a null text.
BSTR ToBstr(const char* text) {
  if (!text) return nullptr;
  // The count includes the terminator, and SysAllocStringLen adds one of its own: "abc" gives n =
  // 4, a string of 3 characters, and room for the 4 that the second call writes.
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) return SysAllocString(L"");
  BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(n - 1));
  if (out) MultiByteToWideChar(CP_ACP, 0, text, -1, out, n);
  return out;
}

std::string FromWide(const wchar_t* text) {
  if (!text) return std::string();
  int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, &out[0], n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

// Whether two interface pointers name one object.
bool SameObject(IUnknown* a, IUnknown* b) {
  if (!a || !b) return false;
  IUnknown* ua = nullptr;
  IUnknown* ub = nullptr;
  bool same = false;
  // COM promises one fixed pointer per object only for IUnknown; other interfaces of the same
  // object may have different addresses, so both sides are asked for it before comparing.
  if (SUCCEEDED(a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua))) &&
      SUCCEEDED(b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub))))
    same = ua == ub;
  if (ua) ua->Release();
  if (ub) ub->Release();
  return same;
}

// The container side the control talks to: client site, in-place site and frame,
// all on the view's window. It answers no IDispatch, so the control takes the
// default ambient properties.
class ViewSite : public IOleClientSite, public IOleInPlaceSite, public IOleInPlaceFrame {
 public:
  explicit ViewSite(HWND window) : window_(window) {}
  // After this GetWindow fails and CanInPlaceActivate answers S_FALSE, so a control that still
  // holds a reference cannot reach a window that is going away.
  void Detach() { window_ = nullptr; }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Each base has its own vtable, so the cast picks the pointer that fits the interface asked
    // for. IUnknown goes out through IOleClientSite every time, which keeps the object's identity
    // stable, and IOleWindow, a base of both the site and the frame, has to be pinned to one of
    // them.
    if (iid == IID_IUnknown || iid == IID_IOleClientSite)
      *out = static_cast<IOleClientSite*>(this);
    else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite)
      *out = static_cast<IOleInPlaceSite*>(this);
    else if (iid == IID_IOleInPlaceUIWindow || iid == IID_IOleInPlaceFrame)
      *out = static_cast<IOleInPlaceFrame*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  STDMETHODIMP_(ULONG) Release() override {
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
  }

  // IOleClientSite
  STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetContainer(IOleContainer** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow (of the in-place site and of the frame)
  STDMETHODIMP GetWindow(HWND* out) override {
    if (!out) return E_POINTER;
    *out = window_;
    return window_ ? S_OK : E_FAIL;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite
  STDMETHODIMP CanInPlaceActivate() override { return window_ ? S_OK : S_FALSE; }
  STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnUIActivate() override { return S_OK; }
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
    if (!frame || !document || !position || !clip || !info) return E_POINTER;
    *frame = static_cast<IOleInPlaceFrame*>(this);
    // The caller releases the frame it is handed, so the pointer needs a reference of its own. The
    // document window stays null, which in OLE means that it is the same as the frame window.
    AddRef();
    *document = nullptr;
    RECT r = {0, 0, 0, 0};
    if (window_) GetClientRect(window_, &r);
    *position = r;
    *clip = r;
    info->fMDIApp = FALSE;
    info->hwndFrame = window_ ? GetAncestor(window_, GA_ROOT) : nullptr;
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
  }
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
  STDMETHODIMP DiscardUndoState() override { return S_OK; }
  STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
  STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

  // IOleInPlaceUIWindow
  STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
  STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
  STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }

  // IOleInPlaceFrame
  STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
  STDMETHODIMP RemoveMenus(HMENU) override { return S_OK; }
  STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
  STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
  STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

 private:
  virtual ~ViewSite() = default;
  LONG refs_ = 1;
  HWND window_;
};

// The browser's event sink: DocumentComplete of the top-level document reaches the
// view; every other event is taken and ignored.
class BrowserEvents : public IDispatch {
 public:
  BrowserEvents(CHtmlView* view, IUnknown* browser) : view_(view), browser_(browser) {}
  // Both pointers are held without a reference, so they must be cleared before the view or the
  // browser goes; Invoke then ignores whatever still arrives.
  void Detach() {
    view_ = nullptr;
    browser_ = nullptr;
  }

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Advise asks the sink for the event interface by its own id. It is a dispatch-only interface,
    // so the IDispatch pointer serves for it.
    if (iid != IID_IUnknown && iid != IID_IDispatch && iid != DIID_DWebBrowserEvents2) return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  STDMETHODIMP_(ULONG) Release() override {
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
  }

  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                      UINT*) override {
    if (result) VariantInit(result);
    if (id != DISPID_DOCUMENTCOMPLETE || !view_ || !params || params->cArgs < 2 || !params->rgvarg) return S_OK;
    // Arguments arrive last first: the URL, then the frame's browser object.
    VARIANT& frame = params->rgvarg[params->cArgs - 1];
    VARIANT& url = params->rgvarg[params->cArgs - 2];
    IUnknown* frameObject = nullptr;
    if (V_VT(&frame) == VT_DISPATCH)
      frameObject = V_DISPATCH(&frame);
    else if (V_VT(&frame) == VT_UNKNOWN)
      frameObject = V_UNKNOWN(&frame);
    // A page with frames raises the event for each frame too. Only the one whose object is the
    // hosted browser itself means that the whole page is done.
    if (!SameObject(frameObject, browser_)) return S_OK;
    const VARIANT* text = &url;
    // The URL may come wrapped as a reference to another VARIANT; one level is opened. A value
    // that is no string in the end leaves the address empty.
    if (V_VT(text) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(text)) text = V_VARIANTREF(text);
    std::string address;
    if (V_VT(text) == VT_BSTR)
      address = FromWide(V_BSTR(text));
    else if (V_VT(text) == (VT_BYREF | VT_BSTR) && V_BSTRREF(text))
      address = FromWide(*V_BSTRREF(text));
    AddRef();  // the view may go away inside its handler
    view_->OnDocumentComplete(address.c_str());
    Release();
    return S_OK;
  }

 private:
  virtual ~BrowserEvents() = default;
  LONG refs_ = 1;
  CHtmlView* view_;
  IUnknown* browser_;
};

}  // namespace

// The hosted control and our objects around it.
struct HtmlViewHost {
  IOleObject* object = nullptr;
  IOleInPlaceObject* inPlace = nullptr;
  IWebBrowser2* browser = nullptr;
  IConnectionPoint* events = nullptr;
  // Means something only while events is set: Build drops events when Advise fails.
  DWORD eventsCookie = 0;
  ViewSite* site = nullptr;
  BrowserEvents* sink = nullptr;

  void Resize(HWND window) {
    if (!inPlace) return;
    RECT r;
    GetClientRect(window, &r);
    inPlace->SetObjectRects(&r, &r);
  }

  // Undoes whatever part of the hosting exists, in the reverse order.
  void Release() {
    // Cut off first, so that an event raised while the control shuts down no longer reaches the
    // view.
    if (sink) sink->Detach();
    if (events) {
      events->Unadvise(eventsCookie);
      events->Release();
      events = nullptr;
    }
    if (inPlace) {
      inPlace->InPlaceDeactivate();
      inPlace->Release();
      inPlace = nullptr;
    }
    if (browser) {
      browser->Release();
      browser = nullptr;
    }
    if (object) {
      // The control is closed while it still has its site, because it may call the site as it
      // shuts down; the site loses its window only after that.
      object->Close(OLECLOSE_NOSAVE);
      object->SetClientSite(nullptr);
      object->Release();
      object = nullptr;
    }
    if (site) {
      site->Detach();
      site->Release();
      site = nullptr;
    }
    if (sink) {
      sink->Release();
      sink = nullptr;
    }
  }

  // The control in place in the window; null when any step fails.
  static HtmlViewHost* Attach(CHtmlView* view, HWND window) {
    HtmlViewHost* host = new HtmlViewHost;
    // A failure may leave some fields set and others null; Release() copes with both, so Build
    // needs no cleanup of its own except for an unconnected event source.
    if (host->Build(view, window)) return host;
    host->Release();
    delete host;
    return nullptr;
  }

 private:
  bool Build(CHtmlView* view, HWND window) {
    if (FAILED(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                reinterpret_cast<void**>(&object))) ||
        !object)
      return false;
    site = new ViewSite(window);
    // The site has to be set before activation, as the control asks it for the window and frame
    // while DoVerb runs.
    if (FAILED(object->SetClientSite(site))) return false;
    RECT r;
    GetClientRect(window, &r);
    if (FAILED(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, window, &r))) return false;
    if (FAILED(object->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser))) || !browser)
      return false;
    if (FAILED(object->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) inPlace = nullptr;
    sink = new BrowserEvents(view, browser);
    IConnectionPointContainer* points = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&points))) &&
        points) {
      if (FAILED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, &events))) events = nullptr;
      points->Release();
    }
    if (!events || FAILED(events->Advise(static_cast<IDispatch*>(sink), &eventsCookie))) {
      // Released here rather than left to Release(), which would call Unadvise with a cookie that
      // Advise never gave.
      if (events) events->Release();
      events = nullptr;
      return false;
    }
    Resize(window);
    return true;
  }
};

namespace {

LRESULT CALLBACK ViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SIZE) {
    // Zero until Create has stored the host, so a WM_SIZE sent during window creation is passed
    // over; Build fits the control to the window itself.
    HtmlViewHost* host = reinterpret_cast<HtmlViewHost*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (host) host->Resize(window);
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterViewClass(HINSTANCE instance) {
  WNDCLASSA wc = {};
  if (GetClassInfoA(instance, VIEW_CLASS, &wc)) return;
  wc.lpfnWndProc = ViewProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = VIEW_CLASS;
  RegisterClassA(&wc);
}

// A VARIANT holding a text, or nothing for a null text.
VARIANT TextArgument(const char* text) {
  VARIANT v;
  VariantInit(&v);
  // A null text leaves the VARIANT empty, which the control takes as an omitted argument.
  // Otherwise it owns the BSTR, and the caller must free it with VariantClear.
  if (text) {
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = ToBstr(text);
  }
  return v;
}

}  // namespace

CHtmlView::~CHtmlView() {
  if (m_host) {
    // Cleared before the host is deleted, or a WM_SIZE arriving during teardown would make
    // ViewProc use a dead pointer.
    if (m_hWnd) SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, 0);
    m_host->Release();
    delete m_host;
    m_host = nullptr;
  }
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
  m_hWnd = nullptr;
}

BOOL CHtmlView::Create(LPCSTR, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                       CCreateContext*) {
  AFX_MODULE_STATE* state = AfxGetModuleState();
  HINSTANCE instance = state->m_hCurrentInstanceHandle ? state->m_hCurrentInstanceHandle : GetModuleHandleA(nullptr);
  RegisterViewClass(instance);
  // The rectangle gives corners while the call wants a size: left 10 and right 210 make a width of
  // 200. For a child window the menu argument carries its id.
  m_hWnd = CreateWindowExA(0, VIEW_CLASS, windowName, style | WS_CLIPCHILDREN, rect.left, rect.top,
                           rect.right - rect.left, rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                           reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), instance, nullptr);
  if (!m_hWnd) return FALSE;
  // A window without a control still counts as created: m_host stays null and the commands below
  // only record themselves.
  m_host = HtmlViewHost::Attach(this, m_hWnd);
  if (m_host) SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m_host));
  return TRUE;
}

void CHtmlView::Navigate2(LPCSTR url, DWORD flags, LPCSTR targetFrame, LPCSTR headers, LPVOID postData,
                          DWORD postDataLength) {
  lastUrl = url ? url : "";
  lastFrame = targetFrame ? targetFrame : "";
  lastHeaders = headers ? headers : "";
  lastPostData.assign(postData ? static_cast<const char*>(postData) : "", postData ? postDataLength : 0);
  if (!m_host || !url) return;
  VARIANT address = TextArgument(url);
  VARIANT flagArgument;
  VariantInit(&flagArgument);
  V_VT(&flagArgument) = VT_I4;
  V_I4(&flagArgument) = static_cast<LONG>(flags);
  VARIANT frame = TextArgument(targetFrame);
  VARIANT headerText = TextArgument(headers);
  VARIANT post;
  VariantInit(&post);
  if (postData && postDataLength) {
    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, postDataLength);
    void* room = nullptr;
    if (bytes && SUCCEEDED(SafeArrayAccessData(bytes, &room))) {
      CopyMemory(room, postData, postDataLength);
      SafeArrayUnaccessData(bytes);
      // From here the VARIANT owns the array, and VariantClear below destroys it with its bytes.
      V_VT(&post) = VT_ARRAY | VT_UI1;
      V_ARRAY(&post) = bytes;
    } else if (bytes) {
      SafeArrayDestroy(bytes);
    }
  }
  // The control takes the body before the headers, the reverse of this method's own order.
  // flagArgument holds a plain number, so it is the one that needs no clearing afterwards.
  m_host->browser->Navigate2(&address, &flagArgument, &frame, &post, &headerText);
  VariantClear(&address);
  VariantClear(&frame);
  VariantClear(&headerText);
  VariantClear(&post);
}

void CHtmlView::GoBack() {
  lastCommand = "GoBack";
  // A host kept in m_host has a browser, because Attach returns null unless Build obtained one.
  if (m_host) m_host->browser->GoBack();
}

void CHtmlView::GoForward() {
  lastCommand = "GoForward";
  if (m_host) m_host->browser->GoForward();
}

void CHtmlView::Stop() {
  lastCommand = "Stop";
  if (m_host) m_host->browser->Stop();
}

void CHtmlView::Refresh() {
  lastCommand = "Refresh";
  if (m_host) m_host->browser->Refresh();
}
