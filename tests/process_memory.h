#pragma once
// This process's memory as the system counts it (Linux): resident now, and
// its peak since the last reset. For tests and benchmarks alike.
#include <unistd.h>

#include <cstdio>

namespace vmtest {

// Resident bytes of this process in MB.
inline double residentMb() {
    long pages = 0, resident = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    const int read = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return read == 2 ? double(resident) * double(sysconf(_SC_PAGE_SIZE)) / double(1 << 20) : 0;
}

// The peak of resident memory since the last resetPeakResident(), in MB.
inline double peakResidentMb() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    std::fclose(f);
    return double(kb) / 1024.0;
}

// Lets the peak start again from the memory resident now (Linux 4.0 on).
inline void resetPeakResident() {
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

}  // namespace vmtest
