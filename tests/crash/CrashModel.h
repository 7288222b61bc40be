#pragma once
// The model of the files under a scenario's root that a recorded run changed: each file and
// folder as the recording started, and each change the run's calls made, in the order they
// ended, with what makes it durable. For the crash-state harness's own use.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "CrashStates.h"
#include "StraceLog.h"

constexpr int kNone = -1;

// One object of the model: a file or a folder, as it was when the recording started (or made).
struct Node {
    bool folder = false;
    CrashBytes content;
    FileAttributes attributes;
    std::map<std::string, int> entries;
    ino_t realInode = 0;
    // For each hidden name of a rewrite the file was given, the node that held the inode number
    // the name carries when it was given: the number may be freed and taken by another file
    // later in the run.
    std::map<std::string, int> hiddenNameOf;
};

struct Op {
    enum Kind { write, truncate, flush, flushAll, names, attribute } kind = write;
    int node = kNone;
    std::uint64_t offset = 0;
    CrashBytes bytes;
    std::uint64_t length = 0;
    std::vector<std::pair<std::string, int>> changes;  // kNone removes the name.
    // An attribute: which one and its value.
    enum What { owner, mode, setXattr, removeXattr } what = owner;
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    mode_t modeBits = 0;
    std::string xattrName, xattrValue;
    int change = 0;         // The node's count of changes once this one is made.
    std::string call;       // The call it came from.
    std::size_t outLength = 0;  // Standard output written before it.

    std::size_t Pages() const
    {
        if (kind == truncate)
            return 1;
        if (bytes.empty())
            return 0;
        return (offset + bytes.size() - 1) / kPageSize - offset / kPageSize + 1;
    }
};

// Which change of a node left it with a change time: (node, seconds, nanoseconds) -> change.
using ChangeRoles = std::map<std::tuple<int, long long, long long>, int>;

CrashBytes ReadAll(const std::string& path);
// The inode number a rewrite's hidden name ".NAME.tavrel-INODE-XXXXXX" carries, as its digits;
// empty for any other name.
std::string HiddenNameInode(const std::string& name);
// A path with ".", ".." and repeated slashes taken out, as the kernel would resolve it without links.
std::string Normalize(const std::string& path);
void ApplyAttribute(const Op& op, FileAttributes& attributes);
// The first pages of a write, or a truncation, applied to content.
void ApplyData(const Op& op, std::size_t pages, CrashBytes& content);

// Replays calls over nodes (the snapshot of root, node 0 the root itself), adding the nodes
// they make; appends their changes to ops and what they wrote to standard output to output,
// and learns the inode numbers and change times the run saw.
void ReplayTrace(const std::string& root, const std::vector<TracedCall>& calls, std::vector<Node>& nodes, std::vector<Op>& ops,
                 std::string& output, std::map<ino_t, int>& byInode, ChangeRoles& roles);
