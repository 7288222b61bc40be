#pragma once
// The two steps of the modal protocol that each windowing system takes its own way. For the
// framework's own use.

#include <functional>

#include "AfxDefs.h"

// Calls call from inside the modal loop about to run for hWnd (null for a window the system
// makes inside its loop), again and again until it answers true.
void AfxCallInsideModalLoop(HWND hWnd, std::function<bool()> call);

// After the loop: the window is hidden, and its owner, when it is still shown, becomes the
// active window again whatever the window manager decides, so that the keyboard goes back to it.
void AfxAfterModal(HWND hWnd, HWND owner);
