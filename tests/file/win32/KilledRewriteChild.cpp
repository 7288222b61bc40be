// A rewrite stopped half-way: begins the rewrite of the file it is given, writes its first
// half, says so in NAME.ready, and then either waits to be killed ("wait") or goes on writing
// one byte at a time until a console event stops it ("write").

#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "CFile.h"
#include "CReplacementFile.h"

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::string mode = argv[1];
    CFile original;
    if (!original.Open(argv[2], CFile::modeRead | CFile::shareExclusive | CFile::typeBinary))
        return 3;
    CReplacementFile file("test");
    if (!file.Open(original))
        return 4;
    const std::vector<char> half(original.GetLength() / 2, 9);
    file.Write(half.data(), static_cast<UINT>(half.size()));
    // Made whole under another name first, so that the test never finds it half-written.
    const std::string ready = std::string(argv[2]) + ".ready";
    std::ofstream(ready + ".part") << "ready";
    if (!::MoveFileA((ready + ".part").c_str(), ready.c_str()))
        return 6;
    if (mode == "write") {
        for (int written = 0; written < 6000; ++written) {
            ::Sleep(5);
            file.Write("\x09", 1);  // Each write first looks for a console event.
        }
        return 5;
    }
    ::Sleep(INFINITE);
    return 0;
}
