/*
 * Draws through the QPainter that an HDC stands for. A CPaintDC creates a painter on its window's
 * widget and deletes it when it is destroyed, so drawing with it is valid only during that
 * lifetime. GetSysColor maps system colour indices onto the application's Qt palette.
 */
#include "CPaintDC.h"

#include <QApplication>
#include <QPalette>

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "AfxIcons.h"
#include "AfxQt.h"
#include "CWnd.h"

BOOL CDC::DrawIcon(int x, int y, HICON hIcon)
{
    if (!m_hDC || !hIcon)
        return FALSE;
    // The icon is painted into a square of the system icon size, whatever sizes it holds.
    const int cx = GetSystemMetrics(SM_CXICON);
    const int cy = GetSystemMetrics(SM_CYICON);
    AfxIconOf(hIcon).paint(AfxPainterOf(m_hDC), QRect(x, y, cx, cy));
    return TRUE;
}

void CDC::FillSolidRect(LPCRECT lpRect, COLORREF colour)
{
    if (m_hDC && lpRect)
        AfxPainterOf(m_hDC)->fillRect(QRect(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top),
                                      QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour)));
}

BOOL CDC::StretchPixels(LPCRECT target, int width, int height, const BYTE* bits)
{
    if (!m_hDC || !target || !bits || width <= 0 || height <= 0)
        return FALSE;
    // Each row is padded to a multiple of four bytes; for a width of 5, 15 bytes become (15 + 3) &
    // ~3 = 16.
    const qsizetype stride = (qsizetype{width} * 3 + 3) & ~qsizetype{3};
    // bits must hold stride times height bytes, laid out blue, green, red per pixel, and must stay
    // valid until the image is drawn.
    const QImage image(bits, width, height, stride, QImage::Format_BGR888);
    QPainter* painter = AfxPainterOf(m_hDC);
    // Smoothing is off so that enlarged pixels stay sharp blocks.
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(QRect(target->left, target->top, target->right - target->left, target->bottom - target->top), image);
    return TRUE;
}

// The painter is the whole of it.
struct CPaintDC::State {};

CPaintDC::CPaintDC(CWnd* pWnd) : CDC(AfxHandleOf(new QPainter(AfxWidgetOf(pWnd->GetSafeHwnd()))))
{
}

CPaintDC::~CPaintDC()
{
    // Deleting the painter ends painting on the widget.
    delete AfxPainterOf(m_hDC);
}

COLORREF GetSysColor(int nIndex)
{
    const QPalette palette = QApplication::palette();
    QColor colour;
    switch (nIndex) {
    case COLOR_WINDOW:
        colour = palette.color(QPalette::Base);
        break;
    case COLOR_WINDOWTEXT:
        colour = palette.color(QPalette::Text);
        break;
    case COLOR_BTNTEXT:
        colour = palette.color(QPalette::WindowText);
        break;
    case COLOR_BTNFACE:
    // Any index not listed gets the window colour, as button face does.
    default:
        colour = palette.color(QPalette::Window);
        break;
    }
    return RGB(static_cast<BYTE>(colour.red()), static_cast<BYTE>(colour.green()), static_cast<BYTE>(colour.blue()));
}
