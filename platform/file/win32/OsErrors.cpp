/*
 * Builds this platform's table of system error meanings and turns a Windows error number into
 * readable text. Each row of the shared list keeps its Windows number.
 */
#include "AfxTypes.h"
#include "CException.h"
#include "FailureCause.h"
#include "SystemErrorMeanings.h"
#include "SystemSteps.h"
#include "FileSteps.h"
#include "WindowsErrors.h"

// Each row carries both a POSIX and a Windows number, and this expansion keeps only the Windows
// one.
#define TAVREL_WINDOWS_ROW(cause, failure, posix, windows) TAVREL_ERROR_MEANING(cause, failure, windows)
const CSystemErrorMeaning kSystemErrorMeanings[] = {TAVREL_SYSTEM_ERROR_MEANINGS(TAVREL_WINDOWS_ROW)};
const std::size_t kSystemErrorMeaningCount = std::size(kSystemErrorMeanings);

std::string AfxSystemErrorText(long osError)
{
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text, so the buffer argument is
    // the address of the pointer. Language 0 lets the system choose.
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, static_cast<DWORD>(osError), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string said = text ? AfxNarrow(text, length) : std::string();
    if (text)
        ::LocalFree(text);
    // The system's sentence ends in a full stop and a line break; messages add their own.
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ' || said.back() == '.'))
        said.pop_back();
    // When the system has no text, the result is the number itself, for example "error 1295".
    return said.empty() ? "error " + std::to_string(osError) : said;
}
