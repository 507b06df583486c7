// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QMessageBox>
#include <QString>

#include <QList>

#include <functional>
#include <utility>

class QWidget;

// What every window shares: the guard that every event runs through, and the
// program's two message boxes.
namespace forms {

// The application title: the caption of the program's message boxes.
QString applicationTitle();

// The windows' font. "MS Sans Serif" 8 pt does not exist here: Liberation
// Sans, the metric twin of Arial and the nearest sans-serif that shows
// Cyrillic, stands in for it at the same 8 points.
QFont windowFont();

// The program's own message: caption "Zelmoraa", no icon, one "OK" that Enter
// and Esc both press, centred on the screen; returns once it is closed.
void showMessage(const QString &text);

// The error box: caption "Zelmoraa", a stop icon and one OK; the text gets a
// full stop by the error box's rule.
void showErrorBox(const QString &text);

// A question: caption "Zelmoraa", a question icon, the buttons "Да" and
// "Нет", of which "Нет" is the default and Esc presses it; true for "Да".
bool askQuestion(const QString &text);

// Runs one event handler. A store::Error (or any other exception) ends the
// handler and shows the error box; nothing is thrown back into Qt's event loop.
void runHandler(const std::function<void()> &handler);

// The same as a slot to connect: guarded([this] { Box1Change(Box1); }).
template<typename Handler> auto guarded(Handler handler)
{
    return [handler = std::move(handler)] { runHandler(handler); };
}

// A busy cursor over the whole program while the object lives; let it go
// before any box comes up.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

// The window flags of our own windows (search, sources, ration): a dialog of
// the main window's with a title bar, a system menu, a minimise and a close
// button.
inline constexpr Qt::WindowFlags OwnWindowFlags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
    | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;

// What every window but the main one looks like and does on closing: its
// caption, the windows' font, the button face behind it, and closing that
// only hides it and never ends the program (that is the main window's alone).
void setUpWindow(QWidget *window, const QString &caption);

// A heading as a screen reader says it and a result line names it: its words
// without the trailing colon or stray spaces.
QString spokenHeading(const QString &heading);

// Runs `handler` through runHandler when one of `keys` is pressed, without
// modifiers, in `widget` or in a child of it that leaves the key alone (the
// keypad's Enter counts as Return). The key goes no further.
void onKeys(QWidget *widget, const QList<int> &keys, std::function<void()> handler);

// Esc closes the window, as its title bar's close button does.
void closeOnEscape(QWidget *window);

// Tests replace the boxes with a recorder: each box is reported instead of
// shown. Reset with an empty function.
struct ShownBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon;
};
using BoxHook = std::function<void(const ShownBox &)>;
void setBoxHook(BoxHook hook);
// Questions are reported to the box hook too and answered by the answer hook,
// or with "Нет" when there is none.
using AnswerHook = std::function<bool(const ShownBox &)>;
void setAnswerHook(AnswerHook hook);

} // namespace forms
