#include "ImageRewrite.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "CFile.h"
#include "CReplacementFile.h"
#include "FullPath.h"
#include "ImagePass.h"
#include "PaletteFilter.h"

struct ImageRewriter::Pending {
    CFile source;  // Holds the original's lock, and its inode, until it is replaced.
    CReplacementFile replacement{kHiddenFileTag};
    Identity original{};
    std::size_t file = 0;
    FileResult result;  // As given out; revised if the way taken or the outcome changes.
};

namespace {

FileOutcome OutcomeOf(ImageLoadError error)
{
    switch (error) {
    case ImageLoadError::None:
        return FileOutcome::Filtered;
    case ImageLoadError::TooSmall:
        return FileOutcome::TooSmall;
    case ImageLoadError::Unsupported:
        return FileOutcome::Unsupported;
    default:
        return FileOutcome::OpenFailed;
    }
}

FileResult DuplicateOf(std::size_t earlier)
{
    FileResult result{FileOutcome::Duplicate};
    result.sameAs = earlier;
    return result;
}

// Whether an exception tells of another program's change, which makes that one file an error
// instead of ending the batch.
bool IsChangeByAnother(const CFileException& error)
{
    return error.m_failureCause == CFailureCause::changedByAnotherProgram ||
           error.m_failureCause == CFailureCause::changedWhileFiltered;
}

FileResult ChangedResult(const CFileException& error)
{
    FileResult result{FileOutcome::WriteFailed, error.Failure()};
    result.backup = error.m_strBackup.str();
    return result;
}

// An Unsupported header whose only fault is a pixel area beyond BMP's 32-bit size fields.
bool IsTooLargeForBmp(const BYTE* header, std::uint64_t length)
{
    const std::uint64_t largest = kHeaderSize + std::uint64_t{UINT32_MAX};
    ImageGeometry geometry;
    return length > largest && CheckImageHeader(header, largest, geometry) != ImageLoadError::Unsupported;
}

// Room before each piece for the header, which goes out with the first one.
constexpr std::size_t kHeaderRoom = 64;
static_assert(kHeaderRoom >= kHeaderSize);

// Each pending file holds up to five descriptors (the original read, the hidden file, and a
// share of their folder; in place, the original opened for writing, the backup and its record,
// and the backup folder instead of the hidden file); a group leaves most of the process's
// share free. The share is first made as large as the system allows: the larger the group,
// the fewer times a batch waits for the disk.
std::size_t GroupFilesAllowed()
{
    return std::clamp<std::size_t>(AfxRaiseDescriptorLimit() / 8, 1, kGroupFiles);
}

// Each piece gone through counts as done, and the caller hears how far the file has got.
class ProgressSink : public PieceSink {
public:
    ProgressSink(std::uint64_t& bytesDone, const std::function<void()>& report) : m_bytesDone(bytesDone), m_report(report) {}

    void Filtered(BYTE*, std::uint64_t, std::size_t count) override
    {
        m_bytesDone += count;
        if (m_report)
            m_report();
    }

private:
    std::uint64_t& m_bytesDone;
    const std::function<void()>& m_report;
};

// Each piece goes to the replacement, the first with the header in the room before it.
class ReplacementSink : public ProgressSink {
public:
    ReplacementSink(CReplacementFile& replacement, std::uint64_t& bytesDone, const std::function<void()>& report)
        : ProgressSink(bytesDone, report), m_replacement(replacement)
    {
    }

    void Filtered(BYTE* piece, std::uint64_t at, std::size_t count) override
    {
        m_replacement.Write(piece - m_lead, static_cast<UINT>(m_lead + count));
        m_lead = 0;
        ProgressSink::Filtered(piece, at, count);
    }

    // An image with no pixel bytes is its header alone.
    void Finish(const BYTE* piece)
    {
        if (m_lead)
            m_replacement.Write(piece - m_lead, static_cast<UINT>(m_lead));
    }

private:
    CReplacementFile& m_replacement;
    std::size_t m_lead = kHeaderSize;
};

}  // namespace

FileResult HeaderRefusal(ImageLoadError refusal, const BYTE* header, std::uint64_t length)
{
    FileResult result{OutcomeOf(refusal)};
    if (refusal == ImageLoadError::Unsupported && IsTooLargeForBmp(header, length))
        result.cause = CFailureCause::beyondFormatLimits;
    return result;
}

ImageRewriter::ImageRewriter(const Palette& palette, std::size_t pieceSize)
    : m_pieceSize(std::max<std::size_t>(pieceSize, 3)), m_groupFiles(GroupFilesAllowed())
{
    BuildFilterTable(palette.bytes, kPaletteSearchCount, m_table);
}

ImageRewriter::~ImageRewriter() = default;

void ImageRewriter::SetOutputFolder(const std::string& folder, const std::vector<CString>& images)
{
    m_outputFolder = folder;
    m_images.clear();
    for (const CString& image : images)
        if (Identity identity; AfxGetFileIdentity(image, identity))
            m_images.emplace(identity, image.str());
}

FileResult ImageRewriter::Rewrite(const char* path)
{
    const std::size_t file = m_files++;
    m_failedFile = file;  // A failing Commit names its own file instead.
    try {
        return Stream(path, file);
    } catch (...) {
        Commit();
        throw;
    }
}

FileResult ImageRewriter::Check(const char* path)
{
    const std::size_t file = m_files++;
    m_failedFile = file;
    CFile source;
    Image image;
    if (std::optional<FileResult> refusal = OpenImage(path, file, source, image))
        return *refusal;
    std::string output;
    if (std::optional<FileResult> refusal = ClaimOutput(path, image, output))
        return *refusal;
    CReplacementFile replacement{kHiddenFileTag};
    CFileException error;
    if (!(output.empty() ? replacement.Check(source, &error) : replacement.Check(output.c_str(), &error))) {
        FileResult result = Refused(replacement, error);
        result.output = output;
        return result;
    }
    FileResult result{FileOutcome::Filtered, CFileFailure{}, false, replacement.GetMethod() == CReplacementFile::rewriteInPlace};
    result.output = output;
    result.outputNew = replacement.MakesNewFile();
    if (m_counting) {
        // The pixels are read and filtered in memory only, to tell what a run would make of them.
        FilterCounts counts;
        m_bytesDone += kHeaderSize;
        ProgressSink sink(m_bytesDone, m_pieceReport);
        FilterPieces(source, image.length, image.geometry, m_table, &counts, Piece(image.length), m_pieceSize, sink);
        result.counts = counts;
    } else {
        m_bytesDone += image.length;
    }
    return result;
}

std::optional<FileResult> ImageRewriter::ClaimOutput(const char* path, const Image& image, std::string& output)
{
    if (m_outputFolder.empty())
        return std::nullopt;
    const std::string name = AfxFileNameOf(path);
    output = AfxJoinPath(m_outputFolder, name);
    FileResult refusal{FileOutcome::NameTaken};
    refusal.output = output;
    if (const auto [earlier, added] = m_outputNames.emplace(AfxFileNameKey(name), path); !added) {
        refusal.otherImage = earlier->second;
        return refusal;
    }
    // The copy's name may already lead to an image of the run: the image itself (a link to
    // it, or the folder it is in) or another one.
    if (Identity there; AfxGetFileIdentity(output.c_str(), there)) {
        refusal.outcome = FileOutcome::OutputIsInput;
        if (there == image.identity)
            return refusal;
        if (const auto other = m_images.find(there); other != m_images.end()) {
            refusal.otherImage = other->second;
            return refusal;
        }
    }
    return std::nullopt;
}

std::optional<FileResult> ImageRewriter::OpenImage(const char* path, std::size_t file, CFile& source, Image& image)
{
    // Looked up by what the name leads to before it is opened: a file taken earlier is not
    // opened again, so one still waiting in the group never meets its own lock.
    Identity named;
    const bool found = AfxGetFileIdentity(path, named);
    if (found)
        if (const auto earlier = m_seen.find(named); earlier != m_seen.end())
            return DuplicateOf(earlier->second);
    CFileException error;
    // Exclusive from the read on: no one may change the file between our read and our save. A
    // file whose copy goes elsewhere is only read, and shared with other readers.
    const UINT share = m_outputFolder.empty() ? UINT{CFile::shareExclusive} : UINT{0};
    if (!source.Open(path, CFile::typeBinary | CFile::modeRead | share, &error)) {
        if (found)
            m_seen.emplace(named, file);
        return FileResult{FileOutcome::OpenFailed, error.Failure()};
    }
    // What the file was as it was opened: the rewrite is measured against that, so that any
    // change by another program from then on is seen before the replacement goes in.
    const CFileStatus& opened = source.GetStatusAtOpen();
    image.identity = opened.identity;
    // The name led elsewhere by the time it was opened.
    if (const auto [earlier, added] = m_seen.emplace(image.identity, file); !added)
        return DuplicateOf(earlier->second);

    image.length = opened.stamp.length;
    m_currentLength = image.length;
    if (const ImageLoadError refusal = ReadImageHeader(source, image.length, image.header, image.geometry); refusal != ImageLoadError::None)
        return HeaderRefusal(refusal, image.header, image.length);
    return std::nullopt;
}

FileResult ImageRewriter::Refused(const CReplacementFile& replacement, const CFileException& error) const
{
    FileResult result{FileOutcome::WriteFailed, error.Failure(), replacement.BackupFailed()};
    if (result.backupFailed)
        result.backupFolder = replacement.GetBackupFolder();
    result.leftovers = replacement.GetStuckLeftovers();
    return result;
}

std::vector<std::pair<std::size_t, FileResult>> ImageRewriter::TakeRevisions()
{
    return std::exchange(m_revisions, {});
}

FileResult ImageRewriter::Stream(const char* path, std::size_t file)
{
    auto pending = std::make_unique<Pending>();
    pending->file = file;
    CFile& source = pending->source;
    Image image;
    if (std::optional<FileResult> refusal = OpenImage(path, file, source, image))
        return *refusal;
    pending->original = image.identity;
    const std::uint64_t length = image.length;
    std::string output;
    if (std::optional<FileResult> refusal = ClaimOutput(path, image, output))
        return *refusal;

    // A large file goes alone, so that there is never more than one large copy on disk.
    if (!m_pending.empty() && m_pendingBytes + length > kGroupBytes)
        Commit();
    // Taken before anything is written, so that running out of memory leaves nothing to undo.
    BYTE* piece = Piece(length);
    CReplacementFile& replacement = pending->replacement;
    CFileException error;
    if (!(output.empty() ? replacement.Open(source, &error, &m_hiddenFiles)
                         : replacement.Open(output.c_str(), &error, &m_hiddenFiles))) {
        FileResult result = Refused(replacement, error);
        result.output = output;
        return result;
    }

    FilterCounts counts;
    try {
        // The header goes out with the first piece, in one write: a small file is then one
        // write and one start of its way to the disk, and its first page is written once.
        std::memcpy(piece - kHeaderSize, image.header, kHeaderSize);
        m_bytesDone += kHeaderSize;
        ReplacementSink sink(replacement, m_bytesDone, m_pieceReport);
        FilterPieces(source, length, image.geometry, m_table, m_counting ? &counts : nullptr, piece, m_pieceSize, sink);
        sink.Finish(piece);
        // An image that is only read is not locked against programs that take no lock: one
        // that wrote it meanwhile may have torn the copy, which is then dropped.
        if (!output.empty() && !source.IsUnchangedSinceOpen())
            throw CFileException(CFileFailure{CFailureCause::changedByAnotherProgram}, source.GetFilePath());
    } catch (const CFileException& failure) {
        // Another program's change is that file's error; it has been left as that program made it.
        if (IsChangeByAnother(failure)) {
            // The image's own change is told of the image, the copy's of the copy.
            const bool ofImage = failure.m_strFileName == source.GetFilePath();
            if (ofImage)
                replacement.Abandon();
            FileResult result = ChangedResult(failure);
            if (!ofImage)
                result.output = output;
            return result;
        }
        // An in-place rewrite gets its original bytes back; if even that fails, that is the
        // error the user must hear of.
        replacement.Abandon();
        throw;
    } catch (...) {
        replacement.Abandon();
        throw;
    }
    FileResult result{FileOutcome::Filtered, CFileFailure{}, false, replacement.GetMethod() == CReplacementFile::rewriteInPlace};
    result.leftovers = replacement.GetStuckLeftovers();
    result.output = output;
    result.outputNew = replacement.MakesNewFile();
    if (m_counting)
        result.counts = counts;
    pending->result = result;

    m_pendingBytes += length;
    m_pending.push_back(std::move(pending));
    if (m_pending.size() >= m_groupFiles || m_pendingBytes >= kGroupBytes)
        Commit();
    return result;
}

BYTE* ImageRewriter::Piece(std::uint64_t fileLength)
{
    // Small files take a small buffer; it grows with the files up to one piece. The header's
    // room comes before it, so that the pixels start where the allocation is aligned.
    const std::size_t needed = static_cast<std::size_t>(std::min<std::uint64_t>(m_pieceSize, fileLength));
    if (m_pieceCapacity < needed) {
        std::size_t capacity = 4096;
        while (capacity < needed)
            capacity *= 2;
        capacity = std::min(capacity, m_pieceSize);
        m_piece.reset();
        m_pieceCapacity = 0;
        m_piece.reset(new BYTE[kHeaderRoom + capacity]);
        m_pieceCapacity = capacity;
    }
    return m_piece.get() + kHeaderRoom;
}

std::size_t ImageRewriter::Settled() const
{
    return m_pending.empty() ? m_files : m_pending.front()->file;
}

void ImageRewriter::Commit()
{
    std::vector<std::unique_ptr<Pending>> group = std::move(m_pending);
    m_pending.clear();
    m_pendingBytes = 0;
    std::size_t flushed = 0;
    try {
        // All the group's content written out first: then the first flush makes every file's
        // durable at once, and the others' flushes, waiting side by side, share the disk's
        // cache flushes instead of each waiting for one in turn.
        std::vector<CReplacementFile*> files;
        files.reserve(group.size());
        for (const std::unique_ptr<Pending>& done : group) {
            if (group.size() > 1)
                done->replacement.WriteOut();
            files.push_back(&done->replacement);
        }
        CReplacementFile::FlushAll(files, flushed);
    } catch (...) {
        m_failedFile = group[flushed]->file;
        PutInPlace(group, flushed);
        throw;
    }
    PutInPlace(group, group.size());
    // Each replaced original is freed as it is closed, which waits on the disk: closed side by
    // side, the group's waits overlap.
    try {
        std::vector<CFile*> sources;
        sources.reserve(group.size());
        for (const std::unique_ptr<Pending>& done : group)
            sources.push_back(&done->source);
        CFile::CloseAll(sources);
    } catch (const std::bad_alloc&) {
        // Every file is in place already: the originals close one by one as the group goes.
    }
}

void ImageRewriter::PutInPlace(std::vector<std::unique_ptr<Pending>>& group, std::size_t count)
{
    std::size_t replaced = 0;
    try {
        for (; replaced < count; ++replaced) {
            Pending& done = *group[replaced];
            try {
                done.replacement.Replace();
            } catch (const CFileException& failure) {
                if (!IsChangeByAnother(failure))
                    throw;
                FileResult changed = ChangedResult(failure);
                changed.output = done.result.output;
                m_revisions.emplace_back(done.file, changed);
                continue;
            }
            // The way actually taken: a refused rename ends in place, and may leave a hidden file.
            FileResult taken = done.result;
            taken.inPlace = done.replacement.GetMethod() == CReplacementFile::rewriteInPlace;
            taken.leftovers = done.replacement.GetStuckLeftovers();
            if (taken != done.result)
                m_revisions.emplace_back(done.file, taken);
            // A replaced file lives on in the new inode, and the old one is freed for reuse by
            // any file made later. A copy leaves its image as it was.
            const Identity now = done.replacement.GetResultIdentity();
            if (m_outputFolder.empty() && now != done.original) {
                m_seen.erase(done.original);
                m_seen.emplace(now, done.file);
            }
        }
    } catch (...) {
        m_failedFile = group[replaced]->file;
        FlushFolders(group, replaced);
        throw;
    }
    FlushFolders(group, count);
}

void ImageRewriter::FlushFolders(const std::vector<std::unique_ptr<Pending>>& group, std::size_t count)
{
    std::vector<std::string> flushed;
    for (std::size_t k = 0; k < count; ++k) {
        const std::string folder = group[k]->replacement.GetFlushedFolder();
        if (folder.empty() || std::find(flushed.begin(), flushed.end(), folder) != flushed.end())
            continue;
        group[k]->replacement.FlushFolder();
        flushed.push_back(folder);
    }
}
