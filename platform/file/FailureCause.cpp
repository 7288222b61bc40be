/*
 * Translates system error numbers into the layer's causes and into CFileException codes through
 * the shared kSystemErrorMeanings table. Error 0 means no failure in both directions and is
 * handled before the lookup. CauseOf maps the causes that the layer finds itself straight to
 * exception codes, and otherwise goes back through the system number.
 */
#include "FailureCause.h"

#include "CException.h"
#include "SystemSteps.h"

namespace {

const CSystemErrorMeaning* MeaningOf(long error)
{
    for (std::size_t k = 0; k < kSystemErrorMeaningCount; ++k)
        for (const long known : kSystemErrorMeanings[k].errors)
            if (known != 0 && known == error)
                return &kSystemErrorMeanings[k];
    return nullptr;
}

}  // namespace

int CFileException::OsErrorToCause(int error)
{
    if (error == 0)
        return none;
    const CSystemErrorMeaning* meaning = MeaningOf(error);
    // A non-zero number that is absent from the table becomes genericException.
    return meaning ? meaning->cause : genericException;
}

CFailureCause AfxSystemFailureCause(long osError)
{
    if (osError == 0)
        return CFailureCause::none;
    const CSystemErrorMeaning* meaning = MeaningOf(osError);
    return meaning ? meaning->failure : CFailureCause::other;
}

int CFileException::CauseOf(CFailureCause failure, long osError)
{
    switch (failure) {
    case CFailureCause::none:
        return none;
    case CFailureCause::noFreeInodes:
        return diskFull;
    case CFailureCause::changedWhileFiltered:
    case CFailureCause::changedByAnotherProgram:
        return sharingViolation;
    case CFailureCause::isFolder:
    case CFailureCause::notRegularFile:
    case CFailureCause::symbolicLink:
    case CFailureCause::backupFolderForeign:
    case CFailureCause::backupFolderShared:
    case CFailureCause::noCacheFolder:
        return accessDenied;
    default:
        // A cause the system reported is mapped through its error number; the same cause found by
        // the layer, with osError 0, becomes genericException.
        return osError != 0 ? OsErrorToCause(static_cast<int>(osError)) : genericException;
    }
}
