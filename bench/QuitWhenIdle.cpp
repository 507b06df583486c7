// Linked into a program, ends its event loop the first time the loop is about
// to wait for events while a window is on screen: start-up is then over.
// It hooks in when the application object is made, so the program's own
// main() runs unchanged.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QWidget>
#include <QWindow>

namespace {

bool windowOnScreen()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget *window : windows) {
        const QWindow *handle = window->windowHandle();
        if (window->isVisible() && handle && handle->isExposed())
            return true;
    }
    return false;
}

void quitWhenIdle()
{
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, qApp, [] {
        if (windowOnScreen())
            QCoreApplication::quit();
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(quitWhenIdle)
