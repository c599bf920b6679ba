#pragma once
#include <QObject>

class QWidget;

namespace ardevo {


// The window's activation and the app's going to the background. On a
// desktop a window that merely loses focus is still in the foreground; only
// hiding, minimising or the platform suspending the app counts as background.
class Lifecycle : public QObject {
    Q_OBJECT
public:
    // `window`: the window the guide is shown in.
    explicit Lifecycle(QWidget *window, QObject *parent = nullptr);

    // Scripted runs and tests call these as the platform would.
    void simulateActivate() { emit activated(); }
    void simulateBackground() { emit background(); }

signals:
    void activated();
    void background();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
};

} // namespace ardevo
