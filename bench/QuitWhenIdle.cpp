// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into a program, ends its event loop the first time the loop is about
// to wait for events while a window is on screen and no window shows a busy
// cursor: start-up is then over (the main window shows one while its lists
// are loading). It also prints, once, the wall-clock time in nanoseconds
// since the epoch at which a window of the program was first on screen, as
// "mapped <ns>", for the script that launched it. It hooks in when the
// application object is made, so the program's own main() runs unchanged.
#include "QuitWhenIdle.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <ctime>

namespace {

std::function<void()> &whenReady()
{
    static std::function<void()> action = [] { QCoreApplication::quit(); };
    return action;
}

void quitWhenIdle()
{
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, qApp, [] {
        static bool mapped = false;
        static bool done = false;
        bool onScreen = false;
        bool busy = false;
        for (const QWidget *window : QApplication::topLevelWidgets()) {
            const QWindow *handle = window->windowHandle();
            if (window->isVisible() && handle && handle->isExposed()) {
                onScreen = true;
                busy = busy || window->cursor().shape() == Qt::BusyCursor;
            }
        }
        if (onScreen && !mapped) {
            mapped = true;
            timespec now {};
            ::clock_gettime(CLOCK_REALTIME, &now);
            std::printf("mapped %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            std::fflush(stdout);
        }
        if (onScreen && !busy && !done) {
            done = true;
            whenReady()();
        }
    });
}

} // namespace

namespace bench {

void setWhenReady(std::function<void()> action)
{
    whenReady() = std::move(action);
}

} // namespace bench

Q_COREAPP_STARTUP_FUNCTION(quitWhenIdle)
