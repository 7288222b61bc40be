#pragma once
// A dialog template as the system's dialog manager reads it: the extended in-memory form
// (DLGTEMPLATEEX and one DLGITEMTEMPLATEEX per control), with its texts in UTF-16. The Win32
// windows are made from it by DialogBoxIndirectParamW and CreateDialogIndirectParamW.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "DialogTemplate.h"

// The template's words, little-endian as the system reads them. The dialog manager wants
// the block DWORD-aligned, which the vector's storage is.
std::vector<std::uint16_t> AfxBuildDialogResource(const AFX_DIALOG_TEMPLATE& dialogTemplate);

// UTF-8 as UTF-16; a byte that starts no valid sequence becomes U+FFFD.
std::u16string AfxUtf16FromUtf8(std::string_view text);

// The system's predefined window classes, by their atoms.
constexpr std::uint16_t kAfxButtonAtom = 0x0080;
constexpr std::uint16_t kAfxEditAtom = 0x0081;
constexpr std::uint16_t kAfxStaticAtom = 0x0082;
constexpr std::uint16_t kAfxListBoxAtom = 0x0083;
