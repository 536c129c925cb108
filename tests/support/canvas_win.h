// A white 32-bit picture in a memory DC, to draw into and read back pixel by pixel.
#pragma once
#include <windows.h>

// Drawing through dc() lands in a DIB section whose pixels At reads straight from memory;
// Lightness, Count and Dark all build on At. Call ok() before reading, since bits_ stays null when
// no bitmap was made.
class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height puts the top row first, so At can index by y * width_ + x.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    if (bitmap_) old_ = SelectObject(dc_, bitmap_);
    RECT all = {0, 0, width, height};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~Canvas() {
    if (bitmap_) {
      // A bitmap still selected into a DC cannot be deleted.
      SelectObject(dc_, old_);
      DeleteObject(bitmap_);
    }
    DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  bool ok() const { return bitmap_ != nullptr; }
  HDC dc() const { return dc_; }
  int width() const { return width_; }
  int height() const { return height_; }
  COLORREF At(int x, int y) const {
    // GDI may batch drawing calls, so pending ones must finish before the memory is read.
    GdiFlush();
    DWORD p = bits_[y * width_ + x];
    // The DIB keeps red in the high byte, COLORREF in the low one: 0x00FF0000 becomes RGB(255, 0,
    // 0).
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }
  // The sum of the three channels: 0 for black, 765 for white.
  int Lightness(int x, int y) const {
    COLORREF c = At(x, y);
    return GetRValue(c) + GetGValue(c) + GetBValue(c);
  }
  int Count(COLORREF c) const {
    int n = 0;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) n += At(x, y) == c;
    return n;
  }
  // The limit is 288, so grey 95 (285) is dark and grey 96 is not.
  bool Dark(int x, int y) const { return Lightness(x, y) < 3 * 96; }

 private:
  int width_, height_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_ = nullptr;
  DWORD* bits_ = nullptr;
};
