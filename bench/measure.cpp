// Runs one command with its standard output to a file and prints its wall time
// (seconds), peak resident memory (KiB), exit status and processor time
// (seconds, user and system, all its threads). Linked statically and kept to C
// calls, so that the memory it holds before exec is small.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: measure DIR OUTFILE COMMAND...\n");
        return 2;
    }
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int nul = open("/dev/null", O_RDWR);
        if (out < 0 || nul < 0 || chdir(argv[1]) != 0) _exit(126);
        dup2(nul, 0);
        dup2(out, 1);
        dup2(nul, 2);
        execvp(argv[3], argv + 3);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    clock_gettime(CLOCK_MONOTONIC, &end);
    double secs = static_cast<double>(end.tv_sec - start.tv_sec) +
                  static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
    double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("%.6f %ld %d %.6f\n", secs, usage.ru_maxrss,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1, cpu);
    return 0;
}
