// The web views after a login: the banner and the portal pages, and the portal's
// own login posted once the portal's first page has loaded.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "client/engine/app_state.h"
#include "client/engine/portal.h"
#include "client/engine/ui_calls.h"
#include "client/ui/controls.h"
#include "client/ui/web_ctrl.h"
#include "client/ui/web_views.h"

u32 webLoginFlag = 0;

namespace {

// Ended with CR LF: the control appends headers of its own after it.
const char LOGIN_HEADER[] = "Content-Type:application/x-www-form-urlencoded\r\n";

// The password goes only to a portal reached over TLS.
bool PortalIsSecure() { return std::strncmp(PortalBaseUrl(), "https://", 8) == 0; }

void Encode(std::string& out, const char* value) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(value); *p; ++p) {
    unsigned char c = *p;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '*') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
}

}  // namespace

std::string WebLoginForm(const char* id, const char* password) {
  std::string form = "Mem_ID=";
  Encode(form, id);
  form += "&PWD=";
  Encode(form, password);
  return form;
}

void CWebCtrl::OnDocumentComplete(LPCSTR url) {
  CHtmlView::OnDocumentComplete(url);
  if (m_nRole != WEBCTRL_PORTAL) return;
  if (webLoginFlag == WEB_LOGIN_PENDING && PortalIsSecure()) {
    char id[16], password[16];
    CopyText(id, loginTarget.loginId);
    CopyText(password, loginTarget.loginPassword);
    std::string form = WebLoginForm(id, password);
    char page[512];
    PortalUrl(page, sizeof page, "Pindo_LoginSQL.asp");
    Navigate2(page, 0, "main", LOGIN_HEADER, const_cast<char*>(form.data()), static_cast<DWORD>(form.size()));
  }
  webLoginFlag = 0;
}

void StartWebViewsAfterLogin() {
  webLoginFlag = WEB_LOGIN_PENDING;
  char page[512];
  if (bannerView) {
    bannerView->m_nRole = WEBCTRL_BANNER;
    PortalUrl(page, sizeof page, "pindo/clientbanner.asp");
    bannerView->Navigate2(page);
  }
  if (portalView) {
    portalView->m_nRole = WEBCTRL_PORTAL;
    PortalUrl(page, sizeof page, "");
    portalView->Navigate2(page);
  }
}

HWND PortalViewWindow() { return portalView ? portalView->m_hWnd : nullptr; }
