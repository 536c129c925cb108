// A stand-in document object for text/html, for test prefixes only: Wine here has no
// HTML engine, so the WebBrowser control never finishes a page. Registered for the
// MIME type (regsvr32), this object takes each page, shows nothing and reports its
// ready state as complete, so that the control fires DocumentComplete. A refresh
// that the control passes on is counted (StandInDocumentRefreshes).
// Never installed with the program.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <docobj.h>
#include <olectl.h>
#include <urlmon.h>

#include <cstring>

namespace {

// Counts for the whole process and is never reset, so a caller that wants the refreshes of one
// step has to compare the values before and after it.
LONG refreshes;

// {7E5B3C52-2E4A-4B4F-9C1D-5A0F3B6D2C81}
const CLSID CLSID_StandInDocument = {0x7e5b3c52, 0x2e4a, 0x4b4f, {0x9c, 0x1d, 0x5a, 0x0f, 0x3b, 0x6d, 0x2c, 0x81}};
// The same class ID in registry form. It must stay equal to CLSID_StandInDocument, or the
// registered class would be one that DllGetClassObject refuses.
const char CLSID_TEXT[] = "{7E5B3C52-2E4A-4B4F-9C1D-5A0F3B6D2C81}";
const char MIME_KEY[] = "MIME\\Database\\Content Type\\text/html";
const DISPID READY_STATE = -525;  // DISPID_READYSTATE

// Set when the DLL is attached and read by DllRegisterServer to find the DLL's own path.
HINSTANCE module;
// Live documents plus server locks. DllCanUnloadNow allows unloading only when this is zero.
LONG objects;

// One object behind four interfaces with a single reference count. The control loads a page
// through IPersistMoniker, sets its site through IOleObject, reads the ready state through
// IDispatch and sends refreshes through IOleCommandTarget.
class Document : public IPersistMoniker, public IDispatch, public IOleObject, public IOleCommandTarget {
 public:
  Document() { InterlockedIncrement(&objects); }

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Every base brings its own IUnknown, so one has to be chosen. COM identity requires the same
    // pointer for each IUnknown query, and here that is the IPersistMoniker one.
    if (iid == IID_IUnknown || iid == IID_IPersistMoniker || iid == IID_IPersist)
      *out = static_cast<IPersistMoniker*>(this);
    else if (iid == IID_IDispatch)
      *out = static_cast<IDispatch*>(this);
    else if (iid == IID_IOleObject)
      *out = static_cast<IOleObject*>(this);
    else if (iid == IID_IOleCommandTarget)
      *out = static_cast<IOleCommandTarget*>(this);
    else
      return E_NOINTERFACE;
    // The reference belongs to the caller, who must release it. Failed queries leave the pointer
    // null and the count unchanged.
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  STDMETHODIMP_(ULONG) Release() override {
    // The new count is kept in a local because refs_ no longer exists after the delete.
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
  }

  // IPersist, IPersistMoniker: every page is taken as it is.
  STDMETHODIMP GetClassID(CLSID* out) override {
    if (!out) return E_POINTER;
    *out = CLSID_StandInDocument;
    return S_OK;
  }
  // S_FALSE means unchanged, so a container has no reason to ask for a save.
  STDMETHODIMP IsDirty() override { return S_FALSE; }
  // Succeeds without touching the moniker, so the page's content is never fetched through it.
  STDMETHODIMP Load(BOOL, IMoniker*, LPBC, DWORD) override { return S_OK; }
  STDMETHODIMP Save(IMoniker*, LPBC, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP SaveCompleted(IMoniker*, LPBC) override { return S_OK; }
  STDMETHODIMP GetCurMoniker(IMoniker** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

  // IDispatch: only the ready state, always complete.
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                      UINT*) override {
    // The flags are a bit mask, so a call that combines method and property-get still passes. Any
    // other member or access kind is reported as not found.
    if (id != READY_STATE || !(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    if (!result) return E_POINTER;
    // The caller's variant may be uninitialised, so it is initialised rather than cleared, which
    // would try to free whatever it seemed to hold.
    VariantInit(result);
    V_VT(result) = VT_I4;
    V_I4(result) = 4;  // READYSTATE_COMPLETE
    return S_OK;
  }

  // IOleObject: keeps its site, does nothing else.
  STDMETHODIMP SetClientSite(IOleClientSite* site) override {
    // The new site is referenced before the old one is released. If the same site is set again,
    // the other order could destroy it in between. Passing null just lets go of the held site.
    if (site) site->AddRef();
    if (site_) site_->Release();
    site_ = site;
    return S_OK;
  }
  STDMETHODIMP GetClientSite(IOleClientSite** out) override {
    if (!out) return E_POINTER;
    *out = site_;
    // The caller gets a reference of its own. Without a site the call still succeeds and gives
    // null.
    if (site_) site_->AddRef();
    return S_OK;
  }
  STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  // The site is kept here. It is released by SetClientSite or by the destructor.
  STDMETHODIMP Close(DWORD) override { return S_OK; }
  STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetClipboardData(DWORD, IDataObject** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  // Reports success for every verb, activation included, without creating a window.
  STDMETHODIMP DoVerb(LONG, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT) override { return S_OK; }
  STDMETHODIMP EnumVerbs(IEnumOLEVERB** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP Update() override { return S_OK; }
  STDMETHODIMP IsUpToDate() override { return S_OK; }
  STDMETHODIMP GetUserClassID(CLSID* out) override { return GetClassID(out); }
  STDMETHODIMP GetUserType(DWORD, LPOLESTR* out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP SetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
  STDMETHODIMP GetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
  STDMETHODIMP Advise(IAdviseSink*, DWORD* cookie) override {
    if (cookie) *cookie = 0;
    return E_NOTIMPL;
  }
  STDMETHODIMP Unadvise(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP EnumAdvise(IEnumSTATDATA** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetMiscStatus(DWORD, DWORD* status) override {
    if (status) *status = 0;
    return S_OK;
  }
  STDMETHODIMP SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

  // IOleCommandTarget: only the refresh, counted.
  STDMETHODIMP QueryStatus(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) override { return E_NOTIMPL; }
  STDMETHODIMP Exec(const GUID* group, DWORD id, DWORD, VARIANT*, VARIANT*) override {
    // Standard OLE commands have a null group. In another group the same number means a different
    // command, so it must not be counted.
    if (group || id != OLECMDID_REFRESH) return OLECMDERR_E_NOTSUPPORTED;
    InterlockedIncrement(&refreshes);
    return S_OK;
  }

 private:
  // Private, so that code outside the class cannot delete a document and Release stays the one way
  // to end it.
  virtual ~Document() {
    if (site_) site_->Release();
    InterlockedDecrement(&objects);
  }
  // Starts at one for the creator, which CreateInstance gives up once it has queried the
  // interface.
  LONG refs_ = 1;
  IOleClientSite* site_ = nullptr;
};

// Has a single static instance, so its reference counts are fixed numbers and nothing ever deletes
// it.
class Factory : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // The count goes from 1 to 2 when the query succeeds and back to 1 on Release, leaving the
    // caller's reference. If the query fails, Release takes it to 0 and the document is deleted.
    Document* document = new Document;
    HRESULT hr = document->QueryInterface(iid, out);
    document->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    // Locks share the counter with live documents, so either of them keeps the DLL loaded.
    lock ? InterlockedIncrement(&objects) : InterlockedDecrement(&objects);
    return S_OK;
  }
};

Factory factory;

// Creates the key if it is missing and writes one string value under HKEY_CLASSES_ROOT. A null
// name sets the key's default value.
bool SetValue(const char* key, const char* name, const char* value) {
  HKEY k;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS)
    return false;
  // For REG_SZ the size must include the terminating zero, hence the added one.
  LONG r = RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                          static_cast<DWORD>(std::strlen(value) + 1));
  RegCloseKey(k);
  return r == ERROR_SUCCESS;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    module = instance;
    // Thread attach and detach calls would do nothing in DllMain, so they are turned off.
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // This server offers one class. For that class, an interface the factory lacks ends in
  // E_NOINTERFACE with a null pointer.
  if (clsid != CLSID_StandInDocument) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(iid, out);
}

// How many refreshes documents of this process were asked for.
extern "C" __declspec(dllexport) LONG WINAPI StandInDocumentRefreshes() { return refreshes; }

extern "C" __declspec(dllexport) HRESULT WINAPI DllCanUnloadNow() { return objects == 0 ? S_OK : S_FALSE; }

// The class, and the MIME type text/html mapped to it.
extern "C" __declspec(dllexport) HRESULT WINAPI DllRegisterServer() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(module, path, sizeof path);
  // GetModuleFileNameA returns the buffer size when the path was cut, so that case is refused
  // along with failure. A cut path would register a file that does not exist.
  if (n == 0 || n >= sizeof path) return SELFREG_E_CLASS;
  // The full key takes 6 + 38 + 15 = 59 characters, so it fits with its terminator.
  char key[128] = "CLSID\\";
  std::strcat(key, CLSID_TEXT);
  std::strcat(key, "\\InprocServer32");
  // The class is registered before the MIME type is pointed at it, so the mapping is not written
  // if the class could not be.
  if (!SetValue(key, nullptr, path) || !SetValue(key, "ThreadingModel", "Apartment")) return SELFREG_E_CLASS;
  if (!SetValue(MIME_KEY, "CLSID", CLSID_TEXT)) return SELFREG_E_TYPELIB;
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllUnregisterServer() {
  HKEY k;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, MIME_KEY, 0, KEY_WRITE, &k) == ERROR_SUCCESS) {
    // Removes only the mapping and leaves the MIME key itself, which may hold other values.
    RegDeleteValueA(k, "CLSID");
    RegCloseKey(k);
  }
  char key[128] = "CLSID\\";
  std::strcat(key, CLSID_TEXT);
  std::strcat(key, "\\InprocServer32");
  // RegDeleteKeyA refuses a key that has subkeys, so InprocServer32 goes before its parent.
  RegDeleteKeyA(HKEY_CLASSES_ROOT, key);
  // Cuts the path at the backslash after the class ID, index 6 + 38 = 44, which leaves the parent
  // key.
  key[6 + std::strlen(CLSID_TEXT)] = 0;
  RegDeleteKeyA(HKEY_CLASSES_ROOT, key);
  return S_OK;
}
