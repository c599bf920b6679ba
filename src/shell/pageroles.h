#pragma once

class QGraphicsItem;

namespace ardevo {

class ReadingField;

// What only some pages have, and the host needs to reach. A page takes on
// the role by deriving from it; the host asks each page it shows.

// The playback object of a page that plays a video.
class VideoHandle {
public:
    virtual ~VideoHandle() = default;
    virtual void closeStream() = 0;
    // The display object the page added to show the video; back removes it.
    virtual QGraphicsItem *videoItem() { return nullptr; }
};

// A page that holds a video: back and home close its stream.
class VideoHolder {
public:
    virtual ~VideoHolder() = default;
    virtual VideoHandle *thisvid() = 0;
};

// A page that holds a reading field while it is shown: the field lies above
// everything, so the host hides it while the step index is open.
class ReadingHolder {
public:
    virtual ~ReadingHolder() = default;
    // The field while the page is shown; nothing otherwise.
    virtual ReadingField *Stext() = 0;
};

} // namespace ardevo
