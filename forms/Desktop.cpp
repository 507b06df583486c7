// SPDX-License-Identifier: GPL-3.0-or-later
#include "Desktop.h"

#include "Support.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace forms {

namespace {

// The keys of the Latin (US) layout and the Russian letters on them, in the
// same order: unshifted, then shifted.
const auto LatinKeys = u"`qwertyuiop[]asdfghjkl;'zxcvbnm,.~QWERTYUIOP{}ASDFGHJKL:\"ZXCVBNM<>"_s;
const auto RussianKeys = u"ёйцукенгшщзхъфывапролджэячсмитьбюЁЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮ"_s;

// The character a key event typed: its text, or else, for a key of the
// Latin layout (its text is often empty while Alt is held), the key's own.
QChar typedCharacter(const QKeyEvent &key)
{
    if (key.text().size() == 1)
        return key.text().front();
    if (key.key() >= Qt::Key_Space && key.key() <= Qt::Key_AsciiTilde)
        return QChar(key.key()).toLower();
    return {};
}

// Whether an enabled, visible item of `items` has `letter` as its underlined
// letter, in any letter case.
bool hasMenuLetter(const QList<QAction *> &items, QChar letter)
{
    const int key = letter.toUpper().unicode();
    for (const QAction *item : items) {
        if (item->isVisible() && item->isEnabled() && !item->isSeparator()
            && QKeySequence::mnemonic(item->text())[0].key() == key)
            return true;
    }
    return false;
}

QMenuBar *menuBarOf(QWidget *widget)
{
    auto *window = qobject_cast<QMainWindow *>(widget->window());
    return window ? qobject_cast<QMenuBar *>(window->menuWidget()) : nullptr;
}

} // namespace

QChar russianLetterOnKey(QChar typed)
{
    const qsizetype at = LatinKeys.indexOf(typed);
    return at < 0 ? QChar() : RussianKeys.at(at);
}

LayoutKeys::LayoutKeys(QObject *parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
}

bool LayoutKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ContextMenu)
        return forwardContextMenu(watched, *static_cast<QContextMenuEvent *>(event));
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto *widget = static_cast<QWidget *>(watched);
    const auto &key = *static_cast<QKeyEvent *>(event);
    bool handled = false;
    runHandler([&] {
        const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
        if (key.key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier)
            handled = openContextMenu(widget);
        else
            handled = pressRussianLetter(widget, key);
    });
    return handled;
}

// The Menu key makes the window system send the window a context menu event,
// which Qt hands to the widget with the focus; Shift+F10 sends the same.
bool LayoutKeys::openContextMenu(QWidget *widget)
{
    QWindow *window = widget->window()->windowHandle();
    if (widget != QApplication::focusWidget() || QApplication::activePopupWidget() || !window)
        return false;
    QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, QPoint(), QCursor::pos(), Qt::NoModifier);
    QCoreApplication::sendEvent(window, &menuEvent);
    return true;
}

// An editable combo box keeps the focus for its line edit, so the window
// hands it the keyboard's context menu, which it has none of: the line edit
// gets it, as it gets a right click.
bool LayoutKeys::forwardContextMenu(QObject *watched, const QContextMenuEvent &menuEvent)
{
    auto *box = qobject_cast<QComboBox *>(watched);
    if (!box || !box->lineEdit() || menuEvent.reason() != QContextMenuEvent::Keyboard)
        return false;
    QLineEdit *edit = box->lineEdit();
    const QPoint at = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent forwarded(QContextMenuEvent::Keyboard, at, edit->mapToGlobal(at), menuEvent.modifiers());
    runHandler([&] { QCoreApplication::sendEvent(edit, &forwarded); });
    return true;
}

// A letter for an open menu, or for the menu bar once Alt has been pressed
// and let go, goes to that menu; Alt and a letter anywhere in a window with a
// menu bar goes to the menu bar. Either is taken as the Russian letter on
// that key when the letter itself underlines nothing there and the Russian
// one does.
bool LayoutKeys::pressRussianLetter(QWidget *widget, const QKeyEvent &key)
{
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    const QChar typed = typedCharacter(key);
    const QChar russian = russianLetterOnKey(typed);
    if (russian.isNull() || (modifiers != Qt::NoModifier && modifiers != Qt::AltModifier))
        return false;
    QWidget *menu = qobject_cast<QMenu *>(widget);
    if (!menu)
        menu = qobject_cast<QMenuBar *>(widget);
    if (!menu && modifiers == Qt::AltModifier)
        menu = menuBarOf(widget);
    if (!menu || hasMenuLetter(menu->actions(), typed) || !hasMenuLetter(menu->actions(), russian))
        return false;
    QKeyEvent translated(QEvent::KeyPress, russian.toUpper().unicode(), key.modifiers(), QString(russian));
    QCoreApplication::sendEvent(menu, &translated);
    return translated.isAccepted();
}

TransientWindows::TransientWindows(QWidget *main)
    : QObject(main)
    , m_main(main)
{
    qApp->installEventFilter(this);
}

// The Show event comes before the window is mapped, so the window manager
// learns the owner with the window.
bool TransientWindows::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Show || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto *window = static_cast<QWidget *>(watched);
    if (!window->isWindow() || window == m_main || qobject_cast<QDialog *>(window) || !m_main
        || (window->windowType() != Qt::Window && window->windowType() != Qt::Dialog))
        return false;
    runHandler([&] {
        QWindow *handle = window->windowHandle();
        QWindow *owner = m_main->window()->windowHandle();
        if (handle && owner && handle->transientParent() != owner)
            handle->setTransientParent(owner);
    });
    return false;
}

} // namespace forms
