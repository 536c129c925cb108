// The two web views: the banner on the main window and the portal on page 0.
#pragma once
#include <string>

#include "client/engine/types.h"
#include "platform/afx.h"

enum WebCtrlRole { WEBCTRL_BANNER = 0, WEBCTRL_PORTAL = 5 };
const u32 WEB_LOGIN_PENDING = 5;

// WEB_LOGIN_PENDING from an accepted central login until the portal view's next
// document completion; 0 otherwise.
extern u32 webLoginFlag;

class CWebCtrl : public CHtmlView {
 public:
  CWebCtrl() = default;
  ~CWebCtrl() override = default;
  // The portal view signs the user in to the portal once per login.
  void OnDocumentComplete(LPCSTR url) override;

  int m_nRole = WEBCTRL_BANNER;
};

// "Mem_ID=<id>&PWD=<password>", each value form-encoded.
std::string WebLoginForm(const char* id, const char* password);
