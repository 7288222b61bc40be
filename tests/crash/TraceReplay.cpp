/*
 * Rebuilds, from a parsed strace log of a run, the file-system changes that run made under a root
 * folder, as ops on a model of nodes. ReplayTrace feeds each traced call in order to a Replay.
 * Replay keeps its own view of each node's bytes and folder entries, and maps traced descriptors
 * to nodes and file positions, so later writes, copies and renames resolve against the state the
 * program saw at that moment. Every change goes through Push, which numbers it per node, applies
 * it to that view and appends it to ops. Stat calls tie inode numbers and change times to nodes.
 * ApplyData and ApplyAttribute lay one op over a file's bytes or attributes, data page by page.
 */
#include "CrashModel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

// Reads the whole file as bytes; a file that cannot be opened yields an empty result rather than
// an error.
CrashBytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return CrashBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns the decimal digits after ".tavrel-" when a '-' follows them, else an empty string:
// ".a.tavrel-100-abcdef" gives "100", while ".a.tavrel--abcdef", ".a.tavrel-100" and
// ".a.tavrel-10x-abcdef" give "". The 8 skipped is the length of ".tavrel-".
std::string HiddenNameInode(const std::string& name)
{
    const std::size_t at = name.find(".tavrel-");
    if (at == std::string::npos)
        return "";
    const std::size_t start = at + 8;
    std::size_t end = start;
    while (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end])))
        ++end;
    if (end == start || end >= name.size() || name[end] != '-')
        return "";
    return name.substr(start, end - start);
}

// Resolves "." and ".." by text alone, without touching the disk, and always returns a path
// starting with '/': "/r/x/../a" gives "/r/a", "a//b" gives "/a/b", ".." above the top stays at
// "/", and an empty path gives "/".
std::string Normalize(const std::string& path)
{
    std::vector<std::string> parts;
    std::stringstream in(path);
    std::string part;
    while (std::getline(in, part, '/')) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (const std::string& p : parts)
        out += "/" + p;
    return out.empty() ? "/" : out;
}

// A uid or gid of -1 leaves that id as it was, as chown does; a mode keeps only the permission,
// set-id and sticky bits.
void ApplyAttribute(const Op& op, FileAttributes& attributes)
{
    switch (op.what) {
    case Op::owner:
        if (op.uid != static_cast<uid_t>(-1))
            attributes.owner = op.uid;
        if (op.gid != static_cast<gid_t>(-1))
            attributes.group = op.gid;
        break;
    case Op::mode: attributes.mode = op.modeBits & 07777; break;
    case Op::setXattr: attributes.xattrs[op.xattrName] = op.xattrValue; break;
    case Op::removeXattr: attributes.xattrs.erase(op.xattrName); break;
    }
}

// pages is how many pages of the op to lay over content, counting from the page holding op.offset;
// zero applies nothing. A truncate sets its whole new length for any nonzero count, filling growth
// with zeros.
void ApplyData(const Op& op, std::size_t pages, CrashBytes& content)
{
    if (pages == 0)
        return;
    if (op.kind == Op::truncate) {
        content.resize(op.length, 0);
        return;
    }
    // Each page copies only the part of the write inside it: a 20-byte write at offset kPageSize -
    // 10 spans two pages, and with pages equal to 1 only its first 10 bytes land, the file growing
    // with zeros up to them if it was shorter.
    const std::uint64_t first = op.offset / kPageSize;
    const std::uint64_t end = op.offset + op.bytes.size();
    for (std::uint64_t page = first; page < first + pages; ++page) {
        const std::uint64_t from = std::max<std::uint64_t>(op.offset, page * kPageSize);
        const std::uint64_t to = std::min<std::uint64_t>(end, (page + 1) * kPageSize);
        if (content.size() < to)
            content.resize(to, 0);
        std::copy(op.bytes.begin() + static_cast<std::ptrdiff_t>(from - op.offset),
                  op.bytes.begin() + static_cast<std::ptrdiff_t>(to - op.offset), content.begin() + static_cast<std::ptrdiff_t>(from));
    }
}


namespace {

// The model as the running program saw it, rebuilt call by call.
class Replay {
public:
    // Starts from copies of each node's content and entries, so replay changes its own view while
    // the caller's nodes keep their starting content and entries; new nodes are appended to the
    // caller's vector.
    Replay(const std::string& root, std::vector<Node>& nodes, std::vector<Op>& ops, std::string& output,
           std::map<ino_t, int>& byInode, ChangeRoles& roles)
        : m_root(root), m_nodes(nodes), m_ops(ops), m_output(output), m_byInode(byInode), m_roles(roles)
    {
        for (const Node& node : m_nodes) {
            m_content.push_back(node.content);
            m_entries.push_back(node.entries);
        }
        m_changes.assign(m_nodes.size(), 0);
        // umask can only be read by setting it, so it is set to zero and put straight back.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        m_umask = mask;
        char cwd[4096];
        // If getcwd fails, relative paths start from "/".
        m_cwd = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    }

    void Apply(const TracedCall& call);

private:
    // inside says the path is the root or under it; parent is the folder that would hold leaf,
    // kNone when a folder on the way is missing or is not a folder; node is what leaf names now,
    // or kNone.
    struct Place {
        bool inside = false;
        int parent = kNone;
        std::string leaf;
        int node = kNone;
    };

    Place Locate(const std::string& base, const std::string& path) const
    {
        Place place;
        // Lexical, so a symlink in the path is not followed.
        const std::string full = Normalize(!path.empty() && path[0] == '/' ? path : base + "/" + path);
        // The root itself has no parent in the model, only node 0.
        if (full == m_root) {
            place.inside = true;
            place.node = 0;
            return place;
        }
        // full must start with the root and a slash, so a root of "/r" does not take in "/rx".
        if (full.rfind(m_root + "/", 0) != 0)
            return place;
        place.inside = true;
        std::stringstream in(full.substr(m_root.size() + 1));
        std::vector<std::string> parts;
        for (std::string part; std::getline(in, part, '/');)
            parts.push_back(part);
        int at = 0;
        // Walks every part but the last through the replay's current entries, not the starting
        // ones, so folders made earlier in the trace are found.
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            const auto next = m_entries[static_cast<std::size_t>(at)].find(parts[i]);
            if (next == m_entries[static_cast<std::size_t>(at)].end() || !m_nodes[static_cast<std::size_t>(next->second)].folder)
                return place;
            at = next->second;
        }
        place.parent = at;
        place.leaf = parts.back();
        const auto found = m_entries[static_cast<std::size_t>(at)].find(place.leaf);
        place.node = found == m_entries[static_cast<std::size_t>(at)].end() ? kNone : found->second;
        return place;
    }

    // The place an (at-descriptor, path) pair of arguments names.
    Place At(const std::string& dirArg, const std::string& pathArg) const
    {
        std::string base;
        // base is the path TracedFd takes from the argument, as "/w" from "AT_FDCWD</w>"; when it
        // gives none, -100, Linux's AT_FDCWD, means the current folder, and any other descriptor
        // is placed outside the root.
        const int fd = TracedFd(dirArg, &base);
        if (base.empty())
            base = fd == -100 ? m_cwd : "/nonexistent";
        return Locate(base, TracedString(pathArg));
    }

    int NodeOfFd(const std::string& arg) const
    {
        // Descriptors opened outside the root, or already closed, have no node.
        const int fd = TracedFd(arg);
        const auto known = m_fds.find(fd);
        return known == m_fds.end() ? kNone : known->second;
    }

    // Owner and group are the replaying process's and the mode has the current umask taken off.
    // Keeps m_nodes, m_content, m_entries and m_changes the same length, the new node's number
    // being its index.
    int NewNode(bool folder, mode_t mode)
    {
        Node node;
        node.folder = folder;
        node.attributes.owner = ::geteuid();
        node.attributes.group = ::getegid();
        node.attributes.mode = mode & ~m_umask & 07777;
        m_nodes.push_back(node);
        m_content.emplace_back();
        m_entries.emplace_back();
        m_changes.push_back(0);
        return static_cast<int>(m_nodes.size()) - 1;
    }

    // Data and attribute changes get a per-node sequence number from 1; data changes are applied
    // to the replay's view so later copies read them; name changes update the folder's entries.
    void Push(Op op)
    {
        const std::size_t node = static_cast<std::size_t>(op.node);
        if (op.kind == Op::write || op.kind == Op::truncate || op.kind == Op::attribute)
            op.change = ++m_changes[node];
        if (op.kind == Op::write || op.kind == Op::truncate)
            ApplyData(op, op.Pages(), m_content[node]);
        if (op.kind == Op::names)
            for (const auto& [name, target] : op.changes) {
                if (target == kNone) {
                    m_entries[node].erase(name);
                    continue;
                }
                m_entries[node][name] = target;
                // A hidden name carrying an inode number is tied to the node holding that number
                // at this moment, before a later stat can give the number to another file; in the
                // test, after a's number passes to b, the hidden name still maps to a's old node.
                if (const std::string inode = HiddenNameInode(name); !inode.empty()) {
                    const auto holder = m_byInode.find(static_cast<ino_t>(std::strtoull(inode.c_str(), nullptr, 10)));
                    m_nodes[static_cast<std::size_t>(target)].hiddenNameOf[name] = holder == m_byInode.end() ? kNone : holder->second;
                }
            }
        op.call = m_call;
        // outLength is how much of the run's standard output had been written before this op.
        op.outLength = m_output.size();
        m_ops.push_back(std::move(op));
    }

    // A target of kNone removes name from the folder.
    void Name(int folder, const std::string& name, int target)
    {
        Op op;
        op.kind = Op::names;
        op.node = folder;
        op.changes = {{name, target}};
        Push(op);
    }

    void Write(int node, std::uint64_t offset, CrashBytes bytes)
    {
        // An empty write changes nothing and makes no op.
        if (bytes.empty())
            return;
        Op op;
        op.kind = Op::write;
        op.node = node;
        op.offset = offset;
        op.bytes = std::move(bytes);
        Push(op);
    }

    void Attribute(int node, Op op)
    {
        op.kind = Op::attribute;
        op.node = node;
        Push(op);
    }

    void Open(const TracedCall& call, const Place& place, const std::string& flags, mode_t mode);
    void CopyRange(int from, const std::string& fromOffset, int fromFd, int to, const std::string& toOffset, int toFd, long long count);
    void NoteStatus(int node, const std::string& structure);

    std::string m_root;
    std::vector<Node>& m_nodes;
    std::vector<Op>& m_ops;
    std::string& m_output;
    std::map<ino_t, int>& m_byInode;
    ChangeRoles& m_roles;
    std::vector<CrashBytes> m_content;
    std::vector<std::map<std::string, int>> m_entries;
    std::vector<int> m_changes;
    std::map<int, int> m_fds;
    std::map<int, std::uint64_t> m_positions;
    mode_t m_umask = 022;
    std::string m_cwd;
    std::string m_call;
};

void Replay::Open(const TracedCall& call, const Place& place, const std::string& flags, mode_t mode)
{
    // The descriptor is the call's result; an earlier mapping of that number belonged to a closed
    // file and is dropped, and the position starts at 0.
    const int fd = static_cast<int>(call.result);
    m_fds.erase(fd);
    m_positions[fd] = 0;
    // Outside the root the descriptor stays unmapped, so its writes are not modelled.
    if (!place.inside)
        return;
    int node = place.node;
    // With O_TMPFILE the place is the folder the unnamed file is made in; the new node gets no
    // name here and gets one only if linkat links it later.
    if (flags.find("O_TMPFILE") != std::string::npos) {
        if (node == kNone)
            return;
        node = NewNode(false, mode);
    } else if (node == kNone) {
        // A missing file is made only with O_CREAT and a known parent folder; O_DIRECTORY makes
        // the new node a folder.
        if (flags.find("O_CREAT") == std::string::npos || place.parent == kNone)
            return;
        node = NewNode(flags.find("O_DIRECTORY") != std::string::npos, mode);
        Name(place.parent, place.leaf, node);
    } else if (flags.find("O_TRUNC") != std::string::npos && !m_nodes[static_cast<std::size_t>(node)].folder &&
               (flags.find("O_WRONLY") != std::string::npos || flags.find("O_RDWR") != std::string::npos)) {
        // O_TRUNC on an existing file opened for writing empties it, recorded as a truncate to
        // length 0.
        Op op;
        op.kind = Op::truncate;
        op.node = node;
        op.length = 0;
        Push(op);
    }
    m_fds[fd] = node;
}

void Replay::CopyRange(int from, const std::string& fromOffset, int fromFd, int to, const std::string& toOffset, int toFd, long long count)
{
    // count is the call's result, the bytes actually copied; nothing is recorded when none were or
    // when the target is outside the model.
    if (count <= 0 || to == kNone)
        return;
    // The copied bytes come only from the model, so a source it does not hold cannot be replayed.
    if (from == kNone)
        throw std::runtime_error("a copy into a modelled file from outside the model: " + m_call);
    // An offset printed in brackets was passed by pointer and is used as given, leaving that
    // descriptor's position alone; otherwise the descriptor's position is used and moved on. For
    // copy_file_range(3, NULL, 4, [10], 5) = 5 with fd 3 at 0, source bytes 0 to 5 go to offset 10
    // and only fd 3 moves, to 5.
    const bool explicitIn = fromOffset.find('[') != std::string::npos;
    const bool explicitOut = toOffset.find('[') != std::string::npos;
    const std::uint64_t in = explicitIn ? static_cast<std::uint64_t>(TracedNumber(fromOffset)) : m_positions[fromFd];
    const std::uint64_t out = explicitOut ? static_cast<std::uint64_t>(TracedNumber(toOffset)) : m_positions[toFd];
    const CrashBytes& source = m_content[static_cast<std::size_t>(from)];
    // Thrown when the copy reaches past what the model holds for the source.
    if (in + static_cast<std::uint64_t>(count) > source.size())
        throw std::runtime_error("a copy past the end of the model's file: " + m_call);
    Write(to, out, CrashBytes(source.begin() + static_cast<std::ptrdiff_t>(in), source.begin() + static_cast<std::ptrdiff_t>(in + count)));
    if (!explicitIn)
        m_positions[fromFd] += static_cast<std::uint64_t>(count);
    if (!explicitOut)
        m_positions[toFd] += static_cast<std::uint64_t>(count);
}

void Replay::NoteStatus(int node, const std::string& structure)
{
    if (node == kNone)
        return;
    // stat structures carry st_ino and st_ctime; statx nests stx_ctime as a structure, whose first
    // field TracedField finds as "{tv_sec".
    std::string inode = TracedField(structure, "st_ino");
    std::string seconds = TracedField(structure, "st_ctime"), nanoseconds = TracedField(structure, "st_ctime_nsec");
    if (inode.empty()) {
        inode = TracedField(structure, "stx_ino");
        const std::string changed = TracedField(structure, "stx_ctime");
        seconds = TracedField(changed, "{tv_sec");
        nanoseconds = TracedField(changed, "tv_nsec");
    }
    // Missing nanoseconds parse as 0.
    if (inode.empty() || seconds.empty())
        return;
    // The number moves to this node, so a number freed and taken again points at its latest
    // holder.
    m_byInode[static_cast<ino_t>(std::strtoull(inode.c_str(), nullptr, 10))] = node;
    // Ties this node's change time to how many changes it had by now; emplace keeps the first
    // count seen for a given node and time.
    m_roles.emplace(std::make_tuple(node, std::strtoll(seconds.c_str(), nullptr, 10), std::strtoll(nanoseconds.c_str(), nullptr, 10)),
                    m_changes[static_cast<std::size_t>(node)]);
}

void Replay::Apply(const TracedCall& call)
{
    // Only the first 160 characters are kept, for op.call and error messages.
    m_call = call.line.substr(0, 160);
    const std::string& name = call.name;
    const auto& a = call.args;
    const auto arg = [&](std::size_t i) -> const std::string& {
        static const std::string empty;
        return i < a.size() ? a[i] : empty;
    };
    const bool ok = call.result >= 0;
    // umask is handled before the check on the result, which for umask is the old mask.
    if (name == "umask") {
        m_umask = static_cast<mode_t>(TracedNumber(arg(0)));
        return;
    }
    // Failed calls changed nothing and are skipped.
    if (!ok)
        return;
    if (name == "openat" || name == "open" || name == "creat") {
        const bool at = name == "openat";
        const Place place = at ? At(arg(0), arg(1)) : Locate(m_cwd, TracedString(arg(0)));
        // creat is treated as open with these flags; the mode is the argument after the flags.
        const std::string flags = name == "creat" ? "O_CREAT|O_WRONLY|O_TRUNC" : arg(at ? 2 : 1);
        const mode_t mode = static_cast<mode_t>(TracedNumber(arg(name == "creat" ? 1 : at ? 3 : 2)));
        Open(call, place, flags, mode);
    } else if (name == "mkdirat" || name == "mkdir") {
        const bool at = name == "mkdirat";
        const Place place = at ? At(arg(0), arg(1)) : Locate(m_cwd, TracedString(arg(0)));
        // An existing name is left as it is.
        if (place.inside && place.parent != kNone && place.node == kNone)
            Name(place.parent, place.leaf, NewNode(true, static_cast<mode_t>(TracedNumber(arg(at ? 2 : 1)))));
    } else if (name == "unlinkat" || name == "unlink" || name == "rmdir") {
        const Place place = name == "unlinkat" ? At(arg(0), arg(1)) : Locate(m_cwd, TracedString(arg(0)));
        // unlinkat with AT_REMOVEDIR comes here too, since its flags are not read.
        if (place.inside && place.node != kNone)
            Name(place.parent, place.leaf, kNone);
    } else if (name == "renameat" || name == "renameat2" || name == "rename") {
        const bool at = name != "rename";
        const Place from = at ? At(arg(0), arg(1)) : Locate(m_cwd, TracedString(arg(0)));
        const Place to = at ? At(arg(2), arg(3)) : Locate(m_cwd, TracedString(arg(1)));
        const bool exchange = arg(4).find("RENAME_EXCHANGE") != std::string::npos;
        // Within one folder a rename is one op holding both name changes, so the two names change
        // together; RENAME_EXCHANGE swaps the two targets instead of removing the old name.
        if (from.inside && to.inside && from.parent == to.parent && from.parent != kNone) {
            Op op;
            op.kind = Op::names;
            op.node = from.parent;
            if (exchange)
                op.changes = {{from.leaf, to.node}, {to.leaf, from.node}};
            else
                op.changes = {{from.leaf, kNone}, {to.leaf, from.node}};
            Push(op);
        } else {
            // Across folders each folder's change is its own.
            if (from.inside && from.node != kNone)
                Name(from.parent, from.leaf, exchange ? to.node : kNone);
            // A name moved in from outside the root has no node and is not recorded.
            if (to.inside && to.parent != kNone && from.node != kNone)
                Name(to.parent, to.leaf, from.node);
        }
    } else if (name == "linkat" || name == "link") {
        int source = kNone;
        Place to;
        if (name == "linkat") {
            const std::string path = TracedString(arg(1));
            // An empty path with AT_EMPTY_PATH, or a path "/proc/self/fd/N" (14 is the length of
            // that prefix), links the descriptor's own file, as an O_TMPFILE file is named.
            if (arg(4).find("AT_EMPTY_PATH") != std::string::npos && path.empty())
                source = NodeOfFd(arg(0));
            else if (path.rfind("/proc/self/fd/", 0) == 0)
                source = NodeOfFd(path.substr(14));
            else
                source = At(arg(0), arg(1)).node;
            to = At(arg(2), arg(3));
        } else {
            source = Locate(m_cwd, TracedString(arg(0))).node;
            to = Locate(m_cwd, TracedString(arg(1)));
        }
        if (source != kNone && to.inside && to.parent != kNone)
            Name(to.parent, to.leaf, source);
    } else if (name == "write" || name == "writev" || name == "pwrite64" || name == "pwritev" || name == "pwritev2") {
        const int fd = TracedFd(arg(0));
        CrashBytes bytes = call.data;
        // The trace may hold more bytes than were written; only the first result bytes count.
        if (bytes.size() > static_cast<std::size_t>(call.result))
            bytes.resize(static_cast<std::size_t>(call.result));
        const int node = NodeOfFd(arg(0));
        if (node == kNone) {
            // Writes to descriptor 1 outside the model are the run's standard output, gathered so
            // ops can be matched to it through outLength.
            if (fd == 1)
                m_output.append(bytes.begin(), bytes.end());
            return;
        }
        // Thrown when the trace holds fewer bytes than the call wrote.
        if (bytes.size() != static_cast<std::size_t>(call.result))
            throw std::runtime_error("a write whose bytes the trace does not hold: " + m_call);
        // pwrite64, pwritev and pwritev2 take the offset as the fourth argument and leave the
        // position alone.
        const bool positioned = name[0] == 'p';
        const std::uint64_t offset = positioned ? static_cast<std::uint64_t>(TracedNumber(arg(3)))
                                                : m_positions[fd];
        Write(node, offset, std::move(bytes));
        if (!positioned)
            m_positions[fd] += static_cast<std::uint64_t>(call.result);
    } else if (name == "read" || name == "readv") {
        // A read only moves the position.
        m_positions[TracedFd(arg(0))] += static_cast<std::uint64_t>(call.result);
    } else if (name == "lseek") {
        // lseek's result is the new position.
        m_positions[TracedFd(arg(0))] = static_cast<std::uint64_t>(call.result);
    } else if (name == "copy_file_range") {
        CopyRange(NodeOfFd(arg(0)), arg(1), TracedFd(arg(0)), NodeOfFd(arg(2)), arg(3), TracedFd(arg(2)), call.result);
    } else if (name == "sendfile" || name == "sendfile64") {
        // sendfile's output descriptor comes first and has no offset argument; "NULL" makes
        // CopyRange use and move its position.
        CopyRange(NodeOfFd(arg(1)), arg(2), TracedFd(arg(1)), NodeOfFd(arg(0)), "NULL", TracedFd(arg(0)), call.result);
    } else if (name == "ftruncate" || name == "truncate" || name == "fallocate") {
        const int node = name == "truncate" ? Locate(m_cwd, TracedString(arg(0))).node : NodeOfFd(arg(0));
        if (node == kNone)
            return;
        Op op;
        op.kind = Op::truncate;
        op.node = node;
        // fallocate is recorded as growth only with mode 0 and an end past the current size: with
        // 100 bytes held, fallocate(fd, 0, 50, 100) grows the file to 150, while a nonzero mode,
        // or the same call over 200 bytes, is skipped.
        if (name == "fallocate") {
            // Only a plain allocation past the end changes what a reader sees.
            const std::uint64_t end = static_cast<std::uint64_t>(TracedNumber(arg(2)) + TracedNumber(arg(3)));
            if (TracedNumber(arg(1)) != 0 || end <= m_content[static_cast<std::size_t>(node)].size())
                return;
            op.length = end;
        } else {
            // truncate and ftruncate set the length from the second argument, growing or shrinking
            // the file.
            op.length = static_cast<std::uint64_t>(TracedNumber(arg(1)));
        }
        Push(op);
    } else if (name == "fsync" || name == "fdatasync") {
        // fsync and fdatasync are both recorded as a flush of the descriptor's node.
        if (const int node = NodeOfFd(arg(0)); node != kNone) {
            Op op;
            op.kind = Op::flush;
            op.node = node;
            Push(op);
        }
    } else if (name == "sync" || name == "syncfs") {
        Op op;
        op.kind = Op::flushAll;
        // sync and syncfs flush everything; the op names the root.
        op.node = 0;
        Push(op);
    } else if (name == "close") {
        m_fds.erase(TracedFd(arg(0)));
        m_positions.erase(TracedFd(arg(0)));
    } else if (name == "dup" || name == "dup2" || name == "dup3" ||
               (name == "fcntl" && arg(1).find("F_DUPFD") != std::string::npos)) {
        // The new descriptor names the same node as the old one, or is unmapped when the old one
        // had none.
        const int to = static_cast<int>(call.result);
        if (const int node = NodeOfFd(arg(0)); node != kNone)
            m_fds[to] = node;
        else
            m_fds.erase(to);
    } else if (name == "fchown" || name == "fchownat" || name == "chown" || name == "lchown") {
        const int node = name == "fchown" ? NodeOfFd(arg(0)) : name == "fchownat" ? At(arg(0), arg(1)).node : Locate(m_cwd, TracedString(arg(0))).node;
        // fchownat's ids follow its folder and path arguments; the other calls' follow their
        // single file argument.
        const std::size_t first = name == "fchownat" ? 2 : 1;
        if (node == kNone)
            return;
        Op op;
        op.what = Op::owner;
        op.uid = static_cast<uid_t>(TracedNumber(arg(first)));
        op.gid = static_cast<gid_t>(TracedNumber(arg(first + 1)));
        Attribute(node, op);
    } else if (name == "fchmod" || name == "fchmodat" || name == "chmod") {
        const int node = name == "fchmod" ? NodeOfFd(arg(0)) : name == "fchmodat" ? At(arg(0), arg(1)).node : Locate(m_cwd, TracedString(arg(0))).node;
        if (node == kNone)
            return;
        Op op;
        op.what = Op::mode;
        op.modeBits = static_cast<mode_t>(TracedNumber(arg(name == "fchmodat" ? 2 : 1)));
        Attribute(node, op);
    } else if (name == "fsetxattr" || name == "setxattr" || name == "lsetxattr" || name == "fremovexattr" ||
               name == "removexattr" || name == "lremovexattr") {
        const int node = name[0] == 'f' ? NodeOfFd(arg(0)) : Locate(m_cwd, TracedString(arg(0))).node;
        if (node == kNone)
            return;
        Op op;
        op.what = name.find("remove") != std::string::npos ? Op::removeXattr : Op::setXattr;
        op.xattrName = TracedString(arg(1));
        if (op.what == Op::setXattr) {
            op.xattrValue = TracedString(arg(2));
            // The value is cut, or padded with zero bytes, to the size argument.
            op.xattrValue.resize(static_cast<std::size_t>(TracedNumber(arg(3))));
        }
        Attribute(node, op);
    } else if (name == "chdir") {
        // A relative path is taken from the current folder, then normalized like any other path.
        m_cwd = Normalize(TracedString(arg(0))[0] == '/' ? TracedString(arg(0)) : m_cwd + "/" + TracedString(arg(0)));
    } else if (name == "fstat" || name == "newfstatat" || name == "statx" || name == "stat" || name == "lstat") {
        // fstat names a descriptor, stat and lstat a path; newfstatat and statx with an empty path
        // name their descriptor, and their structure is the third argument for newfstatat and the
        // fifth for statx.
        if (name == "fstat")
            NoteStatus(NodeOfFd(arg(0)), arg(1));
        else if (name == "stat" || name == "lstat")
            NoteStatus(Locate(m_cwd, TracedString(arg(0))).node, arg(1));
        else if (TracedString(arg(1)).empty())
            NoteStatus(NodeOfFd(arg(0)), arg(name == "statx" ? 4 : 2));
        else
            NoteStatus(At(arg(0), arg(1)).node, arg(name == "statx" ? 4 : 2));
    }
}

}  // namespace

// Replays calls in order: nodes grows with new files and folders, ops gets every change, output
// gets standard output, and byInode follows inode numbers as stat calls report them.
void ReplayTrace(const std::string& root, const std::vector<TracedCall>& calls, std::vector<Node>& nodes, std::vector<Op>& ops,
                 std::string& output, std::map<ino_t, int>& byInode, ChangeRoles& roles)
{
    Replay replay(root, nodes, ops, output, byInode, roles);
    for (const TracedCall& call : calls)
        replay.Apply(call);
}
