/*
 * Fills the shared table of error meanings from the POSIX column of each row, and turns an errno
 * value into text with strerror.
 */
#include "CException.h"
#include "FailureCause.h"
#include "SystemErrorMeanings.h"
#include "SystemSteps.h"

#include <cerrno>
#include <cstring>

#define TAVREL_POSIX_ROW(cause, failure, posix, windows) TAVREL_ERROR_MEANING(cause, failure, posix)
const CSystemErrorMeaning kSystemErrorMeanings[] = {TAVREL_SYSTEM_ERROR_MEANINGS(TAVREL_POSIX_ROW)};
const std::size_t kSystemErrorMeaningCount = std::size(kSystemErrorMeanings);

std::string AfxSystemErrorText(long osError)
{
    return std::strerror(static_cast<int>(osError));
}
