/* Times how long two commands take from start to exit, run by turns many times over, and prints
 * the median of each in seconds, the first's and then the second's, on one line. Their output goes
 * to /dev/null. Each command is started directly, without a shell, so that what is timed is the
 * program itself: loading it, its work and its exit.
 *
 *   start-time ROUNDS FIRST... -- SECOND...
 *
 * The order alternates with each round, so that neither always runs right after the other. A
 * command that fails ends the measurement with status 1. */

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static double Now(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* Runs the command once; its time in seconds, or a negative number when it failed. */
static double RunOnce(char** command, const posix_spawn_file_actions_t* quiet)
{
    const double start = Now();
    pid_t child;
    const int failure = posix_spawn(&child, command[0], quiet, NULL, command, environ);
    if (failure != 0) {
        fprintf(stderr, "start-time: cannot start %s: %s\n", command[0], strerror(failure));
        return -1;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    const double end = Now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "start-time: %s failed\n", command[0]);
        return -1;
    }
    return end - start;
}

static int Compare(const void* a, const void* b)
{
    const double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

static double Median(double* times, int count)
{
    qsort(times, (size_t)count, sizeof times[0], Compare);
    return count % 2 ? times[count / 2] : (times[count / 2 - 1] + times[count / 2]) / 2;
}

int main(int argc, char** argv)
{
    int split = 0;
    for (int i = 2; i < argc; ++i)
        if (strcmp(argv[i], "--") == 0) {
            split = i;
            break;
        }
    const int rounds = argc > 1 ? atoi(argv[1]) : 0;
    if (rounds <= 0 || split <= 2 || split + 1 >= argc) {
        fprintf(stderr, "usage: start-time ROUNDS FIRST... -- SECOND...\n");
        return 2;
    }
    argv[split] = NULL;
    char** commands[2] = {argv + 2, argv + split + 1};
    double* times[2] = {malloc(sizeof(double) * (size_t)rounds), malloc(sizeof(double) * (size_t)rounds)};
    if (!times[0] || !times[1]) {
        fprintf(stderr, "start-time: out of memory\n");
        return 1;
    }
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    for (int round = 0; round < rounds; ++round)
        for (int k = 0; k < 2; ++k) {
            const int which = round % 2 ? 1 - k : k;
            const double took = RunOnce(commands[which], &quiet);
            if (took < 0)
                return 1;
            times[which][round] = took;
        }
    printf("%.6f %.6f\n", Median(times[0], rounds), Median(times[1], rounds));
    return 0;
}
