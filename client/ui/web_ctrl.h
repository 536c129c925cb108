// The two web views: the banner on the main window and the portal on page 0.
#pragma once
#include "platform/afx.h"

enum WebCtrlRole { WEBCTRL_BANNER = 0, WEBCTRL_PORTAL = 5 };

class CWebCtrl : public CHtmlView {
 public:
  CWebCtrl() = default;
  ~CWebCtrl() override = default;

  int m_nRole = WEBCTRL_BANNER;
};
