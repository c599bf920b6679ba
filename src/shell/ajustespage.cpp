// Ajustes: the technician's choice of colours, text size and gloves. Each
// pair of buttons answers one setting; the chosen one says so in words and
// with a check mark, not by its colour alone.
#include "render/control.h"
#include "render/scheme.h"
#include "shell/guidestate.h"
#include "shell/steppage.h"

namespace ardevo {

namespace {

struct Choice {
    const char *control;
    const char *label;
    bool (*chosen)(const Scheme &);
    void (*apply)(Scheme &);
};

const Choice choices[] = {
    {"sunoffbtn", "Normal", [](const Scheme &s) { return !s.sun(); },
     [](Scheme &s) { s.colours = Scheme::Colours::Normal; }},
    {"sunonbtn", "Sol", [](const Scheme &s) { return s.sun(); }, [](Scheme &s) { s.colours = Scheme::Colours::Sun; }},
    {"textnormalbtn", "Normal", [](const Scheme &s) { return !s.large(); },
     [](Scheme &s) { s.text = Scheme::TextSize::Normal; }},
    {"textlargebtn", "Grande", [](const Scheme &s) { return s.large(); },
     [](Scheme &s) { s.text = Scheme::TextSize::Large; }},
    {"glovesoffbtn", "Sin guantes", [](const Scheme &s) { return !s.gloves; }, [](Scheme &s) { s.gloves = false; }},
    {"glovesonbtn", "Con guantes", [](const Scheme &s) { return s.gloves; }, [](Scheme &s) { s.gloves = true; }},
};

class Ajustes : public StepPage {
public:
    explicit Ajustes(GuideState &state) : StepPage(state, QStringLiteral("Ajustes"))
    {
        for (const Choice &c : choices) {
            auto *button = qobject_cast<Button *>(control(QString::fromLatin1(c.control)));
            if (!button)
                continue;
            button->arm([this, &c] { pick(c); }, Control::Arming::Persistent);
        }
        mark();
    }

private:
    // The chosen button of each pair is the filled one, with a check mark
    // and "elegido" for a screen reader.
    void mark()
    {
        const Scheme &now = Scheme::current();
        for (const Choice &c : choices) {
            auto *button = qobject_cast<Button *>(control(QString::fromLatin1(c.control)));
            if (!button)
                continue;
            const bool chosen = c.chosen(now);
            const QString label = QString::fromUtf8(c.label);
            button->setLabel(chosen ? QStringLiteral("✓ ") + label : label);
            button->setStyle(chosen ? Button::Style::Answer : Button::Style::Plain);
            button->setAccessibleName(chosen ? label + QStringLiteral(", elegido") : label);
        }
    }

    void pick(const Choice &c)
    {
        Scheme next = Scheme::current();
        c.apply(next);
        if (state().chooseScheme)
            state().chooseScheme(next);
        else
            Scheme::setCurrent(next);
        // The guide draws this page anew when the look changed; the gloves
        // change nothing drawn but the marks.
        mark();
    }
};

} // namespace

ARDEVO_REGISTER_PAGE("Ajustes", new Ajustes(state));
ARDEVO_EXPECT_CHILDREN("Ajustes", "sunoffbtn", "sunonbtn", "textnormalbtn", "textlargebtn", "glovesoffbtn",
                       "glovesonbtn");

} // namespace ardevo
