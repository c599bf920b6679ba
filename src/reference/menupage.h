#pragma once
#include "shell/page.h"

namespace ardevo {

class GuideState;

// A reference menu: one art symbol whose named children are its buttons, and
// where each leads, from the menu's row in its content document. Every
// button is armed at each showing and acts once per showing.
class MenuPage : public Page {
    Q_OBJECT
public:
    MenuPage(GuideState &state, const QString &name, bool hidesNavbar);

    QGraphicsObject *art() const { return m_art; }

protected:
    void shown() override;

private:
    GuideState &m_state;
    QGraphicsObject *m_art = nullptr;
    bool m_hidesNavbar;
};

} // namespace ardevo
