#pragma once
// Dialog templates as data: the window and its controls in dialog units, in tab order. A
// program installs a lookup by template id, as it installs its string table.

#include <cstddef>

#include "AfxDefs.h"

struct AFX_DIALOG_ITEM {
    AfxControlClass windowClass;
    int id;
    const char* text;  // Null for none.
    short x, y, cx, cy;
    DWORD style;
    UINT imageId = 0;  // The icon of an SS_ICON static.
};

struct AFX_DIALOG_TEMPLATE {
    UINT id;
    short cx, cy;
    const char* caption;
    DWORD style;
    DWORD exStyle;
    const char* fontFace;
    WORD pointSize;
    const AFX_DIALOG_ITEM* items;
    std::size_t itemCount;
};

using DialogTemplateLookup = const AFX_DIALOG_TEMPLATE* (*)(UINT id);
void AfxSetDialogTemplates(DialogTemplateLookup lookup);
const AFX_DIALOG_TEMPLATE* AfxFindDialogTemplate(UINT id);

// A dialog font's base units: the average width of A-Z and a-z, and the height, in pixels.
struct AfxBaseUnits {
    int cx;
    int cy;
};

// Dialog units in pixels: horizontal ones are scaled by cx / 4, vertical ones by cy / 8,
// each rounded to the nearest pixel. Position and size are converted separately, as the
// dialog manager converts them.
int AfxMapDialogX(int dialogUnits, AfxBaseUnits units);
int AfxMapDialogY(int dialogUnits, AfxBaseUnits units);
