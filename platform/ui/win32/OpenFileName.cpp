#include "OpenFileName.h"

#include <commdlg.h>
#include <commctrl.h>

#include <algorithm>
#include <list>
#include <string>

namespace {

// Enough for a few dozen files; a larger choice grows the buffer.
constexpr size_t kFirstBufferChars = 4096;

// What the hook needs: the buffers the dialog may write into, and the request.
struct DialogState {
    OPENFILENAMEW* ofn = nullptr;
    // Every buffer given to the dialog lives as long as it does, in case it keeps one.
    std::list<std::vector<wchar_t>> buffers;
    const AfxOpenFileRequest* request = nullptr;
    bool shown = false;
};

// Gives the dialog a buffer large enough for the folder and every name the user has in the
// name box, before the dialog writes them: each name takes at most its quoted length there.
void GrowToFit(HWND dialog, DialogState& state)
{
    // The length of the name box's text, which is the first of the dialog's own messages.
    const LRESULT names = SendMessageW(dialog, CDM_FIRST, 0, 0);
    const LRESULT folder = SendMessageW(dialog, CDM_GETFOLDERPATH, 0, 0);
    const size_t needed = static_cast<size_t>(std::max<LRESULT>(names, 0) + std::max<LRESULT>(folder, 0)) + 16;
    if (needed <= state.ofn->nMaxFile)
        return;
    std::vector<wchar_t>& grown = state.buffers.emplace_back(needed * 2, L'\0');
    state.ofn->lpstrFile = grown.data();
    state.ofn->nMaxFile = static_cast<DWORD>(grown.size());
}

// The dialog's own procedure sees Open after this one, so the buffer fits whatever the name
// box holds, however it got there: chosen in the list, typed or pasted.
LRESULT CALLBACK BeforeOpen(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
{
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK)
        GrowToFit(dialog, *reinterpret_cast<DialogState*>(data));
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(dialog, &BeforeOpen, 0);
    return DefSubclassProc(dialog, message, wParam, lParam);
}

UINT_PTR CALLBACK Hook(HWND hook, UINT message, WPARAM, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* ofn = reinterpret_cast<OPENFILENAMEW*>(lParam);
        SetWindowLongPtrW(hook, GWLP_USERDATA, static_cast<LONG_PTR>(ofn->lCustData));
        return 0;
    }
    auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrW(hook, GWLP_USERDATA));
    if (message != WM_NOTIFY || !state)
        return 0;
    // The hook is a child of the dialog the user sees.
    HWND dialog = GetParent(hook);
    switch (reinterpret_cast<const NMHDR*>(lParam)->code) {
    case CDN_INITDONE:
        SetWindowSubclass(dialog, &BeforeOpen, 0, reinterpret_cast<DWORD_PTR>(state));
        if (!state->shown && state->request->shown) {
            state->shown = true;
            state->request->shown(dialog);
        }
        break;
    case CDN_SELCHANGE:
        GrowToFit(dialog, *state);
        break;
    default:
        break;
    }
    return 0;
}

}  // namespace

bool AfxRunOpenFileDialog(const AfxOpenFileRequest& request, std::vector<std::wstring>& chosen)
{
    DialogState state;
    state.request = &request;
    std::vector<wchar_t>& first = state.buffers.emplace_back(std::max<size_t>(request.initialFile.size() + 1, kFirstBufferChars), L'\0');
    std::copy(request.initialFile.begin(), request.initialFile.end(), first.begin());

    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = request.owner;
    ofn.lpstrFilter = request.filter.empty() ? nullptr : request.filter.c_str();
    ofn.lpstrFile = first.data();
    ofn.nMaxFile = static_cast<DWORD>(first.size());
    ofn.lpstrInitialDir = request.initialFolder.empty() ? nullptr : request.initialFolder.c_str();
    ofn.lpstrTitle = request.title.empty() ? nullptr : request.title.c_str();
    ofn.lpstrDefExt = request.defaultExtension.empty() ? nullptr : request.defaultExtension.c_str();
    ofn.Flags = request.flags | OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLESIZING;
    ofn.lpfnHook = &Hook;
    ofn.lCustData = reinterpret_cast<LPARAM>(&state);
    state.ofn = &ofn;
    if (!GetOpenFileNameW(&ofn))
        return false;

    // One full path, or the folder and then each name, every string ended by a NUL.
    const wchar_t* at = ofn.lpstrFile;
    const wchar_t* end = ofn.lpstrFile + ofn.nMaxFile;
    std::vector<std::wstring> strings;
    while (at < end && *at) {
        strings.emplace_back(at);
        at += strings.back().size() + 1;
    }
    chosen.clear();
    if (strings.size() == 1) {
        chosen.push_back(strings.front());
    } else if (strings.size() > 1) {
        std::wstring folder = strings.front();
        if (folder.back() != L'\\')
            folder += L'\\';
        for (size_t i = 1; i < strings.size(); ++i)
            chosen.push_back(folder + strings[i]);
    }
    return !chosen.empty();
}
