#pragma once
// Plain words for why a file of a batch was not filtered, for what else a run has to tell,
// and for why a palette was refused, as the command line and the dialog both tell them.

#include <cstdint>
#include <string>
#include <vector>

#include "CBackupFolder.h"
#include "CException.h"
#include "ImageRewrite.h"

// The reason for a failed result, or an empty string for Filtered and Duplicate.
std::string OutcomeReason(const FileResult& result);
// What a run tells once, whatever its files' outcomes, of the hidden files they left that could
// not be removed (an append-only folder): how many, and the first of them; empty when none.
std::string StuckLeftoversNote(const std::vector<FileResult>& results);
// What a run did about a killed run's backup: "restored FILE from an interrupted run", and so on.
std::string InterruptedRewriteNote(const CInterruptedRewrite& note);

// Why the folder given for the copies cannot take them, from AfxCheckFolder's answer.
std::string OutputFolderReason(long error);

// Why a palette could not be opened or read, for the command line (the dialog shows the
// framework's text instead).
std::string PaletteOpenReason(const CFileException& error);
// Why a palette of length bytes was refused; firstBytes are its first two bytes, so that an
// image given where the palette goes is told as such.
std::string PaletteSizeReason(std::uint64_t length, const std::string& firstBytes);
