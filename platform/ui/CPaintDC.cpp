/*
 * A device context here wraps a QPainter. CPaintDC paints on its window through the window's
 * handle, and an HDC is simply the CDC's own address, which FromHandle casts back.
 */
#include "CPaintDC.h"

#include <QIcon>
#include <QPainter>
#include <QWidget>

#include "AfxIcons.h"
#include "CWnd.h"

HDC CDC::GetSafeHdc() const
{
    return reinterpret_cast<HDC>(const_cast<CDC*>(this));
}

CDC* CDC::FromHandle(HDC hDC)
{
    return reinterpret_cast<CDC*>(hDC);
}

BOOL CDC::DrawIcon(int x, int y, HICON hIcon)
{
    if (!m_pPainter || !hIcon)
        return FALSE;
    // The icon is painted scaled to the system icon size.
    const int cx = GetSystemMetrics(SM_CXICON);
    const int cy = GetSystemMetrics(SM_CYICON);
    AfxIconOf(hIcon).paint(m_pPainter, QRect(x, y, cx, cy));
    return TRUE;
}

CPaintDC::CPaintDC(CWnd* pWnd) : m_painter(std::make_unique<QPainter>(pWnd->GetSafeHwnd()))
{
    m_pPainter = m_painter.get();
}

CPaintDC::~CPaintDC() = default;
