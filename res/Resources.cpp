/*
 * Supplies the version information and, while static objects are made, installs the dialog, string
 * and icon tables and that information in the framework through an unused flag's initialiser.
 */
#include "Resources.h"

#include "Version.h"

const AFX_VERSION_INFO& TavrelVersionInfo()
{
    static const AFX_VERSION_INFO info = {"Tavrel", kTavrelFileVersion, kTavrelFileVersion, "tavrel"};
    return info;
}

namespace {

const bool g_installed = [] {
    AfxSetDialogTemplates(&TavrelDialogTemplate);
    AfxSetStringTable(&TavrelString);
    AfxSetIconTable(&TavrelIcon);
    AfxSetVersionInfo(&TavrelVersionInfo());
    return true;
}();

}  // namespace
