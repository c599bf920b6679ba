#pragma once
#include <QObject>

namespace ardevo {

class SHMAIN;
class Stage;

// The keys a desktop user expects: Escape or Alt+Left goes back where the
// back control is shown, Alt+Home goes home where the home control is shown,
// F11 toggles full screen. Keys act through the same controls a finger
// taps, so they do exactly what the tap would. (A control with the keyboard
// focus takes Return and Space itself.)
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
