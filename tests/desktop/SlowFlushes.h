#pragma once
// A slow disk for this process, while the object lives: every flush takes delay ms longer, and
// flushes made side by side wait their turn, so that a run lasts long enough for a user to act
// during it, however fast the real disk.
// The file layer is linked into the test program, and its flushes resolve to the program's
// own fsync and fdatasync, which wait before they flush.

class SlowFlushes {
public:
    explicit SlowFlushes(int delayMilliseconds);
    ~SlowFlushes();
    SlowFlushes(const SlowFlushes&) = delete;
    SlowFlushes& operator=(const SlowFlushes&) = delete;
};
