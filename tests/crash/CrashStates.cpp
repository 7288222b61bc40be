/*
 * Turns a strace recording of a run into a model of every change it made under a scenario's root,
 * then rebuilds on disk each state a crash could leave and judges it. CrashStateSet takes its
 * snapshot of the root when constructed, so it must exist before the run it checks. CheckAll
 * models the recording with ReplayTrace, checks that replaying every change comes to what the run
 * really left, then for each crash point enumerates which pending changes reached the disk. It
 * builds each distinct state under the root, runs recovery over it and judges the files, the kept
 * runs and the leftovers. Model must run before StateAt, ChoicesAt or Build, which read nodes, ops
 * and opsOf; Build rewrites the inode numbers and change times inside records so that they name
 * the files it has just made.
 */
#include "CrashStates.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "CrashModel.h"
#include "RunCommand.h"

namespace fs = std::filesystem;

namespace {

// A crash state in memory: what each surviving path holds.
struct DurableState {
    // Indexed by node id, the same ids as Impl::nodes; a node no path reaches still has its slot.
    std::vector<CrashBytes> content;
    std::vector<FileAttributes> attributes;
    std::vector<std::map<std::string, int>> entries;
    // Holds the Op::change value of the last applied write, truncation or attribute change, 0 when
    // the node is as snapshotted; name changes do not raise it. Build compares it with ChangeRoles
    // to decide which change time a record's file should show.
    std::vector<int> level;  // The last change of each node that reached the disk.
    // Filled breadth-first from the root, so a folder always comes before those inside it; Build
    // relies on this order when it makes them.
    std::vector<std::pair<std::string, int>> folders;  // Path and node, parents first.
    // A node with several paths is one file under hard links; Build creates the first path and
    // links the others to it.
    std::map<int, std::vector<std::string>> files;     // Node and its paths.
    // Two states with the same key are taken as one: it holds every folder's path and mode, and
    // for each file node its level, owner, group, mode, a hash of its content and of each xattr
    // value, its size and all its paths.
    std::string key;
};

// CheckAll throws once more distinct states than this have been seen, counting a state once for
// each amount of output it pairs with.
constexpr std::size_t kStateLimit = 3000;
// Only the first findings of each kind, lost data and junk, keep a message; the counts go on
// rising past it.
constexpr std::size_t kFindingsKept = 3;

// How many findings of each kind a count keeps: kFindingsKept, or TAVREL_CRASH_FINDINGS.
std::size_t FindingsKept()
{
    // Unset or empty falls back to the default; a value strtoul cannot read gives 0, which keeps
    // no messages at all.
    const char* kept = std::getenv("TAVREL_CRASH_FINDINGS");
    return kept && *kept ? static_cast<std::size_t>(std::strtoul(kept, nullptr, 10)) : kFindingsKept;
}

// Records are told apart by these leading bytes: Build writes backup and kept records last, after
// the files they name, and FindKeptRuns requires the run magic of a run's own record.
constexpr const char kRecordMagic[] = "tavrel backup 1\n";
constexpr const char kKeptMagic[] = "tavrel kept 1\n";
constexpr const char kRunMagic[] = "tavrel run 1\n";

}  // namespace

// lstat, so a symbolic link's own attributes; when the path cannot be read the default
// FileAttributes comes back, which the callers compare as is.
FileAttributes AttributesOf(const std::string& path)
{
    FileAttributes attributes;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return attributes;
    attributes.owner = info.st_uid;
    attributes.group = info.st_gid;
    // Keeps the permission bits with set-user-ID, set-group-ID and sticky, dropping the file type.
    attributes.mode = info.st_mode & 07777;
    char names[8192];
    // On failure, or when the list does not fit the buffer, size is -1 and no xattr is recorded.
    const ssize_t size = ::llistxattr(path.c_str(), names, sizeof names);
    // The list holds the names one after another, each ended by a NUL, so each step moves past a
    // name and its terminator.
    for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        char value[8192];
        const ssize_t length = ::lgetxattr(path.c_str(), names + at, value, sizeof value);
        // A value that cannot be read or is empty is stored as an empty string, so the name still
        // counts.
        attributes.xattrs[names + at] = std::string(value, length > 0 ? static_cast<std::size_t>(length) : 0);
    }
    return attributes;
}

// Maps each regular file under the folders, at any depth, to its content; a missing folder is
// skipped, and symbolic links are left out because is_regular_file follows them.
std::map<std::string, CrashBytes> FilesUnder(const std::vector<std::string>& folders)
{
    std::map<std::string, CrashBytes> files;
    for (const std::string& folder : folders) {
        std::error_code ignored;
        if (!fs::is_directory(folder, ignored))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file() && !entry.is_symlink())
                files[entry.path().string()] = ReadAll(entry.path().string());
    }
    return files;
}

// Reads every file's content only to learn the paths, then takes each one's attributes.
std::map<std::string, FileAttributes> AttributesUnder(const std::vector<std::string>& folders)
{
    std::map<std::string, FileAttributes> attributes;
    for (const auto& [path, bytes] : FilesUnder(folders))
        attributes[path] = AttributesOf(path);
    return attributes;
}

// For each path seen before or after the run, accepts its original and its filtered content.
// Example: a file only in before gets accepted {before}, kept = before and no reportedBy, so it is
// never taken as reported; one only in after gets accepted {after}, mayBeAbsent, and no attribute
// check when the attributes map has no entry for it.
std::vector<ExpectedFile> ExpectFilteredOrOriginal(const std::map<std::string, CrashBytes>& before,
                                                   const std::map<std::string, CrashBytes>& after,
                                                   const std::map<std::string, FileAttributes>& attributes)
{
    std::vector<ExpectedFile> expected;
    std::set<std::string> paths;
    for (const auto& [path, bytes] : before)
        paths.insert(path);
    for (const auto& [path, bytes] : after)
        paths.insert(path);
    for (const std::string& path : paths) {
        ExpectedFile file;
        file.path = path;
        const auto was = before.find(path), is = after.find(path);
        // When there was an original it is accepted[0], which Describe names as the content before
        // the run.
        if (was != before.end())
            file.accepted.push_back(was->second);
        else
            file.mayBeAbsent = true;
        if (is != after.end()) {
            file.accepted.push_back(is->second);
            file.reported = is->second;
            // Check looks for this line in what the run had printed by the crash point; once
            // found, the file must hold exactly the filtered content.
            file.reportedBy = "filtered " + path;
        }
        // FindKeptRuns compares a kept original against this; empty means the run had no original
        // of the path.
        if (was != before.end())
            file.kept = was->second;
        if (const auto known = attributes.find(path); known != attributes.end())
            file.attributes = known->second;
        else
            file.checkAttributes = false;
        expected.push_back(std::move(file));
    }
    return expected;
}

// One summary line of the counts, then one line per kept finding with its crash point and the call
// it follows.
std::string CrashCount::Summary() const
{
    std::ostringstream out;
    out << states << " crash states from " << calls << " changes: " << losing << " lose data, " << junk << " leave junk ("
        << restored << " restored by recovery, " << leftoversRemoved << " with leftovers a later run removed)";
    for (const CrashFinding& finding : findings)
        out << "\n  after change " << finding.crashPoint << " (" << finding.call << "): " << finding.what;
    return out.str();
}

CrashRecording RecordRun(const CrashScenario& scenario, const std::string& logPath)
{
    // -f follows child processes, -y prints the path behind each descriptor, -v and -s 8192 keep
    // arguments unabbreviated, write=all dumps the data of every write so the replay has the
    // bytes, and signal=none keeps signal lines out of the log ReadStraceLog parses.
    std::vector<std::string> args = {"strace", "-f", "-y", "-v", "-qq", "-s", "8192", "-e", "write=all", "-e", "signal=none", "-o", logPath, "--"};
    args.insert(args.end(), scenario.command.begin(), scenario.command.end());
    // LeakSanitizer cannot run under ptrace; the runs that recover each state still check leaks.
    auto environment = scenario.environment;
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    // The scenario's own options are kept and detect_leaks=0 is appended after them.
    environment.emplace_back("ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0");
    const Outcome outcome = RunCommand(args, environment);
    CrashRecording recording;
    recording.root = scenario.root;
    recording.log = logPath;
    recording.status = outcome.status;
    // Standard output and error together; the status is recorded but not judged here.
    recording.out = outcome.out + outcome.err;
    // The parsed calls are what Model replays; the log stays at logPath.
    recording.calls = ReadStraceLog(logPath);
    return recording;
}

// Holds the snapshot taken before the run, shared by every Model call, and the model of the latest
// recording that each state is derived from.
struct CrashStateSet::Impl {
    std::string root;
    dev_t device = 0;
    std::vector<Node> initial;  // The root is node 0.
    // Real inode numbers to node ids, from the snapshot and from what ReplayTrace learns; Model
    // does not reset it, so later calls keep what earlier ones learned.
    std::map<ino_t, int> byInode;
    // Snapshotted nodes enter with change 0 at their change time then; ReplayTrace adds the times
    // later changes left.
    ChangeRoles roles;

    // Filled from a recording.
    std::vector<Node> nodes;
    std::vector<Op> ops;
    // Index i holds the positions in ops of node i's changes, rising; node 0's list also holds the
    // flushes of everything.
    std::vector<std::vector<std::size_t>> opsOf;  // Each node's ops, in order.
    // Op::outLength cuts this to what had been printed by a given change.
    std::string output;                           // Standard output, as written.

    void Snapshot();
    int SnapshotNode(const std::string& path, const struct stat& info);
    void Model(const CrashRecording& recording);
    void CheckReplay() const;
    DurableState StateAt(std::size_t k, const std::map<int, std::vector<std::size_t>>& keep) const;
    std::vector<std::pair<int, std::vector<std::vector<std::size_t>>>> ChoicesAt(std::size_t k) const;
    std::size_t LastFlush(int node, std::size_t k) const;
    std::map<int, ino_t> Build(const DurableState& state) const;
    void Check(const CrashScenario& scenario, const std::vector<ExpectedFile>& expected, std::size_t k, const DurableState& state,
               CrashCount& count) const;
};

// The root is normalized so it matches the paths the replay resolves; the snapshot is taken here,
// before the caller records the run.
CrashStateSet::CrashStateSet(const std::string& root) : m_impl(new Impl)
{
    m_impl->root = Normalize(root);
    m_impl->Snapshot();
}

CrashStateSet::~CrashStateSet()
{
    // m_impl is owned by the set and made in the constructor.
    delete m_impl;
}

// A second path to an inode already seen returns the same id, so hard links share one node and its
// content is read once.
int CrashStateSet::Impl::SnapshotNode(const std::string& path, const struct stat& info)
{
    if (const auto known = byInode.find(info.st_ino); known != byInode.end())
        return known->second;
    const int id = static_cast<int>(initial.size());
    initial.emplace_back();
    Node& node = initial.back();
    node.folder = S_ISDIR(info.st_mode);
    node.realInode = info.st_ino;
    node.attributes = AttributesOf(path);
    if (!node.folder)
        node.content = ReadAll(path);
    byInode[info.st_ino] = id;
    // Change 0 is the role of the change time the file had at the snapshot, which Build uses when
    // a record names that time.
    roles[{id, static_cast<long long>(info.st_ctim.tv_sec), static_cast<long long>(info.st_ctim.tv_nsec)}] = 0;
    return id;
}

void CrashStateSet::Impl::Snapshot()
{
    struct stat info {};
    // Anything but a folder at the root stops the harness before it models anything.
    if (::lstat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw std::runtime_error("no folder " + root);
    device = info.st_dev;
    SnapshotNode(root, info);
    // A stack of folders still to list: the walk is depth first, and each child is entered under
    // its parent's entries by its leaf name.
    std::vector<std::pair<std::string, int>> folders = {{root, 0}};
    while (!folders.empty()) {
        const auto [path, id] = folders.back();
        folders.pop_back();
        for (const auto& entry : fs::directory_iterator(path)) {
            const std::string child = entry.path().string();
            if (::lstat(child.c_str(), &info) != 0)
                continue;
            // Links, devices, sockets and pipes would need a model the harness does not have, so
            // it throws instead of skipping them.
            if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode))
                throw std::runtime_error("the harness models only files and folders: " + child);
            const int childId = SnapshotNode(child, info);
            initial[static_cast<std::size_t>(id)].entries[entry.path().filename().string()] = childId;
            if (S_ISDIR(info.st_mode))
                folders.emplace_back(child, childId);
        }
    }
    // Hidden names there before the run mean the files that hold their numbers now.
    for (Node& folder : initial)
        for (const auto& [name, child] : folder.entries)
            if (const std::string inode = HiddenNameInode(name); !inode.empty()) {
                const auto holder = byInode.find(static_cast<ino_t>(std::strtoull(inode.c_str(), nullptr, 10)));
                initial[static_cast<std::size_t>(child)].hiddenNameOf[name] = holder == byInode.end() ? kNone : holder->second;
            }
}


// Starts from the snapshot each time, so CheckAll, BuildKilledAt and PointAfterWrite may each call
// it with the same recording.
void CrashStateSet::Impl::Model(const CrashRecording& recording)
{
    nodes = initial;
    ops.clear();
    output.clear();
    ReplayTrace(root, recording.calls, nodes, ops, output, byInode, roles);
    // Sized after the replay, which may have added nodes; every op's node must be a valid index
    // into nodes.
    opsOf.assign(nodes.size(), {});
    for (std::size_t i = 0; i < ops.size(); ++i)
        opsOf[static_cast<std::size_t>(ops[i].node)].push_back(i);
}

// The replay, with every change kept, must come to what the run left on disk: otherwise a call
// was missed or misread, and the states would not be the run's.
void CrashStateSet::Impl::CheckReplay() const
{
    // k at the end with no choices keeps every change in full, so this is the state the run left
    // if nothing was lost.
    const DurableState state = StateAt(ops.size(), {});
    std::map<std::string, std::string> modelled, real;
    for (const auto& [path, node] : state.folders)
        modelled[path] = "folder";
    for (const auto& [node, paths] : state.files)
        for (const std::string& path : paths) {
            const CrashBytes& bytes = state.content[static_cast<std::size_t>(node)];
            const FileAttributes& attributes = state.attributes[static_cast<std::size_t>(node)];
            // A file is compared by its bytes, mode, owner, group and count of xattrs, not their
            // values; folders only by existing.
            modelled[path] = std::string(bytes.begin(), bytes.end()) + " mode " + std::to_string(attributes.mode) + " owner " +
                             std::to_string(attributes.owner) + ":" + std::to_string(attributes.group) + " xattrs " +
                             std::to_string(attributes.xattrs.size());
        }
    real[root] = "folder";
    // The real tree is read from disk as the run left it, before any state is built over it.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string path = entry.path().string();
        if (entry.is_directory()) {
            real[path] = "folder";
            continue;
        }
        const CrashBytes bytes = ReadAll(path);
        const FileAttributes attributes = AttributesOf(path);
        real[path] = std::string(bytes.begin(), bytes.end()) + " mode " + std::to_string(attributes.mode) + " owner " +
                     std::to_string(attributes.owner) + ":" + std::to_string(attributes.group) + " xattrs " +
                     std::to_string(attributes.xattrs.size());
    }
    // Both directions are checked: a real path the model lacks, a different file, and a modelled
    // path the run did not leave all throw.
    for (const auto& [path, what] : real) {
        const auto found = modelled.find(path);
        if (found == modelled.end())
            throw std::runtime_error("the replay of the trace misses " + path);
        if (found->second != what)
            throw std::runtime_error("the replay of the trace differs from the run at " + path);
    }
    for (const auto& [path, what] : modelled)
        if (!real.count(path))
            throw std::runtime_error("the replay of the trace has " + path + ", which the run did not leave");
}

// Returns one past the last flush of the node, or of everything, before k; changes below it are
// durable. Example: a node's ops at 2 (write), 5 (flush) and 7 (write) with k = 8 give 6, so op 2
// is durable and op 7 pending.
std::size_t CrashStateSet::Impl::LastFlush(int node, std::size_t k) const
{
    std::size_t last = 0;  // One past the last flush before k: ops before it are durable.
    for (std::size_t i : opsOf[static_cast<std::size_t>(node)])
        if (i < k && ops[i].kind == Op::flush)
            last = i + 1;
    // Flushes of everything are looked for among node 0's ops, and the later of the two bounds
    // wins.
    for (std::size_t i : opsOf[0])
        if (i < k && ops[i].kind == Op::flushAll)
            last = std::max(last, i + 1);
    return last;
}

// For each node with changes that a crash at k may lose, the choices of how many pages (or, for
// a folder, how many of its changes) each pending change keeps.
std::vector<std::pair<int, std::vector<std::vector<std::size_t>>>> CrashStateSet::Impl::ChoicesAt(std::size_t k) const
{
    std::vector<std::pair<int, std::vector<std::vector<std::size_t>>>> all;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        const int node = static_cast<int>(n);
        const std::size_t durable = LastFlush(node, k);
        std::vector<std::size_t> pages;
        for (std::size_t i : opsOf[n])
            if (i >= durable && i < k && (ops[i].kind == Op::write || ops[i].kind == Op::truncate || ops[i].kind == Op::names))
                pages.push_back(ops[i].kind == Op::names ? 1 : ops[i].Pages());
        if (pages.empty())
            continue;
        std::set<std::vector<std::size_t>> choices;
        const std::size_t m = pages.size();
        // A folder's name changes reach the disk in order, so only prefixes are offered: m changes
        // give m + 1 choices.
        if (nodes[n].folder) {
            for (std::size_t prefix = 0; prefix <= m; ++prefix) {
                std::vector<std::size_t> keep(m, 0);
                std::fill(keep.begin(), keep.begin() + static_cast<std::ptrdiff_t>(prefix), 1);
                choices.insert(keep);
            }
        } else {
            // For a file: all kept, all lost, a tear inside change i with the ones before it whole
            // and the ones after it lost, and each single change lost alone. Example: pages {2, 1}
            // give {2,1}, {0,0}, {1,0}, {2,0} and {0,1}.
            choices.insert(pages);
            choices.insert(std::vector<std::size_t>(m, 0));
            for (std::size_t i = 0; i < m; ++i) {
                for (std::size_t h = 0; h < pages[i]; ++h) {
                    std::vector<std::size_t> keep(m, 0);
                    // The changes before i keep all their pages, the tear keeps h of change i's
                    // pages, and the later changes keep none.
                    std::copy(pages.begin(), pages.begin() + static_cast<std::ptrdiff_t>(i), keep.begin());
                    keep[i] = h;
                    choices.insert(keep);
                }
                std::vector<std::size_t> allButOne = pages;
                allButOne[i] = 0;
                choices.insert(allButOne);
            }
        }
        // Everything kept first and everything lost second, for the bounded combinations.
        std::vector<std::vector<std::size_t>> ordered = {pages, std::vector<std::size_t>(m, 0)};
        for (const auto& choice : choices)
            if (choice != ordered[0] && choice != ordered[1])
                ordered.push_back(choice);
        all.emplace_back(node, std::move(ordered));
    }
    return all;
}

// Applies each node's ops before k: durable ones in full, pending ones by the node's vector in
// keep, taken in order over the pending writes, truncations and name changes; a node absent from
// keep keeps everything. The vector must have one entry per pending change, or at() throws.
DurableState CrashStateSet::Impl::StateAt(std::size_t k, const std::map<int, std::vector<std::size_t>>& keep) const
{
    DurableState state;
    state.content.resize(nodes.size());
    state.attributes.resize(nodes.size());
    state.entries.resize(nodes.size());
    state.level.assign(nodes.size(), 0);
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        state.content[n] = nodes[n].content;
        state.attributes[n] = nodes[n].attributes;
        state.entries[n] = nodes[n].entries;
        const std::size_t durable = LastFlush(static_cast<int>(n), k);
        const auto chosen = keep.find(static_cast<int>(n));
        std::size_t pending = 0;
        for (std::size_t i : opsOf[n]) {
            if (i >= k)
                break;
            const Op& op = ops[i];
            // Attribute changes are applied whether flushed or not, and they raise the level.
            if (op.kind == Op::attribute) {
                ApplyAttribute(op, state.attributes[n]);
                state.level[n] = op.change;
                continue;
            }
            if (op.kind != Op::write && op.kind != Op::truncate && op.kind != Op::names)
                continue;
            std::size_t kept = op.kind == Op::names ? 1 : op.Pages();
            if (i >= durable)
                kept = chosen == keep.end() ? kept : chosen->second.at(pending++);
            if (kept == 0)
                continue;
            if (op.kind == Op::names) {
                for (const auto& [name, target] : op.changes) {
                    if (target == kNone)
                        state.entries[n].erase(name);
                    else
                        state.entries[n][name] = target;
                }
            } else {
                // Only the first kept pages of a write are applied, which is how a torn write is
                // modelled.
                ApplyData(op, kept, state.content[n]);
                state.level[n] = op.change;
            }
        }
    }
    // What is reachable from the root, folders first.
    std::ostringstream key;
    std::vector<std::pair<std::string, int>> queue = {{root, 0}};
    std::set<int> seen = {0};
    // The queue grows while it is read, so it is a breadth-first walk; seen stops a folder reached
    // under two names from being walked twice.
    for (std::size_t i = 0; i < queue.size(); ++i) {
        const auto [path, folder] = queue[i];
        state.folders.push_back(queue[i]);
        key << "D " << path << ' ' << state.attributes[static_cast<std::size_t>(folder)].mode << '\n';
        for (const auto& [name, child] : state.entries[static_cast<std::size_t>(folder)]) {
            const std::string childPath = path + "/" + name;
            if (nodes[static_cast<std::size_t>(child)].folder) {
                if (seen.insert(child).second)
                    queue.emplace_back(childPath, child);
            } else {
                // Files are not marked seen, so each name of a linked file adds its path.
                state.files[child].push_back(childPath);
            }
        }
    }
    // std::map iteration gives the file lines in node order, so equal states give equal keys.
    for (const auto& [node, paths] : state.files) {
        const auto& bytes = state.content[static_cast<std::size_t>(node)];
        const FileAttributes& attributes = state.attributes[static_cast<std::size_t>(node)];
        key << "F " << node << ' ' << state.level[static_cast<std::size_t>(node)] << ' ' << attributes.owner << ' ' << attributes.group << ' '
            << attributes.mode << ' ' << attributes.xattrs.size() << ' ' << std::hash<std::string>()(std::string(bytes.begin(), bytes.end()))
            << ' ' << bytes.size();
        for (const auto& [name, value] : attributes.xattrs)
            key << ' ' << name << '=' << std::hash<std::string>()(value);
        for (const std::string& path : paths)
            key << ' ' << path;
        key << '\n';
    }
    state.key = key.str();
    return state;
}

namespace {

// False when the bytes are shorter than the magic, which covers empty and torn-short records.
bool StartsWithMagic(const CrashBytes& bytes, const char* magic)
{
    const std::size_t length = std::strlen(magic);
    return bytes.size() >= length && std::memcmp(bytes.data(), magic, length) == 0;
}

bool IsRecord(const CrashBytes& bytes)
{
    return StartsWithMagic(bytes, kRecordMagic);
}

// A kept original's record: whole once it ends with its path's line.
bool IsKeptRecord(const CrashBytes& bytes)
{
    return StartsWithMagic(bytes, kKeptMagic);
}

// The value of the line `label VALUE` of a record's text; empty when it has none.
std::string LineOf(const std::string& text, const std::string& label)
{
    const std::size_t found = text.find("\n" + label + " ");
    if (found == std::string::npos)
        return "";
    const std::size_t at = found + label.size() + 2;
    const std::size_t end = text.find('\n', at);
    return end == std::string::npos ? "" : text.substr(at, end - at);
}

// The digits of the fixed-width field `label ` in a record's text, as found at at.
bool FieldAt(const std::string& text, const std::string& label, std::size_t& at, std::size_t width)
{
    const std::size_t found = text.find("\n" + label + " ");
    if (found == std::string::npos)
        return false;
    at = found + label.size() + 2;
    if (at + width > text.size())
        return false;
    for (std::size_t i = 0; i < width; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[at + i])) && text[at + i] != '.')
            return false;
    return true;
}

// Replaces the decimal number after `tavrel-` in a hidden name by what map gives it.
std::string MapHiddenName(const std::string& name, const std::function<std::string(const std::string&)>& map)
{
    const std::string inode = HiddenNameInode(name);
    if (inode.empty())
        return name;
    // Skips the 8 characters of ".tavrel-" to where the digits start.
    const std::size_t start = name.find(".tavrel-") + 8;
    return name.substr(0, start) + map(inode) + name.substr(start + inode.size());
}

// The root itself stays; only what is in it goes.
void Empty(const std::string& root)
{
    for (const auto& entry : fs::directory_iterator(root))
        fs::remove_all(entry.path());
}

// Owner first, then xattrs, then the mode last, so that neither the owner change nor the ACL
// attribute leaves its mark on the final mode bits.
void SetAttributes(int fd, const FileAttributes& attributes, const std::string& path)
{
    if (::fchown(fd, attributes.owner, attributes.group) != 0)
        throw std::runtime_error("cannot give " + path + " its owner: " + std::strerror(errno));
    for (const auto& [name, value] : attributes.xattrs)
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0)
            throw std::runtime_error("cannot set " + name + " on " + path + ": " + std::strerror(errno));
    if (::fchmod(fd, attributes.mode) != 0)
        throw std::runtime_error("cannot give " + path + " its mode: " + std::strerror(errno));
}

}  // namespace

// Builds state under the root, which is emptied first; gives each file node's inode.
std::map<int, ino_t> CrashStateSet::Impl::Build(const DurableState& state) const
{
    // Each state is built on an emptied root, so nothing of the previous state or of a recovery or
    // later run carries over.
    Empty(root);
    std::map<int, ino_t> built;
    // A hidden name of node's takes the number of the file its number meant when it was given.
    const auto mapPath = [&](const std::string& path, int node = kNone) {
        const std::size_t slash = path.rfind('/');
        const std::string leaf = path.substr(slash + 1);
        return path.substr(0, slash + 1) + MapHiddenName(leaf, [&](const std::string& digits) {
                   int meant = kNone;
                   const auto given = node == kNone ? nullptr : &nodes[static_cast<std::size_t>(node)].hiddenNameOf;
                   if (given && given->count(leaf)) {
                       meant = given->at(leaf);
                   } else if (const auto known = byInode.find(static_cast<ino_t>(std::strtoull(digits.c_str(), nullptr, 10)));
                              known != byInode.end()) {
                       meant = known->second;
                   }
                   const auto now = built.find(meant);
                   return now == built.end() ? digits : std::to_string(now->second);
               });
    };
    // Folders come parents first, so each mkdir finds its parent made; the root, node 0, already
    // exists.
    for (const auto& [path, node] : state.folders) {
        if (node == 0)
            continue;
        const std::string at = mapPath(path);
        // The 0700 is replaced right after by the state's mode through SetAttributes.
        if (::mkdir(at.c_str(), 0700) != 0)
            throw std::runtime_error("cannot make " + at + ": " + std::strerror(errno));
        const int fd = ::open(at.c_str(), O_RDONLY | O_DIRECTORY);
        SetAttributes(fd, state.attributes[static_cast<std::size_t>(node)], at);
        ::close(fd);
    }
    // Files whose names hold no inode number first, so that the others can take the new numbers.
    std::vector<std::pair<int, std::vector<std::string>>> files(state.files.begin(), state.files.end());
    std::stable_partition(files.begin(), files.end(), [](const auto& file) {
        return std::none_of(file.second.begin(), file.second.end(), [](const std::string& p) { return p.find(".tavrel-") != std::string::npos; });
    });
    std::vector<std::pair<int, int>> records;  // Node and descriptor.
    for (const auto& [node, paths] : files) {
        const std::string first = mapPath(paths[0], node);
        // O_EXCL, so a path given twice fails here instead of overwriting a file already built.
        const int fd = ::open(first.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0)
            throw std::runtime_error("cannot make " + first + ": " + std::strerror(errno));
        const CrashBytes& bytes = state.content[static_cast<std::size_t>(node)];
        // Records are made empty and left open: their text names inode numbers and change times
        // that are only known once every file is built.
        const bool record = IsRecord(bytes) || IsKeptRecord(bytes);
        if (!record && !bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("cannot write " + first);
        SetAttributes(fd, state.attributes[static_cast<std::size_t>(node)], first);
        struct stat info {};
        ::fstat(fd, &info);
        built[node] = info.st_ino;
        // Extra paths of a node are hard links to the first, matching the model where one node has
        // several names.
        for (std::size_t i = 1; i < paths.size(); ++i)
            if (::link(first.c_str(), mapPath(paths[i], node).c_str()) != 0)
                throw std::runtime_error("cannot link " + paths[i] + ": " + std::strerror(errno));
        if (record)
            records.emplace_back(node, fd);
        else
            ::close(fd);
    }
    // The change time a record gives the file node, as the file now built has it: its own when
    // the record's time is the one the file had after the change it has on disk, else another.
    const auto mapChanged = [&](int file, long long seconds, long long nanoseconds, long long& nowSeconds, long long& nowNanoseconds) {
        struct stat now {};
        const auto paths = state.files.find(file);
        if (paths == state.files.end() || ::lstat(mapPath(paths->second[0], file).c_str(), &now) != 0)
            return false;
        const auto role = roles.find({file, seconds, nanoseconds});
        const bool same = role != roles.end() && role->second == state.level[static_cast<std::size_t>(file)];
        nowSeconds = static_cast<long long>(now.st_ctim.tv_sec) - (same ? 0 : 1);
        nowNanoseconds = static_cast<long long>(now.st_ctim.tv_nsec);
        return true;
    };
    // Maps the digits a record gives to a built node, kNone when the number is unknown or its node
    // is not in this state.
    const auto builtNode = [&](const std::string& inode) {
        const auto recorded = byInode.find(static_cast<ino_t>(std::strtoull(inode.c_str(), nullptr, 10)));
        return recorded == byInode.end() || !built.count(recorded->second) ? kNone : recorded->second;
    };
    // Records last, with the identities and change times of the files as they are now built.
    for (const auto& [node, fd] : records) {
        const CrashBytes& bytes = state.content[static_cast<std::size_t>(node)];
        std::string text(bytes.begin(), bytes.end());
        if (IsKeptRecord(bytes)) {
            // A group's record of kept originals: each file's identities before and after, and
            // its change time after.
            // An inode number may have been freed and taken again during the recording, so the
            // file a record names is first looked for where the record says it is: the user's
            // file at its path, the kept original beside the record.
            std::map<std::string, int> nodeAt;
            // Which node each path of the state holds, used to look for the named file where the
            // record says it is.
            for (const auto& [file, paths] : state.files)
                for (const std::string& path : paths)
                    nodeAt[path] = file;
            const std::string& recordPath = state.files.at(node)[0];
            const std::string runFolder = recordPath.substr(0, recordPath.rfind('/') + 1);
            const auto nodeThere = [&](const std::string& path, const std::string& inode) {
                const auto there = nodeAt.find(path);
                if (there == nodeAt.end())
                    return builtNode(inode);
                const ino_t number = static_cast<ino_t>(std::strtoull(inode.c_str(), nullptr, 10));
                const auto learned = byInode.find(number);
                if (nodes[static_cast<std::size_t>(there->second)].realInode == number ||
                    (learned != byInode.end() && learned->second == there->second))
                    return there->second;
                return builtNode(inode);
            };
            std::string mappedText;
            // The record is split at each kept magic that starts a line; each piece gets a leading
            // newline so LineOf finds its labels, and loses it again when appended.
            for (std::size_t at = 0; at < text.size();) {
                const std::size_t next = text.find(std::string("\n") + kKeptMagic, at);
                const std::size_t end = next == std::string::npos ? text.size() : next + 1;
                std::string one = "\n" + text.substr(at, end - at);
                at = end;
                // The path line runs to the end of the piece; the 7 counts the 6 characters of
                // "\npath " and the final newline.
                const std::string userPath = one.find("\npath ") == std::string::npos ? "" : one.substr(one.find("\npath ") + 6, one.size() - one.find("\npath ") - 7);
                const std::string afterInode = LineOf(one, "after").substr(LineOf(one, "after").find(' ') + 1);
                int after = kNone;
                for (const char* label : {"before", "after"}) {
                    const std::string value = LineOf(one, label);
                    const std::size_t space = value.find(' ');
                    if (space == std::string::npos)
                        continue;
                    const std::string inode = value.substr(space + 1);
                    // The after identity, or a before identity equal to it, is looked for at the
                    // user's path; any other before identity at the kept original beside the
                    // record.
                    const int file = std::string(label) == "after" || inode == afterInode ? nodeThere(userPath, inode)
                                                                                            : nodeThere(runFolder + LineOf(one, "kept"), inode);
                    if (file == kNone || !built.count(file))
                        continue;
                    if (std::string(label) == "after")
                        after = file;
                    const std::string mapped = value.substr(0, space + 1) + std::to_string(built.at(file));
                    // Only the number after the first space of the line is replaced, keeping what
                    // comes before it.
                    one.replace(one.find("\n" + std::string(label) + " ") + std::strlen(label) + 2, value.size(), mapped);
                }
                const std::string changed = LineOf(one, "changed");
                long long seconds = 0, nanoseconds = 0, nowSeconds = 0, nowNanoseconds = 0;
                // Only done when the after file is built and the changed line reads as
                // seconds.nanoseconds; otherwise the line stays as written.
                if (after != kNone && std::sscanf(changed.c_str(), "%lld.%lld", &seconds, &nanoseconds) == 2 &&
                    mapChanged(after, seconds, nanoseconds, nowSeconds, nowNanoseconds)) {
                    char field[48];
                    std::snprintf(field, sizeof field, "%lld.%09lld", nowSeconds, nowNanoseconds);
                    one.replace(one.find("\nchanged ") + 9, changed.size(), field);
                }
                mappedText += one.substr(1);
            }
            text = mappedText;
            if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
                throw std::runtime_error("cannot write a record");
            ::close(fd);
            continue;
        }
        // A backup record: its inode and changed fields are fixed width, so they are replaced in
        // place with zero-padded values of the same width.
        std::size_t inodeAt = 0, changedAt = 0;
        if (FieldAt(text, "inode", inodeAt, 20)) {
            const auto recorded = byInode.find(static_cast<ino_t>(std::strtoull(text.substr(inodeAt, 20).c_str(), nullptr, 10)));
            const auto file = recorded == byInode.end() ? built.end() : built.find(recorded->second);
            if (file != built.end()) {
                char field[32];
                std::snprintf(field, sizeof field, "%020llu", static_cast<unsigned long long>(file->second));
                text.replace(inodeAt, 20, field);
                struct stat now {};
                const auto paths = state.files.find(file->first);
                // The changed field is 20 digits of seconds, a dot at 20, then 9 digits of
                // nanoseconds from 21.
                if (FieldAt(text, "changed", changedAt, 30) && ::lstat(mapPath(paths->second[0], file->first).c_str(), &now) == 0) {
                    const long long seconds = std::strtoll(text.substr(changedAt, 20).c_str(), nullptr, 10);
                    const long long nanoseconds = std::strtoll(text.substr(changedAt + 21, 9).c_str(), nullptr, 10);
                    const auto role = roles.find({file->first, seconds, nanoseconds});
                    // The same rule as mapChanged: the file's own change time when the recorded
                    // time belongs to the change on disk, else one second less.
                    const bool same = role != roles.end() && role->second == state.level[static_cast<std::size_t>(file->first)];
                    std::snprintf(field, sizeof field, "%020lld.%09lld", static_cast<long long>(now.st_ctim.tv_sec - (same ? 0 : 1)),
                                  static_cast<long long>(now.st_ctim.tv_nsec));
                    text.replace(changedAt, 30, field);
                }
            }
        }
        if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("cannot write a record");
        ::close(fd);
    }
    return built;
}

namespace {

// True only when line starts a line of output and is followed by a space, colon or newline.
// Example: "filtered /r/a.bmp: ok\n" reports "filtered /r/a.bmp" but not "filtered /r/a.b"; an
// empty line is never reported.
bool Reported(const std::string& output, const std::string& line)
{
    if (line.empty())
        return false;
    for (std::size_t at = output.find(line); at != std::string::npos; at = output.find(line, at + 1)) {
        const bool starts = at == 0 || output[at - 1] == '\n';
        const char after = at + line.size() < output.size() ? output[at + line.size()] : '\0';
        if (starts && (after == ' ' || after == ':' || after == '\n'))
            return true;
    }
    return false;
}

// Whether what a run printed names the entry at path; a backup's record goes with its backup.
bool Named(const std::string& told, const std::string& path)
{
    constexpr const char kRecord[] = ".record";
    const std::size_t suffix = sizeof kRecord - 1;
    const bool record = path.size() > suffix && path.compare(path.size() - suffix, suffix, kRecord) == 0;
    return told.find(path) != std::string::npos || (record && told.find(path.substr(0, path.size() - suffix)) != std::string::npos);
}

// Every entry at any depth, folders included, for Check to judge as leftovers.
std::vector<std::string> EntriesUnder(const std::string& root)
{
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        entries.push_back(entry.path().string());
    return entries;
}

// Example: 100 bytes equal to the original for their first 40 and matching no accepted content are
// described as "100 bytes, none of the accepted contents (first difference from the original at
// 40)".
std::string Describe(const CrashBytes& bytes, const std::vector<CrashBytes>& accepted)
{
    for (std::size_t i = 0; i < accepted.size(); ++i)
        if (bytes == accepted[i])
            return i == 0 ? "its content before the run" : "its content after the run";
    std::size_t differ = 0;
    if (!accepted.empty())
        while (differ < bytes.size() && differ < accepted[0].size() && bytes[differ] == accepted[0][differ])
            ++differ;
    return std::to_string(bytes.size()) + " bytes, none of the accepted contents (first difference from the original at " +
           std::to_string(differ) + ")";
}

// The state's files, with the last change of each that reached the disk, for a finding.
std::string Describe(const DurableState& state)
{
    std::string out = "\n    the state:";
    for (const auto& [node, paths] : state.files) {
        out += "\n      " + paths[0] + ": " + std::to_string(state.content[static_cast<std::size_t>(node)].size()) + " bytes to its change " +
               std::to_string(state.level[static_cast<std::size_t>(node)]);
        const auto& bytes = state.content[static_cast<std::size_t>(node)];
        if (IsRecord(bytes)) {
            const std::string text(bytes.begin(), bytes.end());
            const std::size_t changed = text.find("changed ");
            out += ", " + text.substr(sizeof kRecordMagic - 1, 14) + (changed == std::string::npos ? "" : ", " + text.substr(changed, 38));
        }
    }
    return out;
}

// The kept runs of the backup folders as recovery left them: the entries that are the user's
// undo, the files each names, and what is wrong with what they keep.
struct KeptRunsFound {
    // The run folders found whole and all their entries, which Check does not count as leftovers.
    std::set<std::string> undo;
    std::map<std::string, std::size_t> keptFor;  // A user file's path, and the kept runs naming it.
    std::vector<std::string> wrong;
};

// A run folder under a backup folder is taken as the user's undo only when whole: one run record
// with its magic, a final newline and started and palette lines; each group record made of whole
// pieces with kept and path lines; each remaining record's kept file present and no kept file
// without a record; and no other entry but "undone".
KeptRunsFound FindKeptRuns(const std::vector<std::string>& backupFolders, const std::vector<ExpectedFile>& expected)
{
    KeptRunsFound found;
    for (const std::string& backup : backupFolders) {
        std::error_code ignored;
        if (!fs::is_directory(backup, ignored))
            continue;
        for (const auto& run : fs::directory_iterator(backup)) {
            const std::string folder = run.path().string();
            if (run.path().filename().string().rfind("run-", 0) != 0 || !run.is_directory() || run.is_symlink())
                continue;
            std::size_t runRecords = 0;
            bool whole = true;
            std::map<std::string, std::string> records;  // Kept file's name, and the path it is of.
            std::set<std::string> keptFiles;
            std::vector<std::string> entries;
            for (const auto& entry : fs::directory_iterator(folder)) {
                const std::string name = entry.path().filename().string();
                entries.push_back(entry.path().string());
                const bool record = name.size() > 7 && name.compare(name.size() - 7, 7, ".record") == 0;
                const CrashBytes bytes = entry.is_regular_file() ? ReadAll(entry.path().string()) : CrashBytes{};
                const std::string text(bytes.begin(), bytes.end());
                if (name.rfind("run.", 0) == 0 && record) {
                    ++runRecords;
                    whole = whole && StartsWithMagic(bytes, kRunMagic) && !text.empty() && text.back() == '\n' &&
                            text.find("\nstarted ") != std::string::npos && text.find("\npalette ") != std::string::npos;
                } else if (name.rfind("k-", 0) == 0 && record) {
                    // A group's record: its files' records one after another, each ending with its path.
                    if (!IsKeptRecord(bytes) || text.back() != '\n') {
                        whole = false;
                        continue;
                    }
                    for (std::size_t at = 0; at < text.size();) {
                        const std::size_t next = text.find(std::string("\n") + kKeptMagic, at);
                        const std::size_t end = next == std::string::npos ? text.size() : next + 1;
                        const std::string one = "\n" + text.substr(at, end - at);
                        const std::string kept = LineOf(one, "kept");
                        const std::size_t path = one.find("\npath ");
                        if (kept.empty() || path == std::string::npos)
                            whole = false;
                        else
                            records[kept] = one.substr(path + 6, one.size() - path - 7);
                        at = end;
                    }
                } else if (name.rfind("k-", 0) == 0 && entry.is_regular_file()) {
                    keptFiles.insert(name);
                } else if (name != "undone") {
                    whole = false;
                }
            }
            // A file of a record whose kept original is gone was undone; a kept file without a
            // record is a killed run's.
            for (auto entry = records.begin(); entry != records.end();)
                entry = keptFiles.count(entry->first) ? std::next(entry) : records.erase(entry);
            whole = whole && runRecords == 1 && !records.empty() && keptFiles.size() == records.size();
            if (!whole)
                continue;
            found.undo.insert(folder);
            found.undo.insert(entries.begin(), entries.end());
            // Each whole run's originals are compared with what the scenario expected to be kept;
            // a match counts towards keptFor, a mismatch or a kept file for a path with no
            // original is a wrong finding.
            for (const auto& [kept, path] : records) {
                // A run of files outside the scenario's is not the scenario's to judge.
                const auto file = std::find_if(expected.begin(), expected.end(), [&](const ExpectedFile& e) { return e.path == path; });
                if (file == expected.end())
                    continue;
                if (file->kept.empty()) {
                    found.wrong.push_back(folder + "/" + kept + " is kept for " + path + ", which the run had no original of");
                    continue;
                }
                if (ReadAll(folder + "/" + kept) != file->kept) {
                    found.wrong.push_back(folder + "/" + kept + ", the kept original of " + path + ", holds " +
                                          Describe(ReadAll(folder + "/" + kept), {file->kept}));
                    continue;
                }
                ++found.keptFor[path];
            }
        }
    }
    return found;
}

}  // namespace

// Builds the state, runs recovery over it, then judges it: each expected file against what the run
// had reported by the crash point, the kept runs recovery left, and any leftovers a later run does
// not clear. Each state adds at most one to losing and one to junk.
void CrashStateSet::Impl::Check(const CrashScenario& scenario, const std::vector<ExpectedFile>& expected, std::size_t k,
                                const DurableState& state, CrashCount& count) const
{
    Build(state);
    std::string told;
    if (!scenario.recovery.empty()) {
        const Outcome outcome = RunCommand(scenario.recovery, scenario.environment);
        told = outcome.out + outcome.err;
    }
    // Counted from recovery's output alone, whatever the state; with TAVREL_CRASH_CHANGES set the
    // state is printed too.
    if (told.find("restored ") != std::string::npos) {
        ++count.restored;
        if (std::getenv("TAVREL_CRASH_CHANGES"))
            std::printf("restored at %zu:%s\n", k, Describe(state).c_str());
    }
    // Only output written before change k counts as said: a crash after k changes could not have
    // printed more.
    const std::string said = k < ops.size() ? output.substr(0, ops[k].outLength) : output;
    const std::string call = k == 0 ? "before the first" : ops[k - 1].call;
    std::vector<std::string> wrong;
    std::set<std::string> known;
    for (const ExpectedFile& file : expected) {
        known.insert(file.path);
        struct stat info {};
        const bool reported = Reported(said, file.reportedBy);
        if (::lstat(file.path.c_str(), &info) != 0) {
            // A missing file is lost unless it may be absent and the run had not reported it
            // filtered.
            if (!file.mayBeAbsent || reported)
                wrong.push_back(file.path + " is gone");
            continue;
        }
        const CrashBytes bytes = ReadAll(file.path);
        // A reported file must hold exactly the filtered content; an unreported one may hold any
        // accepted content.
        if (reported && bytes != file.reported)
            wrong.push_back(file.path + " was reported filtered but holds " + Describe(bytes, file.accepted));
        else if (std::find(file.accepted.begin(), file.accepted.end(), bytes) == file.accepted.end())
            wrong.push_back(file.path + " holds " + Describe(bytes, file.accepted));
        if (file.checkAttributes && AttributesOf(file.path) != file.attributes)
            wrong.push_back(file.path + " lost its owner, mode or attributes");
        struct stat other {};
        // linkedWith files must still share the inode they were checked against.
        if (!file.linkedWith.empty() && (::lstat(file.linkedWith.c_str(), &other) != 0 || other.st_ino != info.st_ino))
            wrong.push_back(file.path + " is no longer the same file as " + file.linkedWith);
    }
    const KeptRunsFound keptRuns = FindKeptRuns(scenario.allowedFolders, expected);
    wrong.insert(wrong.end(), keptRuns.wrong.begin(), keptRuns.wrong.end());
    // A file holding what its run left while the run was meant to stay undoable must be named by a
    // whole kept run.
    for (const ExpectedFile& file : expected)
        if (!file.keptWhile.empty() && ReadAll(file.path) == file.keptWhile && !keptRuns.keptFor.count(file.path))
            wrong.push_back(file.path + " holds what its run left, but no kept run can take it back any more");
    if (!wrong.empty()) {
        ++count.losing;
        // Only the first wrong of the state goes into the finding, with recovery's words and the
        // state appended.
        if (count.losing <= FindingsKept())
            count.findings.push_back({k, call, wrong[0] + (told.empty() ? "" : "; recovery said: " + told) + Describe(state)});
    }
    std::vector<std::string> leftovers;
    // Expected paths, the root, whole kept runs, the user folders, the allowed folders and
    // anything recovery named are not leftovers.
    const auto allowed = [&](const std::string& path) {
        return known.count(path) || path == root || keptRuns.undo.count(path) ||
               std::find(scenario.userFolders.begin(), scenario.userFolders.end(), path) != scenario.userFolders.end() ||
               std::find(scenario.allowedFolders.begin(), scenario.allowedFolders.end(), path) != scenario.allowedFolders.end();
    };
    for (const std::string& path : EntriesUnder(root))
        if (!allowed(path) && !Named(told, path))
            leftovers.push_back(path);
    if (leftovers.empty())
        return;
    std::string later;
    if (!scenario.laterRun.empty()) {
        // The later run works on this same built state; the next state's Build empties the root
        // again.
        const Outcome outcome = RunCommand(scenario.laterRun, scenario.environment);
        later = outcome.out + outcome.err;
    }
    std::vector<std::string> junk;
    for (const std::string& path : leftovers) {
        struct stat info {};
        // A leftover the later run removed, or named in its output, is not junk.
        if (::lstat(path.c_str(), &info) == 0 && !Named(later, path))
            junk.push_back(path);
    }
    if (junk.empty()) {
        ++count.leftoversRemoved;
        return;
    }
    ++count.junk;
    if (count.junk <= FindingsKept())
        count.findings.push_back({k, call, "left " + junk[0] + (told.empty() ? "" : "; recovery said: " + told) + Describe(state)});
}

// Throws before any state is checked when the replay does not match the run. Then for each crash
// point k, from before the first change to after the last, every distinct state, deduplicated by
// key and output length, is built and checked.
CrashCount CrashStateSet::CheckAll(const CrashRecording& recording, const CrashScenario& scenario, const std::vector<ExpectedFile>& expected)
{
    Impl& impl = *m_impl;
    impl.Model(recording);
    // For a developer who wants to see the changes that the crash points fall between.
    if (const char* dump = std::getenv("TAVREL_CRASH_CHANGES"); dump && *dump)
        for (std::size_t i = 0; i < impl.ops.size(); ++i)
            std::printf("change %zu: node %d kind %d change %d pages %zu: %s\n", i + 1, impl.ops[i].node, static_cast<int>(impl.ops[i].kind),
                        impl.ops[i].change, impl.ops[i].Pages(), impl.ops[i].call.c_str());
    impl.CheckReplay();
    CrashCount count;
    count.calls = impl.ops.size();
    std::set<std::string> seen;
    const auto visit = [&](std::size_t k, const std::map<int, std::vector<std::size_t>>& keep) {
        DurableState state = impl.StateAt(k, keep);
        // What the run had said by then is part of the state: a file reported filtered must be.
        const std::size_t said = k < impl.ops.size() ? impl.ops[k].outLength : impl.output.size();
        if (!seen.insert(state.key + "said " + std::to_string(said)).second)
            return;
        if (seen.size() > kStateLimit)
            throw std::runtime_error("more than " + std::to_string(kStateLimit) + " crash states");
        ++count.states;
        impl.Check(scenario, expected, k, state, count);
    };
    // k counts the changes made before the crash; k = ops.size() is the run finished.
    for (std::size_t k = 0; k <= impl.ops.size(); ++k) {
        const auto choices = impl.ChoicesAt(k);
        std::size_t product = 1;
        for (const auto& [node, options] : choices)
            product = std::min<std::size_t>(product * options.size(), kFullProductLimit + 1);
        std::map<int, std::vector<std::size_t>> keep;
        if (product <= kFullProductLimit) {
            std::vector<std::size_t> at(choices.size(), 0);
            // An odometer over the choices, the first node changing fastest. Example: two nodes
            // with 2 and 3 choices visit 6 combinations, and the loop ends when every digit has
            // wrapped; no choices at all visit once with an empty keep.
            for (;;) {
                for (std::size_t i = 0; i < choices.size(); ++i)
                    keep[choices[i].first] = choices[i].second[at[i]];
                visit(k, keep);
                std::size_t i = 0;
                while (i < choices.size() && ++at[i] == choices[i].second.size())
                    at[i++] = 0;
                if (i == choices.size())
                    break;
            }
            continue;
        }
        // When the product is too large, each node's options are tried one at a time with every
        // other node fully kept (base 0), then with every other node fully lost (base 1).
        for (std::size_t base = 0; base < 2; ++base)
            for (std::size_t i = 0; i < choices.size(); ++i)
                for (const auto& option : choices[i].second) {
                    for (std::size_t j = 0; j < choices.size(); ++j)
                        keep[choices[j].first] = choices[j].second[base];
                    keep[choices[i].first] = option;
                    visit(k, keep);
                }
    }
    return count;
}

void CrashStateSet::BuildKilledAt(const CrashRecording& recording, std::size_t k)
{
    // Every change before k is kept in full, with nothing lost that had not reached the disk.
    m_impl->Model(recording);
    m_impl->Build(m_impl->StateAt(k, {}));
}

// Returns the crash point just after the nth write, counted from 1, into path; e.g. with its
// writes at ops 3 and 6, n = 2 gives 7. Path must lie under the root and the file must exist in
// the snapshot: at() throws for a name the snapshot lacks.
std::size_t CrashStateSet::PointAfterWrite(const CrashRecording& recording, const std::string& path, int n)
{
    m_impl->Model(recording);
    const auto [parentPath, leaf] = std::make_pair(path.substr(0, path.rfind('/')), path.substr(path.rfind('/') + 1));
    int node = 0;
    // The root's length is cut off the front, so the rest is walked through the snapshot's folders
    // name by name.
    std::string rest = parentPath.substr(m_impl->root.size());
    std::stringstream in(rest);
    for (std::string part; std::getline(in, part, '/');)
        if (!part.empty())
            node = m_impl->initial.at(static_cast<std::size_t>(node)).entries.at(part);
    node = m_impl->initial.at(static_cast<std::size_t>(node)).entries.at(leaf);
    int seen = 0;
    // Only writes count, not truncations, flushes or name changes, and only into the node the path
    // had when the snapshot was taken.
    for (std::size_t i = 0; i < m_impl->ops.size(); ++i)
        if (m_impl->ops[i].node == node && m_impl->ops[i].kind == Op::write && ++seen == n)
            return i + 1;
    throw std::runtime_error("no such write into " + path);
}
