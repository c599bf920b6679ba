// Scripts for the benchmarks that run the guide as a whole process, made by the guide's own
// code (offscreen, on a manual frame clock) so that they follow the content as it stands:
//
//   ardevo-bench-plan taps WIDTH   a walk from the home screen through every page change a
//                                  technician can tap, for ardevo-bench-x11: where each tap
//                                  lands in a window WIDTH pixels wide, the control's
//                                  rectangle, the page it leads to and a small grey-level
//                                  picture of that page at rest
//   ardevo-bench-plan pages        a scenario that opens every page but the videos by name,
//                                  the parts drawings through the parts index with a key
//                                  chosen (a drawing is opened with the list it shows)
//
// The walk is found by tapping. From the home screen, every control shown on a page and
// not covered is tapped in turn (the page reached again by its taps from home before each
// one); a tap that shows another page is a page change, and the page reached is explored
// the same way. The chrome's controls are not explored (Atrás and Inicio lead where the
// walk has been, the step index is a list of its own) and the videos are left out (their
// playback never rests). The changes found are then walked in one go on a fresh guide, as
// the program under test will walk them: the next change not yet taken from the page on
// screen, else Atrás when a page behind still has one, else the first move of the shortest
// way (taps, or Inicio) to a page that has. Atrás and Inicio are page changes too, and are
// measured with the rest. Each tap is made where the helper will make it, on a whole pixel,
// and written down with what it showed.
#include "app/guide.h"
#include "runtime/background.h"
#include "render/control.h"
#include "render/display.h"
#include "render/frameclock.h"
#include "runtime/memory.h"
#include "parts/drawinglayout.h"
#include "render/stage.h"
#include "shell/guidestate.h"
#include "shell/navigator.h"
#include "shell/page.h"
#include "shell/pageregistry.h"
#include "shell/shmain.h"

#include <QApplication>
#include <QDir>
#include <QGraphicsScene>
#include <QHash>
#include <QImage>
#include <QMouseEvent>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

using namespace ardevo;

namespace {

// The picture a tap is checked by: the mean grey level of a grid of cells. Coarse enough
// that the offscreen platform and an X server, which set the same pixels through the same
// raster engine, give the same figures within a level or two; fine enough to tell one page
// from another. ardevo-bench-x11 computes it the same way from the window.
constexpr int gridColumns = 32;
constexpr int gridRows = 55;

QByteArray thumbnail(const QImage &shown)
{
    const QImage image = shown.convertToFormat(QImage::Format_RGB32);
    QByteArray grid(gridColumns * gridRows, '\0');
    for (int row = 0; row < gridRows; ++row) {
        const int y0 = row * image.height() / gridRows, y1 = (row + 1) * image.height() / gridRows;
        for (int col = 0; col < gridColumns; ++col) {
            const int x0 = col * image.width() / gridColumns, x1 = (col + 1) * image.width() / gridColumns;
            quint64 sum = 0;
            for (int y = y0; y < y1; ++y) {
                const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
                for (int x = x0; x < x1; ++x)
                    sum += (54 * qRed(line[x]) + 183 * qGreen(line[x]) + 19 * qBlue(line[x])) >> 8;
            }
            const quint64 n = quint64(std::max(1, (y1 - y0) * (x1 - x0)));
            grid[row * gridColumns + col] = char((sum + n / 2) / n);
        }
    }
    return grid.toHex();
}

bool isVideo(const QString &page)
{
    return page.startsWith(QLatin1String("video_"));
}

// A control on screen, where a finger taps it: the centre of its shape, on a whole pixel
// of the window.
struct Spot {
    QString name;
    QPoint at;     // window pixels
    QPointF scene; // the same in stage units, to find the control again at another size
    QRect rect;    // the control's, in window pixels
    bool operator==(const Spot &o) const { return name == o.name && at == o.at; }
};

// Whether a press at `at` (window pixels) goes to `control`: the topmost shown item there
// that takes presses is the control or inside it. A control covered by a chart or a
// pop-up is on screen but cannot be tapped.
bool takesPress(const Stage *stage, const QGraphicsObject *control, QPoint at)
{
    const QPointF scene = stage->mapToScene(at);
    for (const QGraphicsItem *item :
         stage->scene()->items(scene, Qt::IntersectsItemShape, Qt::DescendingOrder)) {
        if (!isShown(item) || !item->isEnabled() || !(item->acceptedMouseButtons() & Qt::LeftButton))
            continue;
        return item == control || control->isAncestorOf(item);
    }
    return false;
}

class Walker {
public:
    explicit Walker(QSize window)
    {
        Guide::Options options;
        // The program under test counts with the system clock and keeps service reports:
        // the report pages list the jobs of the walk, as they will there.
        options.manualTicks = true;
        options.dataFolder = m_data.path();
        options.reportStore = Guide::reportStoreIn(m_data.path());
        options.documentsFolder = QDir(m_data.path()).filePath(QStringLiteral("Documents"));
        guide = std::make_unique<Guide>(options);
        guide->stage()->resize(window);
        guide->stage()->show();
        settle();
        guide->afterFirstFrame();
        settle();
    }

    QString page() const
    {
        const Page *p = guide->host()->current();
        return p ? p->name() : QString();
    }

    // Animations run to their end, the pages that left are deleted, background work is
    // delivered. False when something still moves after 600 frames: a page that never
    // rests cannot be waited for.
    bool settle()
    {
        FrameClock *clock = guide->clock();
        for (int ticks = 0;; ++ticks) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            guide->state().workers.settle();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (clock->handlerCount() == 0)
                return true;
            if (ticks == 600)
                return false;
            clock->advance(1);
        }
    }

    std::vector<Spot> spots(bool chrome = false) const
    {
        Stage *stage = guide->stage();
        std::vector<Spot> found;
        static const QStringList chromeNames{QStringLiteral("backbutton"), QStringLiteral("go2btn"),
                                             QStringLiteral("homebutton")};
        for (QGraphicsItem *item : stage->scene()->items(Qt::AscendingOrder)) {
            auto *control = qobject_cast<Control *>(item->toGraphicsObject());
            if (!control || control->objectName().isEmpty() || !isShown(control) ||
                control->effectiveOpacity() < 0.01 || chromeNames.contains(control->objectName()) != chrome)
                continue;
            const QPointF centre = stage->toWidget(control->mapToScene(control->boundingRect().center()));
            const QRect rect = stage->mapFromScene(control->sceneBoundingRect()).boundingRect();
            const QPoint at(int(centre.x()), int(centre.y()));
            if (!stage->viewport()->rect().contains(at) || !takesPress(stage, control, at))
                continue;
            found.push_back({control->objectName(), at, stage->mapToScene(at), rect});
        }
        // In reading order: the stacking order of a page's parts follows the order its
        // pictures arrived from the background.
        std::sort(found.begin(), found.end(), [](const Spot &a, const Spot &b) {
            return std::make_tuple(a.at.y(), a.at.x(), a.name) < std::make_tuple(b.at.y(), b.at.x(), b.name);
        });
        return found;
    }

    // Press and release on one pixel, as the X server will deliver them; true when the
    // press went to the control of that name.
    bool tap(const Spot &s)
    {
        Stage *stage = guide->stage();
        stage->clearLastPressed();
        QWidget *viewport = stage->viewport();
        const QPointF local(s.at);
        QMouseEvent press(QEvent::MouseButtonPress, local, viewport->mapToGlobal(local), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &press);
        const QGraphicsObject *took = stage->lastPressed();
        const bool hit = took && took->objectName() == s.name;
        QMouseEvent release(QEvent::MouseButtonRelease, local, viewport->mapToGlobal(local), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &release);
        return hit;
    }

    std::optional<Spot> findSpot(const Spot &wanted, bool chrome = false) const
    {
        for (const Spot &s : spots(chrome))
            if (s == wanted)
                return s;
        return std::nullopt;
    }

    std::unique_ptr<Guide> guide;

private:
    QTemporaryDir m_data;
};

struct Change {
    QString from;
    Spot spot;
    QString to;
};

struct Found {
    std::vector<Change> changes;
    QSet<QString> withHome; // pages that show Inicio
};

bool showsHome(const Walker &w)
{
    for (const Spot &s : w.spots(true))
        if (s.name == QLatin1String("homebutton"))
            return true;
    return false;
}

// Every page change reachable by taps from the home screen, breadth first.
Found explore(QSize window)
{
    Walker w(window);
    const QString home = w.page();
    struct Reached {
        QString page;
        std::vector<Spot> path;
    };
    std::deque<Reached> queue{{home, {}}};
    QSet<QString> seen{home};
    Found found;
    std::vector<Change> &changes = found.changes;
    // Straight to the home screen, the chrome as at start, then the taps from there.
    auto reach = [&](const std::vector<Spot> &path) {
        w.guide->navigator()->gohome();
        w.guide->host()->setShown(SHMAIN::Chrome::NavBar, true);
        w.guide->host()->setShown(SHMAIN::Chrome::Home, true);
        w.settle();
        for (const Spot &s : path) {
            const std::optional<Spot> there = w.findSpot(s);
            if (!there || !w.tap(*there) || !w.settle())
                return false;
        }
        return true;
    };
    while (!queue.empty()) {
        const Reached at = queue.front();
        queue.pop_front();
        if (!reach(at.path) || w.page() != at.page)
            continue;
        if (showsHome(w))
            found.withHome.insert(at.page);
        const std::vector<Spot> here = w.spots();
        for (const Spot &s : here) {
            if (!reach(at.path) || w.page() != at.page)
                break;
            if (!w.tap(s))
                continue;
            const bool rests = w.settle();
            const QString to = w.page();
            if (to == at.page || to.isEmpty() || isVideo(to) || !rests)
                continue;
            changes.push_back({at.page, s, to});
            if (!seen.contains(to)) {
                seen.insert(to);
                std::vector<Spot> path = at.path;
                path.push_back(s);
                queue.push_back({to, path});
            }
        }
    }
    return found;
}

int taps(int width)
{
    const QSize window(width, int(width * Stage::height / Stage::width + 0.5));
    const Found found = explore(QSize(int(Stage::width), int(Stage::height)));
    if (found.changes.empty()) {
        std::fprintf(stderr, "no page change found from the home screen\n");
        return 1;
    }
    Walker w(window);
    struct Edge {
        QString from, name;
        QPointF scene;
        QString to;
        bool taken = false;
    };
    std::vector<Edge> edges;
    for (const Change &c : found.changes)
        edges.push_back({c.from, c.spot.name, c.spot.scene, c.to});

    // The control of that name on screen nearest to `scene`.
    auto locate = [&](const QString &name, QPointF scene) -> std::optional<Spot> {
        std::optional<Spot> best;
        qreal bestDistance = 8.0; // stage units
        for (const Spot &s : w.spots()) {
            const qreal d = (s.scene - scene).manhattanLength();
            if (s.name == name && d < bestDistance) {
                bestDistance = d;
                best = s;
            }
        }
        return best;
    };
    auto chrome = [&](const char *name) -> std::optional<Spot> {
        for (const Spot &s : w.spots(true))
            if (s.name == QLatin1String(name))
                return s;
        return std::nullopt;
    };
    auto pending = [&](const QString &page) {
        return std::any_of(edges.begin(), edges.end(),
                           [&](const Edge &e) { return !e.taken && e.from == page; });
    };
    const QString home = w.page();
    // The pages Atrás leads back through, as far as the walk has seen them.
    std::vector<QString> trail{home};
    enum : int { Home = -1, Back = -2 };

    // The next move from the page on screen: a change not taken yet from it; Atrás when a
    // page behind still has one; else the first move of the shortest way (changes, or
    // Inicio) to a page that has. Nothing when no change is left within reach.
    auto nextMove = [&](const QString &page) -> std::optional<int> {
        for (int i = 0; i < int(edges.size()); ++i)
            if (!edges[i].taken && edges[i].from == page)
                return i;
        if (trail.size() >= 2 && chrome("backbutton") && std::any_of(trail.begin(), trail.end() - 1, pending))
            return int(Back);
        QHash<QString, int> firstMove{{page, 0}};
        std::deque<QString> queue{page};
        while (!queue.empty()) {
            const QString at = queue.front();
            queue.pop_front();
            std::vector<std::pair<int, QString>> moves;
            for (int i = 0; i < int(edges.size()); ++i)
                if (edges[i].from == at)
                    moves.emplace_back(i, edges[i].to);
            if (at != home && (at == page ? bool(chrome("homebutton")) : found.withHome.contains(at)))
                moves.emplace_back(int(Home), home);
            for (const auto &[move, to] : moves) {
                if (firstMove.contains(to))
                    continue;
                const int first = at == page ? move : firstMove.value(at);
                if (pending(to))
                    return first;
                firstMove.insert(to, first);
                queue.push_back(to);
            }
        }
        return std::nullopt;
    };

    std::printf("window %d %d\ngrid %d %d\n", window.width(), window.height(), gridColumns, gridRows);
    std::printf("home %s %s\n", qPrintable(home), thumbnail(w.guide->stage()->grab().toImage()).constData());
    int written = 0, dropped = 0;
    for (int step = 0; step < int(edges.size()) * 6; ++step) {
        const QString at = w.page();
        const std::optional<int> move = nextMove(at);
        if (!move)
            break;
        std::optional<Spot> spot = *move == Home   ? chrome("homebutton")
                                   : *move == Back ? chrome("backbutton")
                                                   : locate(edges[*move].name, edges[*move].scene);
        if (*move >= 0)
            edges[*move].taken = true;
        if (!spot || !w.tap(*spot)) {
            // Not on screen in this walk's state, or covered: the change is left out.
            ++dropped;
            if (*move < 0)
                break;
            continue;
        }
        if (!w.settle()) {
            std::fprintf(stderr, "%s does not come to rest\n", qPrintable(w.page()));
            return 1;
        }
        const QString to = w.page();
        if (to == at || isVideo(to)) {
            ++dropped;
            continue;
        }
        if (*move == Home) {
            trail = {to};
        } else if (*move == Back) {
            trail.pop_back();
            if (trail.empty() || trail.back() != to)
                trail = {to};
        } else {
            trail.push_back(to);
        }
        const QRect r = spot->rect;
        std::printf("tap %d %d %d %d %d %d %s %s %s\n", spot->at.x(), spot->at.y(), r.x(), r.y(), r.width(),
                    r.height(), qPrintable(spot->name), qPrintable(to),
                    thumbnail(w.guide->stage()->grab().toImage()).constData());
        ++written;
    }
    const auto left = std::count_if(edges.begin(), edges.end(), [](const Edge &e) { return !e.taken; });
    std::fprintf(stderr, "%zu page changes found; %d taps written; %d left out, %d not reached\n",
                 found.changes.size(), written, dropped, int(left));
    return written > 0 ? 0 : 1;
}

int pages()
{
    Walker w(QSize(int(Stage::width), int(Stage::height)));
    QStringList names = w.guide->state().registry.names();
    names.sort();
    // Each drawing reached as the tour reaches it: a heater's list, then a key.
    const std::pair<ViewKind, const char *> drawings[] = {
        {ViewKind::WaterParts, "tap t1\ntap b200\ntap water\ntap b4"},
        {ViewKind::ElecPartsSV, "tap t1\ntap b333\ntap elec\ntap b4"},
        {ViewKind::ElecPartsCB, "tap t2\ntap b175\ntap elec\ntap b7"},
        {ViewKind::BurnerPartsSV, "tap t1\ntap b400\ntap burner\ntap b6"},
        {ViewKind::BurnerPartsCB, "tap t2\ntap b250\ntap burner\ntap b12"},
    };
    QStringList opened;
    for (const auto &[kind, taps] : drawings)
        opened << viewName(kind);
    for (const QString &name : std::as_const(names)) {
        if (isVideo(name) || opened.contains(name))
            continue;
        std::printf("open %s\nexpect page %s\n", qPrintable(name), qPrintable(name));
    }
    for (const auto &[kind, taps] : drawings)
        std::printf("open PartsIndex\n%s\nexpect page %s\n", taps, qPrintable(viewName(kind)));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    keepImageMemory(); // as the guide does
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ardevo"));
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("taps") && argc > 2 && std::atoi(argv[2]) >= 160)
        return taps(std::atoi(argv[2]));
    if (mode == QLatin1String("pages"))
        return pages();
    std::fprintf(stderr, "usage: ardevo-bench-plan taps WIDTH | pages\n");
    return 2;
}
