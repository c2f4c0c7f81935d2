// The fuzz targets' own checks: a failed one names its file and line and
// aborts, which libFuzzer reports as a finding.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void fuzz_check_failed(const char* file, int line, const char* condition) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::abort();
}

#define CHECK(condition)                                        \
    do {                                                        \
        if (!(condition)) {                                     \
            fuzz_check_failed(__FILE__, __LINE__, #condition);  \
        }                                                       \
    } while (0)
