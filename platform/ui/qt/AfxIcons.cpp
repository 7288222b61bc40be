/*
 * Loads icons by resource ID through the lookup set by AfxSetIconTable and caches each one for the
 * program's life. An HICON is the address of its cached AfxIconData, so the same ID always gives
 * the same handle. A failed load is not cached, so a later call tries again.
 */
#include "AfxIcons.h"
#include "AfxQt.h"

#include <QIcon>
#include <map>
#include <memory>

struct AfxIconData {
    QIcon icon;
};

namespace {

IconTableLookup g_iconTable = nullptr;

std::map<UINT, std::unique_ptr<AfxIconData>>& LoadedIcons()
{
    static std::map<UINT, std::unique_ptr<AfxIconData>> icons;
    return icons;
}

}  // namespace

void AfxSetIconTable(IconTableLookup lookup)
{
    g_iconTable = lookup;
}

HICON AfxLoadIcon(UINT nIDResource)
{
    auto& icons = LoadedIcons();
    if (const auto found = icons.find(nIDResource); found != icons.end())
        return found->second.get();
    const char* path = g_iconTable ? g_iconTable(nIDResource) : nullptr;
    if (!path)
        return nullptr;
    QIcon icon(QString::fromUtf8(path));
    // A path Qt cannot read gives a null icon or one with no sizes, and either one returns null.
    if (icon.isNull() || icon.availableSizes().isEmpty())
        return nullptr;
    auto data = std::make_unique<AfxIconData>(AfxIconData{icon});
    HICON handle = data.get();
    icons.emplace(nIDResource, std::move(data));
    return handle;
}

const QIcon& AfxIconOf(HICON hIcon)
{
    static const QIcon none;
    return hIcon ? hIcon->icon : none;
}

int GetSystemMetrics(int nIndex)
{
    switch (nIndex) {
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    default:
        return 0;
    }
}
