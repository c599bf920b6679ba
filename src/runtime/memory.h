#pragma once
#include <QObject>
#include <QTimer>
#include <chrono>

namespace ardevo {

// Called first in main(): how the C library keeps the memory of images.
//
// The art cache and the sheets make and drop images of one to ten megabytes
// as pages come and go. By default the C library maps each of those afresh
// and returns it when freed, so every new image pays the kernel's page faults
// and zeroing before it is even filled. Images up to a few screens are taken
// from the heap instead, and a few screens of freed memory are kept for the
// next ones while pages change; no more, as a cache's worth held kept tens of
// megabytes in the process. The memory threads other than the interface
// thread take comes from one shared pool, not one pool per thread (each
// thread's pool kept what a video's decoder had freed).
void keepImageMemory();

// Hands back to the system the memory that is freed but still held, in every
// thread's pool: what a video's decoder, a sheet's worker or a page that left
// dropped. Takes a fraction of a millisecond; the next images are taken from
// fresh pages.
void returnFreeMemory();

// Hands freed memory back once the guide rests: every page change starts the
// wait again, and once `rest` has passed without one the memory goes back.
// A technician reads a page for seconds; a walk of taps is not slowed by it.
class RestingMemory : public QObject {
    Q_OBJECT
public:
    explicit RestingMemory(std::chrono::milliseconds rest, QObject *parent = nullptr);

    // A page changed: the guide rests again only after `rest`.
    void changed();
    // Now, without waiting (the app goes to the background).
    void returnNow();
    // Whether memory waits to go back at the next rest.
    bool waiting() const { return m_wait.isActive(); }

signals:
    // The guide rests: caches let go of what the page on screen does not
    // use, just before the freed memory goes back.
    void resting();

private:
    QTimer m_wait;
};

} // namespace ardevo
