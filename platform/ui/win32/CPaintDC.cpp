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

CPaintDC::CPaintDC(CWnd* pWnd) : CDC(nullptr), m_pState(std::make_unique<State>(State{pWnd->GetSafeHwnd(), {}}))
{
    m_hDC = BeginPaint(m_pState->hWnd, &m_pState->paint);
}

CPaintDC::~CPaintDC()
{
    if (m_hDC)
        EndPaint(m_pState->hWnd, &m_pState->paint);
}
