#pragma once
// Painting: a CPaintDC is the painter of a WM_PAINT in progress, valid only inside the
// OnPaint handler that made it.

#include <memory>

#include "AfxDefs.h"

class CWnd;

#ifndef _WIN32
// The desktop's colours, which follow its theme (dark, high contrast): the dialog's face and
// its text, a window's background and its text. Windows has its own.
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNTEXT = 18;
COLORREF GetSysColor(int nIndex);
#endif

class CDC {
public:
    explicit CDC(HDC hDC = nullptr) : m_hDC(hDC) {}
    virtual ~CDC() = default;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC GetSafeHdc() const { return m_hDC; }

    // Draws the icon at its standard 32 x 32 size with its top-left corner at x, y.
    BOOL DrawIcon(int x, int y, HICON hIcon);
    void FillSolidRect(LPCRECT lpRect, COLORREF colour);
    // Draws width x height pixels held as a top-down 24-bit DIB (rows from the top, each pixel
    // blue, green, red, each row padded to a multiple of 4 bytes), stretched to fill target.
    // Each pixel drawn takes the colour of its nearest source pixel, without smoothing, so
    // every colour drawn is one of the image's own.
    BOOL StretchPixels(LPCRECT target, int width, int height, const BYTE* bits);

protected:
    HDC m_hDC;
};

class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;

private:
    struct State;  // What the windowing system keeps of the paint in progress.
    std::unique_ptr<State> m_pState;
};
