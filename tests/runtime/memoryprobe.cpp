// Run by tst_runtime in a fresh process, where the C library's own
// thresholds are still its defaults: makes and drops blocks of picture size,
// each a little larger than the last, and prints the page faults they took
// after the first. With "keep" it first does what the guide does at start;
// with "rest" it also hands the freed memory back after each block, as the
// guide does once it rests.
#include "runtime/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <sys/resource.h>

int main(int argc, char *argv[])
{
    const bool rest = argc > 1 && std::strcmp(argv[1], "rest") == 0;
    if (rest || (argc > 1 && std::strcmp(argv[1], "keep") == 0))
        ardevo::keepImageMemory();
    auto faults = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return u.ru_minflt;
    };
    auto touch = [rest](size_t bytes) {
        void *block = std::malloc(bytes);
        std::memset(block, 1, bytes);
        // The block counts as read, so the compiler keeps the writes.
        asm volatile("" : : "r"(block) : "memory");
        std::free(block);
        if (rest)
            ardevo::returnFreeMemory();
    };
    const size_t mb = 1024 * 1024;
    touch(16 * mb);
    const long before = faults();
    for (size_t size : {17 * mb, 18 * mb, 19 * mb})
        touch(size);
    std::printf("%ld\n", faults() - before);
    return 0;
}
