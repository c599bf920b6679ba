#include "runtime/memory.h"

#include <cstdlib> // says which C library this is
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ardevo {

void keepImageMemory()
{
#if defined(__GLIBC__)
    // Four full 1080 x 1920 screens; a sheet's picture at rest is under that.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    // As much as the art cache holds, so a full turnover of it is reused.
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
}

} // namespace ardevo
