// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QFrame;
class QLabel;
class QWindow;

// The About card: a borderless window with the program's name, purpose and
// the author's contact. It closes when another window of the program is
// activated or when its "#" is clicked.
class TForm3 : public QWidget {
    Q_OBJECT

public:
    explicit TForm3(QWidget *parent = nullptr);

    // Another window of the program took the focus from the card.
    void FormDeactivate(QObject *);
    // A click on "#".
    void Label6Click(QObject *);

    QFrame *Panel1;
    QLabel *Label3;
    QLabel *Label2;
    QLabel *Label9;
    QLabel *Label8;
    QLabel *Label7;
    QLabel *Label6;

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void focusWindowChanged(QWindow *now);

    // Whether the card has had the focus since it was last shown: only then
    // does another window taking the focus deactivate it.
    bool m_activated = false;
};

extern TForm3 *Form3;
