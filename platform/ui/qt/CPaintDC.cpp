#include "CPaintDC.h"

#include <QIcon>
#include <QPainter>
#include <QWidget>

#include "AfxIcons.h"
#include "AfxQt.h"
#include "CWnd.h"

BOOL CDC::DrawIcon(int x, int y, HICON hIcon)
{
    if (!m_hDC || !hIcon)
        return FALSE;
    const int cx = GetSystemMetrics(SM_CXICON);
    const int cy = GetSystemMetrics(SM_CYICON);
    AfxIconOf(hIcon).paint(AfxPainterOf(m_hDC), QRect(x, y, cx, cy));
    return TRUE;
}

// The painter is the whole of it.
struct CPaintDC::State {};

CPaintDC::CPaintDC(CWnd* pWnd) : CDC(AfxHandleOf(new QPainter(AfxWidgetOf(pWnd->GetSafeHwnd()))))
{
}

CPaintDC::~CPaintDC()
{
    delete AfxPainterOf(m_hDC);
}
