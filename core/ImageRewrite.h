#pragma once
// The batch's rewrite of BMP files (BmpFormat.h) through the palette filter, one streamed pass
// per file: the header and length are checked, then the file is read in pieces into one buffer
// that serves every piece of every file, each piece is filtered and written to the file's
// replacement (CReplacementFile.h). Memory stays at one piece whatever the file's size.
//
// Replacements are put in place in groups: a group's files are written, written out to disk
// together, then flushed side by side (CReplacementFile::FlushAll), renamed in order, and their
// folders flushed once. A file is renamed only after its content is on disk, so a crash leaves each
// file either old or new. Each original stays locked until it is renamed. A group holds at
// most kGroupFiles files and, unless it is one file, kGroupBytes bytes, so a batch of large
// files needs room for only one copy at a time.
//
// Each file is taken once by a rewriter: a file met again, by the same name, another
// spelling, a symbolic or a hard link, is known by its identity and left alone, since
// a second pass would darken it again.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BmpFormat.h"
#include "CReplacementFile.h"
#include "FileStatus.h"
#include "FilterPath.h"
#include "OutputFolder.h"
#include "Palette.h"
#include "UndoForecast.h"

constexpr std::size_t kPieceSize = std::size_t{1} << 20;
// What Tavrel's rewrites are known by: hidden files ".NAME.tavrel-XXXXXX", backups in
// ~/.cache/tavrel.
constexpr const char* kHiddenFileTag = "tavrel";
constexpr std::size_t kGroupFiles = 1024;
constexpr std::uint64_t kGroupBytes = std::uint64_t{64} << 20;

// Duplicate is neither filtered nor an error: the file was taken by an earlier name. The last
// two refuse a copy to an output folder: one that would be written over an image of the run,
// and one whose name an earlier image's copy has taken.
enum class FileOutcome { Filtered, OpenFailed, TooSmall, Unsupported, WriteFailed, Duplicate, OutputIsInput, NameTaken };

// What happened to one file, and for a file that could not be opened or written, why: the
// file layer's cause (for Unsupported, beyondFormatLimits when the file is too large for BMP's
// size fields) with the system's own error number beside it, which only words the reason, and
// whether it was the backup of an in-place rewrite that could not be made.
struct FileResult {
    FileResult(FileOutcome outcome_ = FileOutcome::Filtered, CFileFailure failure = {}, bool backupFailed_ = false,
               bool inPlace_ = false)
        : outcome(outcome_), cause(failure.cause), osError(failure.lOsError), backupFailed(backupFailed_), inPlace(inPlace_)
    {
    }

    CFileFailure Failure() const { return CFileFailure{cause, osError}; }

    FileOutcome outcome = FileOutcome::Filtered;
    CFailureCause cause = CFailureCause::none;
    long osError = 0;
    bool backupFailed = false;
    bool inPlace = false;  // Filtered in the same inode rather than replaced: the way actually taken, once settled.
    std::size_t sameAs = 0;  // For Duplicate: the earlier call, counted from 0, that named the same file.
    // With backupFailed, or an undo foretold noBackupFolder: the backup folder that cannot be used, when known.
    std::string backupFolder;
    std::string backup;        // Where the file's content as it was read is kept, when only there.
    std::vector<std::string> leftovers;  // Hidden files of this file that could not be removed.
    std::string output;     // With an output folder: where the file's copy goes, as named there.
    bool outputNew = false;  // That copy is a new file, where none of its name was.
    // For OutputIsInput, the other image of the run that the copy would be written over (empty
    // when it is the image itself); for NameTaken, the earlier image whose copy has the name.
    std::string otherImage;
    std::optional<FilterCounts> counts;  // What the pixels took, when asked for.
    UndoForecast undo = UndoForecast::untold;  // A dry run's word on undoing it, when asked for.

    bool operator==(const FileResult&) const = default;
};

// What a file whose header CheckImageHeader refused comes to, as the run tells it: TooSmall or
// Unsupported, the latter with the cause beyondFormatLimits for a file too large for BMP's size fields.
FileResult HeaderRefusal(ImageLoadError refusal, const BYTE* header, std::uint64_t length);

class ImageRewriter {
public:
    // pieceSize, at least 3, is the most read at once.
    explicit ImageRewriter(const Palette& palette, std::size_t pieceSize = kPieceSize);
    // From now on each file's filtered copy goes to folder under the file's own name, made as
    // safely as a replacement, and the files themselves are only read. No copy is written over
    // any of images, the run's files, by whatever name. The folder is opened here, as its name
    // leads now, and held: every copy goes into that folder, whatever becomes of its name (see
    // OutputFolder.h). 0 when it is held, otherwise the system's error.
    long SetOutputFolder(const std::string& folder, const std::vector<CString>& images);
    // From now on each result tells what each pixel took (FilterCounts); a dry run then reads
    // the pixels too.
    void CountMatches(bool count) { m_counting = count; }
    // From now on each file's original is kept in run before it is lost (KeptRuns.h).
    void KeepOriginalsIn(CKeptRun* run) { m_keep = run; }
    ImageRewriter(const ImageRewriter&) = delete;
    ImageRewriter& operator=(const ImageRewriter&) = delete;
    ~ImageRewriter();  // Replacements not yet put in place are dropped; their originals stay.

    // Rewrites the file at path in place (or writes its copy to the output folder), or says why
    // it cannot: OpenFailed, TooSmall and Unsupported before anything is written, WriteFailed
    // when the file (or its copy) cannot be written, OutputIsInput and NameTaken for a copy,
    // Duplicate when an earlier call took the same file, and Filtered once its replacement is
    // complete (it is in place by the next Commit). An exception from file access or
    // allocation first puts earlier files in place, then passes to the caller; FailedFile
    // tells whose it is.
    FileResult Rewrite(const char* path);
    // Answers what Rewrite would, by the same tests (Filtered for a file it would rewrite,
    // with inPlace telling how), but writes and creates nothing.
    FileResult Check(const char* path);

    // Puts every complete replacement in place.
    void Commit();

    // How many Rewrite or Check calls came before the one whose file the last exception was about.
    std::size_t FailedFile() const { return m_failedFile; }
    // How many calls, from the first, are over for good: their files are in place or left
    // alone, while later ones may wait for Commit. A call under way counts among them.
    std::size_t Settled() const;
    // The image bytes gone through so far: read and rewritten, or checked fit by Check.
    std::uint64_t BytesDone() const { return m_bytesDone; }
    // The length of the file the last call opened.
    std::uint64_t CurrentLength() const { return m_currentLength; }
    // report is called after each piece is written, so that a caller can show how far a
    // large file has got.
    void SetPieceReport(std::function<void()> report) { m_pieceReport = std::move(report); }
    // Results that changed since they were given out, by call: a file another program changed
    // before its replacement went in, or one rewritten in place because its rename was refused.
    // Each is given out once.
    std::vector<std::pair<std::size_t, FileResult>> TakeRevisions();

private:
    struct Pending;
    using Identity = CFileIdentity;
    struct Image {
        BYTE header[kHeaderSize];
        ImageGeometry geometry;
        std::uint64_t length = 0;
        Identity identity{};
    };

    std::optional<FileResult> OpenImage(const char* path, std::size_t file, CFile& source, Image& image);
    std::optional<FileResult> ClaimOutput(const char* path, const Image& image, std::string& output);
    FileResult Stream(const char* path, std::size_t file);
    FileResult Refused(const CReplacementFile& replacement, const CFileException& error) const;
    void PutInPlace(std::vector<std::unique_ptr<Pending>>& group, std::size_t count);
    void FlushFolders(const std::vector<std::unique_ptr<Pending>>& group, std::size_t count);
    BYTE* Piece(std::uint64_t fileLength);

    FilterTable m_table;
    std::size_t m_pieceSize;
    std::size_t m_groupFiles;
    std::unique_ptr<BYTE[]> m_piece;
    std::size_t m_pieceCapacity = 0;
    CHiddenFileIndex m_hiddenFiles{kHiddenFileTag};  // Leftovers of earlier rewrites, each folder read once.
    std::vector<std::unique_ptr<Pending>> m_pending;
    std::uint64_t m_pendingBytes = 0;
    std::size_t m_files = 0;
    std::size_t m_failedFile = 0;
    std::map<Identity, std::size_t> m_seen;  // Every file taken so far, and the call that took it.
    std::string m_outputFolder;  // Empty when files are rewritten where they are; else as named.
    COutputFolder m_output;      // That folder, held.
    std::map<Identity, std::string> m_images;  // With an output folder: the run's files, by identity.
    std::map<std::string, std::string> m_outputNames;  // The copies' names taken, and the image of each.
    bool m_counting = false;
    CKeptRun* m_keep = nullptr;
    std::uint64_t m_bytesDone = 0;
    std::uint64_t m_currentLength = 0;
    std::function<void()> m_pieceReport;
    std::vector<std::pair<std::size_t, FileResult>> m_revisions;
};
