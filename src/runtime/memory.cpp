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
    // Three 1080 px screens of freed memory are kept at the top of the heap
    // while pages change; what is held beyond that goes back when the guide
    // rests (RestingMemory).
    mallopt(M_TRIM_THRESHOLD, 24 * 1024 * 1024);
    // The interface thread has the main heap; every other thread (the media
    // framework alone starts a dozen) shares one more.
    mallopt(M_ARENA_MAX, 2);
#endif
}

void returnFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

RestingMemory::RestingMemory(std::chrono::milliseconds rest, QObject *parent) : QObject(parent)
{
    m_wait.setSingleShot(true);
    m_wait.setInterval(rest);
    connect(&m_wait, &QTimer::timeout, this, &RestingMemory::returnNow);
}

void RestingMemory::changed()
{
    m_wait.start();
}

void RestingMemory::returnNow()
{
    m_wait.stop();
    emit resting();
    returnFreeMemory();
}

} // namespace ardevo
