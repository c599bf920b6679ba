#pragma once
#include <QByteArray>
#include <QColor>
#include <QString>
#include <optional>

namespace ardevo {

// How the guide is drawn for the place it is read in and the eyes that read
// it: the colours (the indoor tints, or high contrast for full sun), the
// size of the words, and the finger (bare or gloved). One scheme holds for
// the whole process; everything that draws asks it rather than keeping a
// colour or a size of its own, so a change reaches every page alike.
struct Scheme {
    enum class Colours { Normal, Sun };
    enum class TextSize { Normal, Large };

    Colours colours = Colours::Normal;
    TextSize text = TextSize::Normal;
    bool gloves = false;

    bool sun() const { return colours == Colours::Sun; }
    bool large() const { return text == TextSize::Large; }
    bool operator==(const Scheme &) const = default;

    // Body words and headings grow by this; the art's own words do not.
    qreal textScale() const { return large() ? 1.25 : 1.0; }
    // What every word must reach against its ground.
    qreal minimumContrast() const { return sun() ? 7.0 : 4.5; }

    // The dark and the light of the sun scheme: near-black on white.
    static constexpr QRgb sunInk = 0x101010;
    static constexpr QRgb sunPaper = 0xffffff;

    // A colour as this scheme draws it: itself indoors; in the sun, the ink
    // or the paper, whichever it is nearer in luminance (so words keep the
    // side of their ground they were on), its opacity kept.
    QColor adapt(const QColor &colour) const;
    // Ink of the words: on a pale ground, or on a dark one.
    QColor ink(bool dark = false) const;
    // The window's own ground, seen in the gaps between panels.
    QColor window() const;

    // A drawing as this scheme shows it: in the sun every fill and stroke
    // is ink or paper, and lines drawn without a fill (leaders, callouts,
    // arrows) are drawn thicker.
    QByteArray adaptSvg(const QByteArray &svg) const;
    // A key for art drawn under this scheme (caches keep one per scheme).
    QString key() const;

    // The names used on the command line and in the settings.
    static std::optional<Colours> coloursNamed(const QString &name);
    static std::optional<TextSize> textNamed(const QString &name);
    static QString nameOf(Colours c) { return c == Colours::Sun ? QStringLiteral("sun") : QStringLiteral("normal"); }
    static QString nameOf(TextSize t)
    {
        return t == TextSize::Large ? QStringLiteral("large") : QStringLiteral("normal");
    }

    static const Scheme &current();
    static void setCurrent(const Scheme &scheme);
};

// A colour of the indoor look, drawn as the scheme in force draws it: what
// a page keeps as a constant of its own look.
struct Tone {
    QRgb rgb;
    QColor colour() const { return Scheme::current().adapt(QColor(rgb)); }
    operator QColor() const { return colour(); }
};

// Sets a scheme for a scope and puts the one before back (tests, tours).
class UsingScheme {
public:
    explicit UsingScheme(const Scheme &scheme) : m_before(Scheme::current()) { Scheme::setCurrent(scheme); }
    ~UsingScheme() { Scheme::setCurrent(m_before); }
    UsingScheme(const UsingScheme &) = delete;
    UsingScheme &operator=(const UsingScheme &) = delete;

private:
    Scheme m_before;
};

} // namespace ardevo
