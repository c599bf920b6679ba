// Page changes as a person sees them on a real X server:
//
//   ardevo-bench-x11 PLAN -- PROGRAM [ARGUMENTS...]
//
// starts PROGRAM (the guide, in a window, on $DISPLAY), sizes its window as the plan says
// and makes the plan's taps (ardevo-bench-plan taps WIDTH) through the XTEST extension:
// the pointer is moved onto the control and left there until the window is still, then the
// button is pressed and released at once. The time of a change runs from the press to the
// end of the first frame that the X server reports, through the DAMAGE extension, outside
// the pressed control: a frame of the pressed control alone (its pressed face) is not yet
// the page. The frame ends with the last report that follows within a few milliseconds,
// as a window's flush is several pictures in a row. The program under test is not
// touched: what is measured is what reaches the screen.
//
// After each tap the window must come to rest (nothing drawn for 50 ms); its pixels are
// read, and it is watched for a quarter of a second more: a frame drawn then, after the
// page had rested, is noted, with whether it changed any pixel. The window must then show
// the page the plan says, by the same coarse grey-level picture the plan was made with; a
// page that differs is counted (not_as_planned), and two in a row stop the run, as its
// figures would be of other pages.
//
// Prints "x11_WIDTH_KEY value" lines: median, p95, max, the slowest page, the redraws
// after rest, the program's first frame (from its start to the end of the first picture the
// X server reports in its window) and its peak resident memory over the walk (VmHWM).
// ARDEVO_BENCH_DETAIL=1 lists every tap on stderr.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

double nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool contains(const Rect &r) const
    {
        return r.x >= x && r.y >= y && r.x + r.w <= x + w && r.y + r.h <= y + h;
    }
    Rect grown(int by) const { return {x - by, y - by, w + 2 * by, h + 2 * by}; }
};

struct Tap {
    int x = 0, y = 0;
    Rect control;
    std::string name, page;
    std::vector<unsigned char> picture;
};

struct Plan {
    int width = 0, height = 0, columns = 0, rows = 0;
    std::string home;
    std::vector<unsigned char> homePicture;
    std::vector<Tap> taps;
};

std::vector<unsigned char> fromHex(const std::string &hex)
{
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

bool readPlan(const char *path, Plan &plan)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string word;
        f >> word;
        if (word == "window") {
            f >> plan.width >> plan.height;
        } else if (word == "grid") {
            f >> plan.columns >> plan.rows;
        } else if (word == "home") {
            std::string hex;
            f >> plan.home >> hex;
            plan.homePicture = fromHex(hex);
        } else if (word == "tap") {
            Tap t;
            std::string hex;
            f >> t.x >> t.y >> t.control.x >> t.control.y >> t.control.w >> t.control.h >> t.name >> t.page >>
                hex;
            t.picture = fromHex(hex);
            if (f)
                plan.taps.push_back(t);
        }
    }
    const size_t cells = size_t(plan.columns) * size_t(plan.rows);
    return plan.width > 0 && plan.height > 0 && cells > 0 && plan.homePicture.size() == cells &&
           !plan.taps.empty() && std::all_of(plan.taps.begin(), plan.taps.end(), [&](const Tap &t) {
               return t.picture.size() == cells;
           });
}

// The window's pixels as 0xRRGGBB.
struct Pixels {
    int width = 0, height = 0;
    std::vector<unsigned> rgb;
    bool operator==(const Pixels &o) const { return width == o.width && height == o.height && rgb == o.rgb; }
};

int shiftOf(unsigned long mask)
{
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

Pixels grab(Display *dpy, Window win, int width, int height)
{
    Pixels p;
    XImage *image = XGetImage(dpy, win, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image)
        return p;
    p.width = width;
    p.height = height;
    p.rgb.resize(size_t(width) * size_t(height));
    const int rs = shiftOf(image->red_mask), gs = shiftOf(image->green_mask), bs = shiftOf(image->blue_mask);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long v =
                image->bits_per_pixel == 32
                    ? reinterpret_cast<const uint32_t *>(image->data + y * image->bytes_per_line)[x]
                    : XGetPixel(image, x, y);
            const unsigned r = unsigned((v & image->red_mask) >> rs) & 0xff;
            const unsigned g = unsigned((v & image->green_mask) >> gs) & 0xff;
            const unsigned b = unsigned((v & image->blue_mask) >> bs) & 0xff;
            p.rgb[size_t(y) * size_t(width) + size_t(x)] = (r << 16) | (g << 8) | b;
        }
    XDestroyImage(image);
    return p;
}

// The grid of mean grey levels the plan holds (ardevo-bench-plan computes it the same way).
std::vector<unsigned char> picture(const Pixels &p, int columns, int rows)
{
    std::vector<unsigned char> grid(size_t(columns) * size_t(rows));
    for (int row = 0; row < rows; ++row) {
        const int y0 = row * p.height / rows, y1 = (row + 1) * p.height / rows;
        for (int col = 0; col < columns; ++col) {
            const int x0 = col * p.width / columns, x1 = (col + 1) * p.width / columns;
            unsigned long long sum = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const unsigned v = p.rgb[size_t(y) * size_t(p.width) + size_t(x)];
                    sum += (54 * ((v >> 16) & 0xff) + 183 * ((v >> 8) & 0xff) + 19 * (v & 0xff)) >> 8;
                }
            const unsigned long long n = std::max(1, (y1 - y0) * (x1 - x0));
            grid[size_t(row) * size_t(columns) + size_t(col)] = static_cast<unsigned char>((sum + n / 2) / n);
        }
    }
    return grid;
}

// How far the window is from the page it should show: the mean difference of the grey
// levels, and the largest.
struct Distance {
    double mean = 0;
    int largest = 0;
    // A few levels of rounding where the two platforms set an edge pixel differently;
    // another page differs by tens of levels over whole cells.
    bool same() const { return mean < 1.5 && largest < 48; }
    // The nearer of two looks at the window.
    Distance nearer(const Distance &other) const
    {
        return same() || (!other.same() && largest <= other.largest) ? *this : other;
    }
};

Distance distance(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b)
{
    Distance d;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int diff = std::abs(int(a[i]) - int(b[i]));
        d.mean += diff;
        d.largest = std::max(d.largest, diff);
    }
    d.mean /= double(std::max<size_t>(1, a.size()));
    return d;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

struct Report {
    double at; // ms, on the monotonic clock
    Rect rect;
};

class Watched {
public:
    Display *dpy = nullptr;
    Window win = 0;
    int damageEvent = 0;
    pid_t child = 0;

    // Every damage report that has arrived, read as it comes.
    void read(std::vector<Report> &into)
    {
        while (XEventsQueued(dpy, QueuedAfterReading) > 0) {
            const double t = nowMs();
            while (XEventsQueued(dpy, QueuedAlready) > 0) {
                XEvent e;
                XNextEvent(dpy, &e);
                if (e.type == damageEvent + XDamageNotify) {
                    const auto *d = reinterpret_cast<const XDamageNotifyEvent *>(&e);
                    into.push_back({t, {d->area.x, d->area.y, d->area.width, d->area.height}});
                }
            }
        }
    }

    // Waits until nothing has been drawn for `quietMs`, at most `limitMs`; the reports on the way
    // go to `into`. False when the window never rested.
    bool rest(double quietMs, double limitMs, std::vector<Report> &into)
    {
        const double start = nowMs();
        double last = start;
        for (;;) {
            const size_t before = into.size();
            read(into);
            if (into.size() > before)
                last = into.back().at;
            const double now = nowMs();
            if (now - last >= quietMs)
                return true;
            if (now - start >= limitMs)
                return false;
            pollfd pfd{ConnectionNumber(dpy), POLLIN, 0};
            const double wait = std::min(quietMs - (now - last), limitMs - (now - start));
            poll(&pfd, 1, std::max(1, int(wait + 0.5)));
        }
    }

    bool alive() const { return waitpid(child, nullptr, WNOHANG) == 0; }
};

Window ownedBy(Display *dpy, Window w, pid_t pid)
{
    const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", True);
    if (pidAtom == None)
        return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) != Success)
        return 0;
    const bool ours =
        data && format == 32 && count == 1 && pid_t(*reinterpret_cast<unsigned long *>(data)) == pid;
    if (data)
        XFree(data);
    return ours ? w : 0;
}

int ignoreErrors(Display *, XErrorEvent *)
{
    return 0; // a window that went between two requests
}

struct Result {
    std::string page, control;
    double ms = 0;
    bool pressedFirst = false; // the pressed control was drawn before the page
    double lateAt = -1;        // ms after the page's frame: a frame drawn after the page rested
    bool lateSame = false;     // that frame changed no pixel
    Rect late;
};

// One line of ARDEVO_BENCH_DETAIL.
std::string describe(const Result &r)
{
    char line[256];
    std::snprintf(line, sizeof line, "%-24s %-18s %7.2f ms%s", r.page.c_str(), r.control.c_str(), r.ms,
                  r.pressedFirst ? ", the pressed face first" : "");
    std::string out = line;
    if (r.lateAt >= 0) {
        std::snprintf(line, sizeof line, ", drawn again %.0f ms later at %d,%d %dx%d (%s)", r.lateAt,
                      r.late.x, r.late.y, r.late.w, r.late.h, r.lateSame ? "same pixels" : "changed");
        out += line;
    }
    return out;
}

} // namespace

int main(int argc, char *argv[])
{
    int dash = 0;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--") == 0) {
            dash = i;
            break;
        }
    if (dash != 2 || dash + 1 >= argc) {
        std::fprintf(stderr, "usage: ardevo-bench-x11 PLAN -- PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    Plan plan;
    if (!readPlan(argv[1], plan)) {
        std::fprintf(stderr, "%s is not a tap plan\n", argv[1]);
        return 2;
    }
    const bool detail = std::getenv("ARDEVO_BENCH_DETAIL") && std::atoi(std::getenv("ARDEVO_BENCH_DETAIL"));

    Watched s;
    s.dpy = XOpenDisplay(nullptr);
    if (!s.dpy) {
        std::fprintf(stderr, "cannot open the display %s\n",
                     std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(unset)");
        return 3;
    }
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(s.dpy, &eventBase, &errorBase, &major, &minor) ||
        !XDamageQueryExtension(s.dpy, &s.damageEvent, &errorBase)) {
        std::fprintf(stderr, "the X server lacks the XTEST or DAMAGE extension\n");
        return 3;
    }
    XSetErrorHandler(ignoreErrors);
    const Window root = DefaultRootWindow(s.dpy);
    XSelectInput(s.dpy, root, SubstructureNotifyMask);
    XSync(s.dpy, False);

    const double launched = nowMs();
    s.child = fork();
    if (s.child == 0) {
        execvp(argv[dash + 1], argv + dash + 1);
        std::fprintf(stderr, "cannot run %s: %s\n", argv[dash + 1], std::strerror(errno));
        _exit(127);
    }
    auto stop = [&](int status, const char *why) {
        if (why)
            std::fprintf(stderr, "%s\n", why);
        if (s.child > 0 && s.alive()) {
            kill(s.child, SIGTERM);
            waitpid(s.child, nullptr, 0);
        }
        return status;
    };

    // The program's window, once mapped.
    for (const double start = nowMs(); !s.win;) {
        if (nowMs() - start > 30000 || !s.alive())
            return stop(1, "the program showed no window");
        while (XPending(s.dpy)) {
            XEvent e;
            XNextEvent(s.dpy, &e);
            if (e.type == MapNotify && !s.win)
                s.win = ownedBy(s.dpy, e.xmap.window, s.child);
        }
        pollfd pfd{ConnectionNumber(s.dpy), POLLIN, 0};
        poll(&pfd, 1, 50);
    }
    XSelectInput(s.dpy, root, NoEventMask);
    XSelectInput(s.dpy, s.win, StructureNotifyMask);
    // The first frame: the program paints once it sees its window mapped, which takes it
    // longer than it takes this program to ask for the window's damage.
    double firstFrame = -1;
    {
        const Damage first = XDamageCreate(s.dpy, s.win, XDamageReportNonEmpty);
        XSync(s.dpy, False);
        std::vector<Report> reports;
        for (const double start = nowMs(); reports.empty() && nowMs() - start < 10000;) {
            s.read(reports);
            pollfd pfd{ConnectionNumber(s.dpy), POLLIN, 0};
            if (reports.empty())
                poll(&pfd, 1, 5);
        }
        // The frame ends with the last report that follows within a few milliseconds.
        if (!reports.empty() && s.rest(5, 2000, reports))
            firstFrame = reports.back().at - launched;
        XDamageDestroy(s.dpy, first);
        XSync(s.dpy, False);
        s.read(reports);
    }
    // No window manager: the window takes the size asked for, at the screen's corner.
    XMoveResizeWindow(s.dpy, s.win, 0, 0, unsigned(plan.width), unsigned(plan.height));
    XSync(s.dpy, False);
    XWindowAttributes attributes{};
    for (const double start = nowMs();; usleep(10000)) {
        XGetWindowAttributes(s.dpy, s.win, &attributes);
        if (attributes.width == plan.width && attributes.height == plan.height)
            break;
        if (nowMs() - start > 5000)
            return stop(1, "the window did not take the plan's size");
    }
    Window child = 0;
    int originX = 0, originY = 0;
    XTranslateCoordinates(s.dpy, s.win, root, 0, 0, &originX, &originY, &child);
    XDamageCreate(s.dpy, s.win, XDamageReportRawRectangles);
    XSync(s.dpy, False);

    std::vector<Report> seen;
    if (!s.rest(500, 20000, seen))
        return stop(1, "the home screen never rested");
    {
        const Distance d = distance(
            picture(grab(s.dpy, s.win, plan.width, plan.height), plan.columns, plan.rows), plan.homePicture);
        if (!d.same()) {
            std::fprintf(stderr, "the window does not show %s (grey levels %.1f apart, at most %d)\n",
                         plan.home.c_str(), d.mean, d.largest);
            return stop(1, nullptr);
        }
    }

    std::vector<Result> results;
    bool strayed = false; // the last page was not the plan's
    int strays = 0;
    const int screen = DefaultScreen(s.dpy);
    for (size_t i = 0; i < plan.taps.size(); ++i) {
        const Tap &tap = plan.taps[i];
        XTestFakeMotionEvent(s.dpy, screen, originX + tap.x, originY + tap.y, CurrentTime);
        XSync(s.dpy, False);
        seen.clear();
        if (!s.rest(40, 5000, seen))
            return stop(1, "the window does not rest under the pointer");

        seen.clear();
        const double pressed = nowMs();
        XTestFakeButtonEvent(s.dpy, 1, True, CurrentTime);
        XTestFakeButtonEvent(s.dpy, 1, False, CurrentTime);
        XFlush(s.dpy);
        // The change and whatever moves with it, then a look at the page.
        if (!s.rest(50, 10000, seen)) {
            std::fprintf(stderr, "tap %zu (%s to %s): the window never rests\n", i + 1, tap.name.c_str(),
                         tap.page.c_str());
            return stop(1, nullptr);
        }
        const size_t changeReports = seen.size();
        const Pixels settled = grab(s.dpy, s.win, plan.width, plan.height);
        s.rest(250, 10000, seen);
        const bool drawnAgain = seen.size() > changeReports;
        const Pixels rested = drawnAgain ? grab(s.dpy, s.win, plan.width, plan.height) : settled;

        Result r;
        r.page = tap.page;
        r.control = tap.name;
        const Rect pressedFace = tap.control.grown(2);
        size_t first = 0;
        while (first < changeReports && pressedFace.contains(seen[first].rect))
            ++first;
        if (first == changeReports) {
            std::fprintf(stderr, "tap %zu (%s to %s): nothing but the control was drawn\n", i + 1,
                         tap.name.c_str(), tap.page.c_str());
            return stop(1, nullptr);
        }
        r.pressedFirst = first > 0;
        size_t end = first;
        while (end + 1 < changeReports && seen[end + 1].at - seen[end].at <= 3.0)
            ++end;
        r.ms = seen[end].at - pressed;
        if (drawnAgain) {
            const Report &late = seen[changeReports];
            r.lateAt = late.at - seen[end].at;
            r.late = late.rect;
            r.lateSame = settled == rested;
        }
        Distance d = distance(picture(rested, plan.columns, plan.rows), tap.picture);
        // A page with a text field in focus blinks its caret: the page is the plan's in
        // either phase of the blink, so a mismatch is looked at again in the other phase.
        if (!d.same() && drawnAgain)
            d = d.nearer(distance(picture(settled, plan.columns, plan.rows), tap.picture));
        for (int look = 0; look < 3 && !d.same(); ++look) {
            std::vector<Report> blinks;
            s.rest(350, 350, blinks);
            d = d.nearer(distance(
                picture(grab(s.dpy, s.win, plan.width, plan.height), plan.columns, plan.rows), tap.picture));
        }
        if (detail)
            std::fprintf(stderr, "%4zu %s  (grey levels %.2f apart, at most %d)\n", i + 1,
                         describe(r).c_str(), d.mean, d.largest);
        // A page that differs from the plan's once (a control the real window shows that
        // the offscreen one does not) is noted and the walk goes on; when the next page
        // differs too, the walk has gone elsewhere and its figures would be of other pages.
        if (!d.same()) {
            std::fprintf(stderr,
                         "tap %zu (%s): the window does not show %s as the plan has it (grey levels %.1f "
                         "apart, at most %d)\n",
                         i + 1, tap.name.c_str(), tap.page.c_str(), d.mean, d.largest);
            if (strayed)
                return stop(1, "two pages in a row are not the plan's: the walk has gone elsewhere");
            strayed = true;
            ++strays;
        } else {
            strayed = false;
        }
        results.push_back(r);
    }
    // The guide's peak resident set over the whole walk, before it is stopped.
    long peakKib = -1;
    {
        std::ifstream status("/proc/" + std::to_string(s.child) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0)
                peakKib = std::atol(line.c_str() + 6);
    }
    stop(0, nullptr);

    std::vector<double> all;
    std::map<std::string, std::vector<double>> byPage;
    int pressFrames = 0, late = 0, lateSame = 0;
    std::vector<double> lateDelays;
    for (const Result &r : results) {
        all.push_back(r.ms);
        byPage[r.page].push_back(r.ms);
        pressFrames += r.pressedFirst ? 1 : 0;
        if (r.lateAt >= 0) {
            ++late;
            lateSame += r.lateSame ? 1 : 0;
            lateDelays.push_back(r.lateAt);
        }
    }
    std::string worst;
    double worstMs = -1;
    for (const auto &[page, ms] : byPage)
        if (const double m = percentile(ms, 0.5); m > worstMs) {
            worstMs = m;
            worst = page;
        }
    const std::string key = "x11_" + std::to_string(plan.width) + "_";
    std::printf("%smedian %.2f\n%sp95 %.2f\n%smax %.2f\n%sworst %.2f %s\n%scount %zu\n", key.c_str(),
                percentile(all, 0.5), key.c_str(), percentile(all, 0.95), key.c_str(), percentile(all, 1.0),
                key.c_str(), worstMs, worst.c_str(), key.c_str(), all.size());
    std::printf("%spressed_first %d\n%sdrawn_again %d\n%sdrawn_again_same %d\n%sdrawn_again_after %.1f\n",
                key.c_str(), pressFrames, key.c_str(), late, key.c_str(), lateSame, key.c_str(),
                percentile(lateDelays, 0.5));
    std::printf("%snot_as_planned %d\n", key.c_str(), strays);
    if (firstFrame >= 0)
        std::printf("%sfirstframe %.2f\n", key.c_str(), firstFrame);
    if (peakKib >= 0)
        std::printf("%speak_kib %ld\n", key.c_str(), peakKib);
    return 0;
}
