// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace forms {

QPoint fittedPosition(const QRect &frame, const QRect &available)
{
    // One axis: keep the far edge inside first, then the near one, so that a
    // frame too large for the area hangs over its far edge only.
    const auto fit = [](int start, int length, int areaStart, int areaLength) {
        return std::max(areaStart, std::min(start, areaStart + areaLength - length));
    };
    return { fit(frame.x(), frame.width(), available.x(), available.width()),
        fit(frame.y(), frame.height(), available.y(), available.height()) };
}

ScreenFit::ScreenFit(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    window->installEventFilter(this);
}

bool ScreenFit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        if (event->type() == QEvent::Show) {
            m_placing = true;
            fit();
        } else if (m_placing && m_window->isVisible()
            && (event->type() == QEvent::Move || event->type() == QEvent::Paint)) {
            // The window system places the frame before the window is first
            // painted; once it is painted, moves are the user's.
            m_placing = event->type() != QEvent::Paint;
            fit();
        }
    }
    return QObject::eventFilter(watched, event);
}

void ScreenFit::fit()
{
    const QRect frame = m_window->frameGeometry();
    const QScreen *screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = m_window->screen();
    if (!screen)
        return;
    const QPoint at = fittedPosition(frame, screen->availableGeometry());
    // By the frame's offset: whether move() places the frame or the client
    // area differs between window systems.
    if (at != frame.topLeft())
        m_window->move(m_window->pos() + (at - frame.topLeft()));
}

} // namespace forms
