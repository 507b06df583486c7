// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QRect>

class QWidget;

namespace forms {

// Where a window's frame goes on a screen: where it stands when it fits the
// available area, otherwise moved (never resized) by as little as makes it
// fit; a frame larger than the area keeps its top left corner inside it.
QPoint fittedPosition(const QRect &frame, const QRect &available);

// Keeps a top-level window on its screen: each time the window is shown, and
// again while the window system puts its frame around it (until the window is
// first painted), a frame that does not fit the screen's available area is
// moved so that it does. Where the user moves the window afterwards is left
// alone. Owned by the window.
class ScreenFit : public QObject {
public:
    explicit ScreenFit(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fit();

    QWidget *m_window;
    // Set by a show until the window is painted: the window system's placing
    // of the frame.
    bool m_placing = false;
};

} // namespace forms
