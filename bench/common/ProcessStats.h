#pragma once
// What a benchmark reads of its own process, resident memory and CPU time, and of the machine, how
// loaded it is.

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <sys/resource.h>

namespace bench {

// Resident set size in kB, from /proc; -1 when it cannot be read.
inline long ResidentKb()
{
    long kb = -1;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1)
                break;
        }
        std::fclose(f);
    }
    return kb;
}

// Anonymous resident memory in kB (heap, stacks, anonymous maps; not file pages), from /proc;
// -1 when it cannot be read.
inline long AnonymousKb()
{
    long kb = -1;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            if (std::sscanf(line, "RssAnon: %ld kB", &kb) == 1)
                break;
        }
        std::fclose(f);
    }
    return kb;
}

// User and system CPU time of the whole process, in seconds.
inline double ProcessCpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU time of the calling thread, in seconds.
inline double ThreadCpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The one-minute load average; -1 when it cannot be read.
inline double LoadAverage()
{
    double load[1];
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

}  // namespace bench
