#pragma once
// How a message from the system reaches a framework window: the dialog procedure runs it
// through the message map, and a handler that leaves it to the default processing
// (CWnd::DefWindowProc) hands it back to the system's dialog manager. Messages the
// framework sends itself go through the system too, so they take the same road.

#include "AfxDefs.h"

class CWnd;

// Runs message through pWnd's WindowProc; answers whether a handler took it, and its result.
bool AfxDispatchFromSystem(CWnd* pWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

// Called by the default processing: the message being dispatched, if it is this one, goes back
// to the system.
void AfxLeaveToSystem(UINT message);
