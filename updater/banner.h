// The download dialog's banner, drawn at the width of the area it stands in.
#pragma once
#include <windows.h>

// The banner's area in the dialog's template: 0, 0, 263 by 40 dialog units.
const RECT BANNER_AREA = {0, 0, 263, 40};

// Gives the dialog's bitmap static the banner bitmap of the module stretched to the
// area (in pixels, by the dialog's own units), and the static the area's size.
void FitBannerToArea(HWND dialog, HINSTANCE module);
