#pragma once

namespace ardevo {

// Called first in main(): keeps the memory of large images with the process.
//
// The art cache and the sheets make and drop images of one to ten megabytes
// as pages come and go. By default the C library maps each of those afresh
// and returns it when freed, so every new image pays the kernel's page faults
// and zeroing before it is even filled: on a 1080 px screen that was a
// quarter of a page's first frame. Images up to a few screens are taken from
// the heap instead, and as much free memory as the art cache holds is kept
// for the next ones.
void keepImageMemory();

} // namespace ardevo
