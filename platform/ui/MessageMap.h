#pragma once
// Message maps: a static table per class of (message, notification code, control id,
// handler), chained to the base class's table. Dispatch looks in the most derived table
// first, so a class overrides a binding by listing it again.

#include "AfxDefs.h"

class CCmdTarget;

using AFX_PMSG = LRESULT (*)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nCode;  // WM_COMMAND only: the notification code.
    UINT nID;    // WM_COMMAND only: the control or command id.
    AFX_PMSG pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;

    virtual const AFX_MSGMAP* GetMessageMap() const { return GetThisMessageMap(); }

    // The entry bound to message (for WM_COMMAND, to its code and id), or null.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message, UINT code = 0, UINT id = 0) const;

    // Runs the handler bound to the command; FALSE when nothing is bound to it.
    virtual BOOL OnCmdMsg(UINT nID, UINT nCode);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
};

// The class a member function pointer belongs to.
template <class>
struct AfxMemberClass;
template <class C, class R, class... A>
struct AfxMemberClass<R (C::*)(A...)> {
    using type = C;
};

template <auto F>
auto* AfxTarget(CCmdTarget* target)
{
    return static_cast<typename AfxMemberClass<decltype(F)>::type*>(target);
}

template <auto F>
LRESULT AfxThunkVoid(CCmdTarget* target, WPARAM, LPARAM)
{
    (AfxTarget<F>(target)->*F)();
    return 0;
}

template <auto F>
LRESULT AfxThunkSysCommand(CCmdTarget* target, WPARAM wParam, LPARAM lParam)
{
    (AfxTarget<F>(target)->*F)(static_cast<UINT>(wParam), lParam);
    return 0;
}

template <auto F>
LRESULT AfxThunkQueryIcon(CCmdTarget* target, WPARAM, LPARAM)
{
    return reinterpret_cast<LRESULT>((AfxTarget<F>(target)->*F)());
}

template <auto F>
LRESULT AfxThunkDropFiles(CCmdTarget* target, WPARAM wParam, LPARAM)
{
    (AfxTarget<F>(target)->*F)(reinterpret_cast<HDROP>(wParam));
    return 0;
}

template <auto F>
LRESULT AfxThunkContextMenu(CCmdTarget* target, WPARAM, LPARAM lParam)
{
    const CPoint point{static_cast<short>(LOWORD(static_cast<WPARAM>(lParam))), static_cast<short>(HIWORD(static_cast<WPARAM>(lParam)))};
    (AfxTarget<F>(target)->*F)(nullptr, point);
    return 0;
}

// Only the window's own system menu is known to the framework; any other popup comes as null.
template <auto F>
LRESULT AfxThunkInitMenuPopup(CCmdTarget* target, WPARAM, LPARAM lParam)
{
    const auto where = static_cast<WPARAM>(lParam);
    const BOOL bSysMenu = HIWORD(where) != 0;
    auto* window = AfxTarget<F>(target);
    (window->*F)(bSysMenu ? window->GetSystemMenu(FALSE) : nullptr, LOWORD(where), bSysMenu);
    return 0;
}

template <auto F>
LRESULT AfxThunkTimer(CCmdTarget* target, WPARAM wParam, LPARAM)
{
    (AfxTarget<F>(target)->*F)(static_cast<UINT_PTR>(wParam));
    return 0;
}

template <auto F>
LRESULT AfxThunkCopyData(CCmdTarget* target, WPARAM, LPARAM lParam)
{
    return (AfxTarget<F>(target)->*F)(nullptr, reinterpret_cast<COPYDATASTRUCT*>(lParam));
}

template <auto F>
LRESULT AfxThunkSize(CCmdTarget* target, WPARAM wParam, LPARAM lParam)
{
    const auto size = static_cast<WPARAM>(lParam);
    (AfxTarget<F>(target)->*F)(static_cast<UINT>(wParam), LOWORD(size), HIWORD(size));
    return 0;
}

template <auto F>
LRESULT AfxThunkMessage(CCmdTarget* target, WPARAM wParam, LPARAM lParam)
{
    return (AfxTarget<F>(target)->*F)(wParam, lParam);
}

#define DECLARE_MESSAGE_MAP()                       \
protected:                                          \
    static const AFX_MSGMAP* GetThisMessageMap();   \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                   \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                              \
    {                                                                            \
        using ThisClass [[maybe_unused]] = theClass;                                            \
        using TheBaseClass = baseClass;                                          \
        static const AFX_MSGMAP_ENTRY entries[] = {

#define END_MESSAGE_MAP()                                                        \
            {0, 0, 0, nullptr}};                                                 \
        static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, &entries[0]}; \
        return &map;                                                             \
    }

#define ON_COMMAND(id, memberFxn) {WM_COMMAND, 0, static_cast<UINT>(id), &AfxThunkVoid<memberFxn>},
#define ON_BN_CLICKED(id, memberFxn) {WM_COMMAND, BN_CLICKED, static_cast<UINT>(id), &AfxThunkVoid<memberFxn>},
#define ON_WM_SYSCOMMAND() {WM_SYSCOMMAND, 0, 0, &AfxThunkSysCommand<&ThisClass::OnSysCommand>},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, &AfxThunkVoid<&ThisClass::OnPaint>},
#define ON_WM_QUERYDRAGICON() {WM_QUERYDRAGICON, 0, 0, &AfxThunkQueryIcon<&ThisClass::OnQueryDragIcon>},
#define ON_WM_CLOSE() {WM_CLOSE, 0, 0, &AfxThunkVoid<&ThisClass::OnClose>},
#define ON_WM_CONTEXTMENU() {WM_CONTEXTMENU, 0, 0, &AfxThunkContextMenu<&ThisClass::OnContextMenu>},
#define ON_WM_DROPFILES() {WM_DROPFILES, 0, 0, &AfxThunkDropFiles<&ThisClass::OnDropFiles>},
#define ON_WM_SIZE() {WM_SIZE, 0, 0, &AfxThunkSize<&ThisClass::OnSize>},
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, &AfxThunkVoid<&ThisClass::OnDestroy>},
#define ON_WM_TIMER() {WM_TIMER, 0, 0, &AfxThunkTimer<&ThisClass::OnTimer>},
#define ON_WM_INITMENUPOPUP() {WM_INITMENUPOPUP, 0, 0, &AfxThunkInitMenuPopup<&ThisClass::OnInitMenuPopup>},
#define ON_WM_COPYDATA() {WM_COPYDATA, 0, 0, &AfxThunkCopyData<&ThisClass::OnCopyData>},
// A message numbered by RegisterWindowMessage, to LRESULT memberFxn(WPARAM, LPARAM). The table
// reads the variable when it is first used, after every registration at start-up.
#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn) {nMessageVariable, 0, 0, &AfxThunkMessage<memberFxn>},
