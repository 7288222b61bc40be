// tavrel_setup_hold_file FILE RELEASE: holds FILE open, sharing reading only, as Windows holds a
// running program's file, so that nothing can delete it meanwhile. Prints "held" once it holds
// it, and lets it go once the file RELEASE exists (after a minute at the latest).
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        std::fputs("usage: tavrel_setup_hold_file FILE RELEASE\n", stderr);
        return 2;
    }
    HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "tavrel_setup_hold_file: cannot open the file (error %lu)\n", GetLastError());
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    for (int tenths = 0; tenths < 600 && GetFileAttributesW(argv[2]) == INVALID_FILE_ATTRIBUTES; ++tenths)
        Sleep(100);
    CloseHandle(file);
    return 0;
}
