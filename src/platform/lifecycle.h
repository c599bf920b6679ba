#pragma once
#include <QObject>

namespace ardevo {

class Stage;

// The window's activation and the app's going to the background. On a
// desktop a window that merely loses focus is still in the foreground; only
// hiding, minimising or the platform suspending the app counts as background.
class Lifecycle : public QObject {
    Q_OBJECT
public:
    explicit Lifecycle(Stage *stage, QObject *parent = nullptr);

    // Scripted runs and tests call these as the platform would.
    void simulateActivate() { emit activated(); }
    void simulateBackground() { emit background(); }

signals:
    void activated();
    void background();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Stage *m_stage;
};

} // namespace ardevo
