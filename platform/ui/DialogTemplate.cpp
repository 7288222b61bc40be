/*
 * Keeps the program's template lookup, answering null while none is installed, and converts dialog
 * units to pixels by rounded scaling.
 */
#include "DialogTemplate.h"

namespace {

DialogTemplateLookup g_dialogTemplates = nullptr;

int MulDivRounded(int number, int numerator, int denominator)
{
    const long long product = static_cast<long long>(number) * numerator;
    const long long half = denominator / 2;
    // The product is taken in 64 bits, and halves round away from zero. For 7 units at cx 7: (49 +
    // 2) / 4 = 12, and for -7 units: (-49 - 2) / 4 = -12.
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

}  // namespace

void AfxSetDialogTemplates(DialogTemplateLookup lookup)
{
    g_dialogTemplates = lookup;
}

const AFX_DIALOG_TEMPLATE* AfxFindDialogTemplate(UINT id)
{
    return g_dialogTemplates ? g_dialogTemplates(id) : nullptr;
}

int AfxMapDialogX(int dialogUnits, AfxBaseUnits units)
{
    return MulDivRounded(dialogUnits, units.cx, 4);
}

int AfxMapDialogY(int dialogUnits, AfxBaseUnits units)
{
    return MulDivRounded(dialogUnits, units.cy, 8);
}
