#pragma once
// A program's own read(2), which every read of the process goes through once ReadHook.cpp is
// linked in: after each read that succeeds, the hook set here, if any, is called with the
// descriptor and the count asked for. It lets a test act as another program would at an
// exact moment of a read under way, such as writing the file being read.

#include <cstddef>
#include <functional>

// The hook stays until replaced; an empty one leaves every read as it is.
void SetReadHook(std::function<void(int fd, std::size_t count)> hook);
