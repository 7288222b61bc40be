/*
 * Runs list box, tooltip and file-drop calls on the Qt widgets behind window handles. A list box
 * is the QListWidget reached by casting its handle's widget. Tooltips are set directly on each
 * tool's widget. A drop handle carries its files as a vector of paths.
 */
#include <QListWidget>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "AfxDrop.h"
#include "AfxQt.h"
#include "CWnd.h"

namespace {

QListWidget* ListOf(const CWnd* wnd)
{
    // qobject_cast gives null when the widget is not a list, so the list calls below return -1, 0,
    // an empty string or do nothing.
    return wnd ? qobject_cast<QListWidget*>(AfxWidgetOf(wnd->GetSafeHwnd())) : nullptr;
}

}  // namespace

int CListBox::AddString(const char* lpszItem)
{
    QListWidget* list = ListOf(this);
    if (!list)
        return -1;
    list->addItem(QString::fromUtf8(lpszItem ? lpszItem : ""));
    // The first line is current, so that the arrow keys move from it.
    if (list->count() == 1)
        list->setCurrentRow(0);
    // addItem appends, so the new line is always the last row.
    return list->count() - 1;
}

int CListBox::GetCount() const
{
    const QListWidget* list = ListOf(this);
    return list ? list->count() : 0;
}

void CListBox::GetText(int nIndex, CString& rString) const
{
    const QListWidget* list = ListOf(this);
    const QListWidgetItem* item = list ? list->item(nIndex) : nullptr;
    rString = item ? CString(item->text().toUtf8().toStdString()) : CString();
}

void CListBox::ResetContent()
{
    if (QListWidget* list = ListOf(this))
        list->clear();
}

BOOL CToolTipCtrl::Create(CWnd* pParentWnd)
{
    m_pParent = pParentWnd;
    // Only the parent is kept, since each tip lives on its tool's widget; AddTool fails until this
    // has been called with a parent.
    return pParentWnd != nullptr;
}

BOOL CToolTipCtrl::AddTool(CWnd* pWnd, const char* lpszText)
{
    if (!m_pParent || !pWnd || !pWnd->GetSafeHwnd())
        return FALSE;
    AfxWidgetOf(pWnd->GetSafeHwnd())->setToolTip(QString::fromUtf8(lpszText ? lpszText : ""));
    return TRUE;
}

void CToolTipCtrl::UpdateTipText(const char* lpszText, CWnd* pWnd)
{
    // Setting a tooltip replaces the old one, so updating is adding again.
    AddTool(pWnd, lpszText);
}

void CToolTipCtrl::GetText(CString& str, CWnd* pWnd) const
{
    str = pWnd && pWnd->GetSafeHwnd() ? CString(AfxWidgetOf(pWnd->GetSafeHwnd())->toolTip().toUtf8().toStdString()) : CString();
}

void CWnd::DragAcceptFiles(BOOL bAccept)
{
    if (QWidget* widget = AfxWidgetOf(m_hWnd))
        widget->setAcceptDrops(bAccept != FALSE);
}

UINT DragQueryFile(HDROP hDrop, UINT iFile, char* lpszFile, UINT cch)
{
    if (!hDrop)
        return 0;
    // 0xFFFFFFFF asks for how many files there are, not for a path.
    if (iFile == 0xFFFFFFFF)
        return static_cast<UINT>(hDrop->files.size());
    if (iFile >= hDrop->files.size())
        return 0;
    const std::string& path = hDrop->files[iFile].str();
    // With no buffer, the path's length without its terminator is returned, so the caller can size
    // one.
    if (!lpszFile || cch == 0)
        return static_cast<UINT>(path.size());
    // At most cch-1 bytes, leaving room for the NUL: a 10-byte path into cch 5 copies 4 bytes and
    // returns 4.
    const size_t length = std::min<size_t>(path.size(), cch - 1);
    std::memcpy(lpszFile, path.data(), length);
    lpszFile[length] = '\0';
    return static_cast<UINT>(length);
}

// Does nothing; the files stay with the AfxDropFiles object the handle points to.
void DragFinish(HDROP)
{
}
