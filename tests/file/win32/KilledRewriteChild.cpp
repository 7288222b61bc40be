// A rewrite that is killed half-way: begins the in-place rewrite of the file it is given (a
// file with two names), overwrites its first half, says so in NAME.ready, and waits to be
// killed.

#include <windows.h>

#include <fstream>
#include <vector>

#include "CFile.h"
#include "CReplacementFile.h"

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    CFile original;
    if (!original.Open(argv[1], CFile::modeRead | CFile::shareExclusive | CFile::typeBinary))
        return 3;
    CReplacementFile file("test");
    if (!file.Open(original) || file.GetMethod() != CReplacementFile::rewriteInPlace)
        return 4;
    const std::vector<char> half(original.GetLength() / 2, 9);
    file.Write(half.data(), static_cast<UINT>(half.size()));
    std::ofstream(std::string(argv[1]) + ".ready") << "ready";
    ::Sleep(INFINITE);
    return 0;
}
