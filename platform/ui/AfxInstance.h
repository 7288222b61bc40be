#pragma once
// One window for a program's files. A start that finds the program's window already open on
// the same desktop hands its files to that window instead of opening a second one; the
// window gets them as WM_COPYDATA with dwData kAfxOpenFilesData and the full paths, each
// ended by a NUL.
//
// Only the same user's starts on the same display are heard: they meet at a socket in the
// user's private runtime folder ($XDG_RUNTIME_DIR, which must belong to the user and be closed
// to everyone else), and a peer of any other user is turned away. With no such folder, or no
// real display, every start opens its own window.

#include <vector>

#include "AfxDefs.h"
#include "CString.h"

class CWnd;

constexpr UINT_PTR kAfxOpenFilesData = 0x46494C45;

// TRUE when a running instance took the files; FALSE when there is none to take them.
BOOL AfxHandToRunningInstance(const char* lpszName, const std::vector<CString>& files);

// From now on, files handed over by later starts reach pWnd, in turn with its other
// messages. Null stops listening. Only one window listens per name and desktop: while another
// instance's window does, this one stays deaf.
void AfxListenForInstances(const char* lpszName, CWnd* pWnd);
