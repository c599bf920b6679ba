#pragma once
#include <QObject>

namespace ardevo {

class SHMAIN;
class Stage;

// The keys a desktop user expects: Escape or Alt+Left closes what lies on
// top (a pop-up, the step index, a sheet, a drawing) or else goes back where
// the back control is shown, Alt+Home goes home where the home control is
// shown, F11 toggles full screen. Keys act through the same controls a
// finger taps, so they do exactly what the tap would. (A control with the
// keyboard focus takes Return and Space itself; Tab, the arrows, Page Up and
// Down, Home, End, + and - are the stage's.)
class DesktopKeys : public QObject {
    Q_OBJECT
public:
    DesktopKeys(Stage *stage, SHMAIN *host, QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool press(const QString &chromeControl);

    Stage *m_stage;
    SHMAIN *m_host;
};

} // namespace ardevo
