#pragma once
// Everything a program written on the framework includes.

#include "AfxDefs.h"
#include "AfxIcons.h"
#include "AfxInstance.h"
#include "AfxModal.h"
#include "CDataExchange.h"
#include "CDialog.h"
#include "CException.h"
#include "CFileDialog.h"
#include "CMenu.h"
#include "CPaintDC.h"
#include "CString.h"
#include "CWinApp.h"
#include "CWnd.h"
#include "DialogTemplate.h"
#include "MessageMap.h"
