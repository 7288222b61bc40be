#include "OutcomeMessages.h"

const char* OutcomeReason(FileOutcome outcome)
{
    switch (outcome) {
    case FileOutcome::Filtered:
        return nullptr;
    case FileOutcome::OpenFailed:
        return "cannot be opened";
    case FileOutcome::TooSmall:
        return "too short for its dimensions";
    case FileOutcome::Unsupported:
        return "not a 24-bit uncompressed BMP";
    case FileOutcome::WriteFailed:
        return "cannot be written (read-only or locked)";
    }
    return "unknown failure";
}
