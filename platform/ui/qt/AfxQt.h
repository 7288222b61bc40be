#pragma once
// The Qt side of the framework's handles, for the backend and for tests that drive the real
// widgets. Nothing above the framework includes this.

#include "AfxModal.h"
#include "DialogTemplate.h"

class QFont;
class QIcon;
class QPainter;
class QWidget;

// A window handle is the window's widget.
inline QWidget* AfxWidgetOf(HWND hWnd)
{
    return reinterpret_cast<QWidget*>(hWnd);
}
inline HWND AfxHandleOf(QWidget* widget)
{
    return reinterpret_cast<HWND>(widget);
}

// A device context's handle is the painter of the paint in progress.
inline QPainter* AfxPainterOf(HDC hDC)
{
    return reinterpret_cast<QPainter*>(hDC);
}
inline HDC AfxHandleOf(QPainter* painter)
{
    return reinterpret_cast<HDC>(painter);
}

// The Qt icon behind a handle; an empty icon for null.
const QIcon& AfxIconOf(HICON hIcon);

// The units templates are laid out in: cx is the advance of "A".."Z" "a".."z" over 52,
// rounded, and cy the font's line height.
AfxBaseUnits AfxGetBaseUnits(const QFont& font);

// Installs Qt's own translations for the language of the program's catalogue, once the
// application exists; false where there is none to load.
bool AfxLoadToolkitTranslations();
