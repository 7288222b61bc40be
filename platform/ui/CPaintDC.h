#pragma once
// Painting: a CPaintDC is the painter of a WM_PAINT in progress, valid only inside the
// OnPaint handler that made it.

#include <memory>

#include "AfxDefs.h"

class QPainter;
class CWnd;

class CDC {
public:
    explicit CDC(QPainter* painter = nullptr) : m_pPainter(painter) {}
    virtual ~CDC() = default;

    HDC GetSafeHdc() const;
    QPainter* GetPainter() const { return m_pPainter; }

    // Draws the icon at its standard 32 x 32 size with its top-left corner at x, y.
    BOOL DrawIcon(int x, int y, HICON hIcon);

    // The context behind a handle that GetSafeHdc gave, or null.
    static CDC* FromHandle(HDC hDC);

protected:
    QPainter* m_pPainter;
};

class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;

private:
    std::unique_ptr<QPainter> m_painter;
};
