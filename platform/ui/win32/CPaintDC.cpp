/*
 * Draws into a window through GDI. CDC's methods act on m_hDC and do nothing, or return FALSE,
 * when it is null. CPaintDC gets its handle from BeginPaint for the window and hands it back with
 * EndPaint when destroyed. The PAINTSTRUCT lives in a heap State, so that BeginPaint and EndPaint
 * use the same one.
 */
#include "CPaintDC.h"

#include "CWnd.h"

struct CPaintDC::State {
    HWND hWnd;
    PAINTSTRUCT paint;
};

BOOL CDC::DrawIcon(int x, int y, HICON hIcon)
{
    return m_hDC && hIcon && ::DrawIcon(m_hDC, x, y, hIcon);
}

void CDC::FillSolidRect(LPCRECT lpRect, COLORREF colour)
{
    if (!m_hDC || !lpRect)
        return;
    if (HBRUSH brush = CreateSolidBrush(colour)) {
        FillRect(m_hDC, lpRect, brush);
        // A brush is made for each fill and deleted afterwards, so none is held between calls.
        DeleteObject(brush);
    }
}

BOOL CDC::StretchPixels(LPCRECT target, int width, int height, const BYTE* bits)
{
    if (!m_hDC || !target || !bits || width <= 0 || height <= 0)
        return FALSE;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // Top-down.
    info.bmiHeader.biPlanes = 1;
    // The pixels are 24-bit BI_RGB, so each row of bits must be padded to a multiple of four
    // bytes.
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    // Whole rows and columns dropped or repeated, never blended.
    const int previousMode = SetStretchBltMode(m_hDC, COLORONCOLOR);
    const int lines = ::StretchDIBits(m_hDC, target->left, target->top, target->right - target->left, target->bottom - target->top, 0, 0,
                                      width, height, bits, &info, DIB_RGB_COLORS, SRCCOPY);
    // SetStretchBltMode returns 0 on failure, so the old mode is restored only when one was read.
    if (previousMode)
        SetStretchBltMode(m_hDC, previousMode);
    // StretchDIBits returns the number of lines drawn; 0 or GDI_ERROR means it failed.
    return lines != 0 && lines != static_cast<int>(GDI_ERROR);
}

CPaintDC::CPaintDC(CWnd* pWnd) : CDC(nullptr), m_pState(std::make_unique<State>(State{pWnd->GetSafeHwnd(), {}}))
{
    m_hDC = BeginPaint(m_pState->hWnd, &m_pState->paint);
}

CPaintDC::~CPaintDC()
{
    // EndPaint is called only when BeginPaint gave a DC.
    if (m_hDC)
        EndPaint(m_pState->hWnd, &m_pState->paint);
}
