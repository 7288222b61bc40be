/* The plain rewrites scripts/compare measures the filter against: for each file, read it, write
 * the same bytes to a new file beside it, flush that to disk, rename it over the original and
 * flush the folder. This is the file work a filter run does, without the filter. It is written
 * in C and needs nothing but the C library, so that its start is the least a program's can be:
 * with --version it prints its version and ends, the start-up figure tavrel-filter's
 * --version is compared with.
 *
 * By default each file is read whole into a buffer of its size, as a whole-file working image
 * holds it. With --stream the files go through one buffer of 1 MiB, reused for every piece of
 * every file, and each piece gets one pass that reads and writes every byte before it is
 * written out, which is what a filter streaming through a small buffer cannot do with less. */

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kPieceSize = 1 << 20 };

/* Zero, but read through a volatile so that the compiler can neither drop the pass over the
 * bytes nor fold it away. */
static volatile uint8_t g_passKey = 0;

static int Fail(const char* operation, const char* path)
{
    fprintf(stderr, "plain-rewrite: %s %s: %s\n", operation, path, strerror(errno));
    return 0;
}

static int ReadAll(int fd, uint8_t* buffer, size_t count)
{
    while (count > 0) {
        const ssize_t got = read(fd, buffer, count);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                errno = EIO;
            return 0;
        }
        buffer += got;
        count -= (size_t)got;
    }
    return 1;
}

static int WriteAll(int fd, const uint8_t* buffer, size_t count)
{
    while (count > 0) {
        const ssize_t put = write(fd, buffer, count);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return 0;
        buffer += put;
        count -= (size_t)put;
    }
    return 1;
}

/* Copies count bytes from in to out a piece at a time through piece, kPieceSize bytes long. */
static int StreamAll(int in, int out, size_t count, uint8_t* piece)
{
    while (count > 0) {
        const size_t length = count < kPieceSize ? count : kPieceSize;
        if (!ReadAll(in, piece, length))
            return 0;
        /* Eight bytes at a time, so that the pass costs what one plain pass over memory does. */
        const uint8_t key = g_passKey;
        const uint64_t wideKey = key * (uint64_t)0x0101010101010101;
        size_t i = 0;
        for (; i + 8 <= length; i += 8) {
            uint64_t word;
            memcpy(&word, piece + i, 8);
            word ^= wideKey;
            memcpy(piece + i, &word, 8);
        }
        for (; i < length; ++i)
            piece[i] ^= key;
        if (!WriteAll(out, piece, length))
            return 0;
        count -= length;
    }
    return 1;
}

/* Rewrites one file, whole when piece is null and through piece otherwise. */
static int Rewrite(const char* path, uint8_t* piece)
{
    /* The original stays open until its replacement is in place, as it does when Tavrel saves
     * (there it is held locked), so that freeing the old blocks falls at the same moment. */
    const int in = open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return Fail("cannot open", path);
    int done = 0;
    struct stat info;
    uint8_t* whole = NULL;
    char* folder = NULL;
    char* temp = NULL;
    int out = -1;
    if (fstat(in, &info) != 0) {
        Fail("cannot stat", path);
        goto end;
    }
    const size_t size = (size_t)info.st_size;
    if (!piece) {
        whole = malloc(size ? size : 1);
        if (!whole || !ReadAll(in, whole, size)) {
            Fail("cannot read", path);
            goto end;
        }
    }

    const char* slash = strrchr(path, '/');
    const size_t folderLength = slash ? (size_t)(slash - path) + 1 : 0;
    const char* name = slash ? slash + 1 : path;
    folder = strndup(slash ? path : ".", slash ? folderLength : 1);
    if (!folder || asprintf(&temp, "%.*s.%s.plain-XXXXXX", (int)folderLength, path, name) < 0) {
        temp = NULL;
        Fail("cannot rewrite", path);
        goto end;
    }
    out = mkostemp(temp, O_CLOEXEC);
    if (out < 0) {
        Fail("cannot create a file beside", path);
        goto end;
    }
    const int copied = piece ? StreamAll(in, out, size, piece) : WriteAll(out, whole, size);
    if (!copied || fchmod(out, info.st_mode & 07777) != 0 || fsync(out) != 0) {
        const int error = errno;
        unlink(temp);
        errno = error;
        Fail("cannot rewrite", path);
        goto end;
    }
    const int closed = close(out);
    out = -1;
    if (closed != 0 || rename(temp, path) != 0) {
        const int error = errno;
        unlink(temp);
        errno = error;
        Fail("cannot replace", path);
        goto end;
    }
    const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    done = 1;
end:
    if (out >= 0)
        close(out);
    close(in);
    free(temp);
    free(folder);
    free(whole);
    return done;
}

int main(int argc, char** argv)
{
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        puts("plain-rewrite 1.0");
        return fflush(stdout) == 0 ? 0 : 1;
    }
    const int stream = argc > 1 && strcmp(argv[1], "--stream") == 0;
    const int first = stream ? 2 : 1;
    if (argc <= first) {
        fprintf(stderr, "usage: plain-rewrite [--stream] FILE... | --version\n");
        return 2;
    }
    uint8_t* piece = NULL;
    if (stream && !(piece = malloc(kPieceSize))) {
        fprintf(stderr, "plain-rewrite: out of memory\n");
        return 1;
    }
    int failed = 0;
    for (int i = first; i < argc; ++i)
        failed += !Rewrite(argv[i], piece);
    free(piece);
    return failed ? 1 : 0;
}
