// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>
#include <QString>

// What a screen reader is told beyond what Qt tells it of its own widgets.
namespace forms {

// Installs, once, the program's own accessible interfaces:
// - a ComboBox is named by its accessible name, as on other systems, not by
//   its current text (Qt does that on Linux, where the name should come from
//   a label the boxes do not have); the text is its value;
// - a PressLabel is a button, which its press action clicks;
// - a window of ours of the dialog type is a dialog.
void installAccessibleInterfaces();

// A label that is pressed like a button: a click, or a screen reader's
// press action, emits pressed(). It takes the keyboard focus and shows it.
class PressLabel : public QLabel {
    Q_OBJECT

public:
    explicit PressLabel(const QString &text, QWidget *parent = nullptr);

Q_SIGNALS:
    void pressed();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

// Tells a screen reader that the status `widget` shows, its accessible name,
// has changed (as on a label's new text, of which Qt says nothing).
void announce(QWidget *widget);

// Shows `text` in the status label `status`, which has no accessible name of
// its own, and announces it.
void showStatus(QLabel *status, const QString &text);

} // namespace forms
