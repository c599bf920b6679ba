// Art drawn through the art cache looks as it does drawn directly, what
// changes is drawn again, and everything the cache keeps shares one budget.
#include "app/guide.h"
#include "render/artcache.h"
#include "render/label.h"
#include "render/stage.h"
#include "render/symbollibrary.h"

#include <QGraphicsScene>
#include <QPaintEngine>
#include <QPainter>
#include <QtTest>

using namespace ardevo;

namespace {

const QByteArray kArt =
    "<svg xmlns='http://www.w3.org/2000/svg' width='300' height='200' viewBox='0 0 300 200'>"
    "<g id='plate'><rect x='10' y='10' width='200' height='120' rx='18' fill='#f2b233' stroke='#14283c' "
    "stroke-width='3'/>"
    "<circle cx='60' cy='70' r='30' fill='#14283c'/>"
    "<text x='100' y='80' font-family='Liberation Sans' font-size='30'>Gas</text></g></svg>";

// The scene drawn at `scale`, shifted by a fraction of a pixel, through the raster engine.
QImage rendered(QGraphicsScene &scene, qreal scale, QPointF shift)
{
    QImage image(QSize(320, 220) * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    p.translate(shift);
    p.scale(scale, scale);
    scene.render(&p, QRectF(0, 0, 320, 220), QRectF(0, 0, 320, 220));
    return image;
}

// The same drawing made without the cache.
QImage direct(StageScene &scene, qreal scale, QPointF shift)
{
    scene.art()->setEnabled(false);
    const QImage image = rendered(scene, scale, shift);
    scene.art()->setEnabled(true);
    return image;
}

// The largest difference of any channel of any pixel.
int largestDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return 256;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const QRgb *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            worst =
                std::max({worst, std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                          std::abs(qBlue(pa[x]) - qBlue(pb[x])), std::abs(qAlpha(pa[x]) - qAlpha(pb[x]))});
    }
    return worst;
}

// Counts how often its drawing is made.
class CountedArt : public QGraphicsObject {
public:
    explicit CountedArt(ArtCache::Keep keep = ArtCache::Keep::Always) : m_keep(keep) {}
    QRectF boundingRect() const override { return QRectF(0, 0, 120, 60); }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        ArtCache::paint(painter, boundingRect(), QStringLiteral("counted"), m_trace, this,
                           [this](QPainter *into) {
                               ++drawings;
                               into->setRenderHint(QPainter::Antialiasing);
                               into->setPen(Qt::NoPen);
                               into->setBrush(QColor(0x1b, 0x3a, 0x5c));
                               into->drawRoundedRect(boundingRect().adjusted(2, 2, -2, -2), 12, 12);
                           }, m_keep);
    }
    int drawings = 0;

private:
    ArtCache::Keep m_keep;
    ArtCache::Trace m_trace;
};

} // namespace

class TestArtCache : public QObject {
    Q_OBJECT
    ArtCache cache;

    // A scene of the stage, drawing through the cache.
    struct Scene : StageScene {
        explicit Scene(ArtCache &art) { setArt(&art); }
    };

private slots:
    void initTestCase() { Guide::registerFonts(); }
    void init() { cache.clear(); }

    void cachedArtLooksAsDrawnDirectly_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<QPointF>("shift");
        QTest::addColumn<qreal>("opacity");
        QTest::newRow("window units") << 1.0 << QPointF() << 1.0;
        QTest::newRow("fitted to a window") << 0.99375 << QPointF(2, 3) << 1.0;
        QTest::newRow("between pixels") << 1.0 << QPointF(0.4, 0.7) << 1.0;
        QTest::newRow("1080 px wide") << 1.6875 << QPointF(0, 0.25) << 1.0;
        QTest::newRow("twice the density") << 2.0 << QPointF() << 1.0;
        QTest::newRow("faded") << 1.0 << QPointF() << 0.29;
    }
    void cachedArtLooksAsDrawnDirectly()
    {
        QFETCH(qreal, scale);
        QFETCH(QPointF, shift);
        QFETCH(qreal, opacity);
        Scene scene(cache);
        auto renderer = std::make_shared<SvgArt>(kArt);
        auto *art = new SvgSymbol(QStringLiteral("plate"), kArt, renderer);
        art->setPos(4.5, 6.25);
        art->setOpacity(opacity);
        scene.addItem(art);
        Label::Style style;
        style.align = Qt::AlignHCenter;
        auto *label =
            new Label(QStringLiteral("words"), QStringLiteral("Cierre la llave\nde gas"), style, 180);
        label->setPos(120, 140.5);
        label->setOpacity(opacity);
        scene.addItem(label);

        const QImage first = rendered(scene, scale, shift);  // drawn where it goes
        const QImage second = rendered(scene, scale, shift); // shown whole again: its image made
        const QImage third = rendered(scene, scale, shift);  // from the cache
        QCOMPARE(third, second);
        QCOMPARE(first, direct(scene, scale, shift));
        // Compositing through the cache rounds anti-aliased edges by a few levels at most.
        QVERIFY2(largestDifference(second, first) <= 4, qPrintable(QString::number(largestDifference(second, first))));
    }

    // A first showing is drawn where it goes; being shown whole again makes the
    // image every later showing copies; a part of it exposed again is drawn,
    // clipped, and makes nothing.
    void imageIsMadeWhenShownWholeAgain_data()
    {
        QTest::addColumn<bool>("byWindow");
        QTest::newRow("a clipping parent") << false;
        QTest::newRow("the window's exposed part") << true;
    }
    void imageIsMadeWhenShownWholeAgain()
    {
        QFETCH(bool, byWindow);
        Scene scene(cache);
        auto *art = new CountedArt;
        art->setPos(20.25, 30.5);
        scene.addItem(art);
        auto partly = [&] {
            QImage image(QSize(320, 220), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter p(&image);
            p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
            const QRect corner(30, 40, 20, 20); // a corner of the art, as a pressed control beside it
            if (byWindow)
                p.paintEngine()->setSystemClip(QRegion(corner));
            else
                p.setClipRect(corner);
            scene.render(&p, QRectF(0, 0, 320, 220), QRectF(0, 0, 320, 220));
        };
        rendered(scene, 1, {});
        QCOMPARE(art->drawings, 1);
        partly();
        QCOMPARE(art->drawings, 2); // drawn again, clipped: no image of the whole
        rendered(scene, 1, {});
        QCOMPARE(art->drawings, 3); // shown whole again: its image made
        rendered(scene, 1, {});
        partly();
        QCOMPARE(art->drawings, 3); // copied from then on

        // Another item of the same art, on another page, finds the image.
        Scene other(cache);
        auto *same = new CountedArt;
        same->setPos(20.25, 30.5);
        other.addItem(same);
        rendered(other, 1, {});
        QCOMPARE(same->drawings, 0);
    }

    // A fade in where the art stands draws it once, at its resting opacity, and
    // every frame of the fade and the last one use that image.
    void fadingInDrawsOnce()
    {
        Scene scene(cache);
        auto *art = new CountedArt;
        art->setPos(20.25, 30.5);
        scene.addItem(art);
        QImage last;
        for (qreal o : {0.1, 0.3, 0.5, 0.7, 0.9, 1.0}) {
            art->setOpacity(o);
            last = rendered(scene, 1, {});
        }
        QCOMPARE(art->drawings, 2); // the first frame at its own opacity, then the resting image
        art->setOpacity(0.6);       // fading out reuses it as well
        const QImage half = rendered(scene, 1, {});
        QCOMPARE(art->drawings, 2);
        QVERIFY(largestDifference(half, direct(scene, 1, {})) <= 4);
        art->setOpacity(1.0);
        QVERIFY(largestDifference(last, direct(scene, 1, {})) <= 4);
    }

    // Art kept only while it moves is drawn where it goes at rest (no image is
    // filled for a page seen once) and on the first frame of a move (a jump
    // may be all there is), makes its image on the second, moves that image,
    // and is drawn exactly again once it rests.
    void artKeptWhileMovingIsDrawnDirectlyAtRest()
    {
        Scene scene(cache);
        auto *art = new CountedArt(ArtCache::Keep::WhileMoving);
        art->setPos(20.25, 30.5);
        scene.addItem(art);
        const QImage first = rendered(scene, 1, {});
        rendered(scene, 1, {});
        QCOMPARE(art->drawings, 2); // at rest: drawn each time, nothing kept
        QCOMPARE(first, direct(scene, 1, {}));
        art->drawings = 0;
        for (qreal y : {28.0, 25.5, 22.75, 20.125}) {
            art->setPos(20.25, y);
            rendered(scene, 1, {});
        }
        QCOMPARE(art->drawings, 2); // the first frame drawn, the second made the image the others moved
        QVERIFY(cache.settling());  // the image was moved to the nearest pixel
        const QImage resting = rendered(scene, 1, {});
        QCOMPARE(art->drawings, 3);
        QCOMPARE(resting, direct(scene, 1, {}));
        QVERIFY(!cache.settling()); // drawn exactly: nothing left to draw again
    }

    // A change that is one jump lands exactly where it goes once it is there,
    // and nothing waits to be drawn again: words moved to their two-line place
    // are drawn there at once; still art moves its image for that frame (the
    // first frame of a slide costs no more than the others) and is drawn
    // exactly once it rests; a control shown pressed and let go is its resting
    // image again. What is shown is then what a direct drawing shows.
    void aJumpLandsExactly_data()
    {
        QTest::addColumn<bool>("cheap");
        QTest::addColumn<qreal>("scale");
        QTest::newRow("still art, 1080 px") << false << 1.6875;
        QTest::newRow("words, 1080 px") << true << 1.6875;
        QTest::newRow("still art, a little narrower") << false << 0.99375;
        QTest::newRow("words, a little narrower") << true << 0.99375;
    }
    void aJumpLandsExactly()
    {
        QFETCH(bool, cheap);
        QFETCH(qreal, scale);
        Scene scene(cache);
        auto *art = new CountedArt(cheap ? ArtCache::Keep::WhileMoving : ArtCache::Keep::Always);
        art->setPos(20, 30);
        scene.addItem(art);
        rendered(scene, scale, {});
        rendered(scene, scale, {});
        art->setPos(20, 42.5); // its two-line place
        rendered(scene, scale, {});
        QCOMPARE(cache.settling(), !cheap);
        cache.settleNow();
        const QImage before = rendered(scene, scale, {});
        QVERIFY(!cache.settling());
        QVERIFY(largestDifference(before, direct(scene, scale, {})) <= 4);
        // Pressed and let go: shifted and faded for a frame, then as it was.
        art->setPos(20, 44.5);
        art->setOpacity(0.75);
        rendered(scene, scale, {});
        art->setPos(20, 42.5);
        art->setOpacity(1);
        QCOMPARE(rendered(scene, scale, {}), before);
        QVERIFY(!cache.settling());
        // A move of several frames is drawn again once it rests, and then no more.
        for (qreal y : {40.0, 37.25, 34.5}) {
            art->setPos(20, y);
            rendered(scene, scale, {});
        }
        QVERIFY(cache.settling());
        cache.settleNow();
        QVERIFY(largestDifference(rendered(scene, scale, {}), direct(scene, scale, {})) <= 4);
        QVERIFY(!cache.settling());
    }

    // One budget with a share for each kind: the still art a walk turns
    // over never pushes out a sheet's picture, and neither of them what was
    // read once, which costs the most to make again; within a share what was
    // used longest ago goes first.
    void oneBudgetAShareForEachKind()
    {
        // Together the picture and the still art are more than the whole
        // budget: in one turnover the picture, used longest ago, would go.
        ArtCache small(ArtCache::Shares{60 * 1024, 300 * 1024, 150 * 1024});
        QCOMPARE(small.budget(), 510 * 1024);
        small.keepObject(QStringLiteral("read:plate"), std::make_shared<const QString>(QStringLiteral("plate")),
                         100 * 1024);
        QImage picture(280, 256, QImage::Format_RGB32); // 280 kB
        picture.fill(Qt::white);
        small.keepPicture(QStringLiteral("picture:sheet"), picture);
        // Still art beyond its share: each image pushes out the one before.
        Scene scene(small);
        for (int i = 0; i < 3; ++i) {
            auto *art = new CountedArt; // an image of about 32 kB
            art->setPos(0, 80 * i + 0.25 * i);
            scene.addItem(art);
        }
        for (int round = 0; round < 3; ++round)
            rendered(scene, 1, {});
        QVERIFY(small.used() > 380 * 1024); // images were made beside the others
        QVERIFY(small.used() <= small.budget());
        QVERIFY(!small.picture(QStringLiteral("picture:sheet")).isNull());
        QVERIFY(small.object<QString>(QStringLiteral("read:plate")));
        // A second picture pushes out the first, and nothing that was read.
        small.keepPicture(QStringLiteral("picture:other"), picture);
        QVERIFY(small.picture(QStringLiteral("picture:sheet")).isNull());
        QVERIFY(!small.picture(QStringLiteral("picture:other")).isNull());
        QVERIFY(small.object<QString>(QStringLiteral("read:plate")));
        // Art read once is found by its own kind only.
        QVERIFY(!small.object<QByteArray>(QStringLiteral("read:plate")));
    }

    // Once the guide rests, the still art of pages left behind goes: what
    // was painted since the rest before stays (the page on screen, and the
    // one it came from), what was not is drawn again when it is next shown.
    void restingLetsGoOfArtNotShown()
    {
        Scene scene(cache);
        auto *shown = new CountedArt;
        auto *left = new CountedArt;
        left->setPos(0, 100.5);
        scene.addItem(shown);
        scene.addItem(left);
        for (int i = 0; i < 3; ++i)
            rendered(scene, 1, {});
        const int drawn = shown->drawings; // the images made, then only copied
        QCOMPARE(left->drawings, drawn);
        rendered(scene, 1, {});
        QCOMPARE(shown->drawings, drawn);
        const qsizetype both = cache.used();
        left->hide(); // its page has left the screen
        cache.rest(); // both were painted since the last rest
        QCOMPARE(cache.used(), both);
        rendered(scene, 1, {});
        cache.rest();
        QVERIFY(cache.used() < both);
        QVERIFY(cache.used() > 0);
        left->show();
        const QImage back = rendered(scene, 1, {});
        QCOMPARE(shown->drawings, drawn);
        QCOMPARE(left->drawings, drawn + 1);
        QVERIFY(largestDifference(back, direct(scene, 1, {})) <= 4);
    }

    void changedWordsAreDrawnAgain()
    {
        Scene scene(cache);
        auto *label = new Label(QStringLiteral("value"), QStringLiteral("12 V"), Label::Style(), 200);
        scene.addItem(label);
        const QImage before = rendered(scene, 1, {});
        label->setText(QStringLiteral("24 V"));
        const QImage after = rendered(scene, 1, {});
        QVERIFY(after != before);
        QVERIFY(largestDifference(after, direct(scene, 1, {})) <= 4);
        label->setColor(Qt::red);
        QVERIFY(rendered(scene, 1, {}) != after);
    }

    void movedArtComesToRestExactly()
    {
        Scene scene(cache);
        auto renderer = std::make_shared<SvgArt>(kArt);
        auto *art = new SvgSymbol(QStringLiteral("plate"), kArt, renderer);
        scene.addItem(art);
        rendered(scene, 1, {});
        art->setPos(10.3, 20.6);
        rendered(scene, 1, {}); // on the move: its image, to the nearest pixel
        const QImage resting = rendered(scene, 1, {});
        QVERIFY(largestDifference(resting, direct(scene, 1, {})) <= 4);
        // A cache that had never seen it draws the same.
        cache.clear();
        QCOMPARE(rendered(scene, 1, {}), resting);
    }
};

QTEST_MAIN(TestArtCache)
#include "tst_artcache.moc"
