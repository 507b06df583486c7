// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QChar>
#include <QObject>
#include <QPointer>

class QContextMenuEvent;
class QKeyEvent;
class QWidget;

// How the program's windows behave on the desktop: the menus' letters in
// either keyboard layout, Shift+F10 for the context menu, and the secondary
// windows kept above the main window.
namespace forms {

// The Russian letter on the key that gives `typed` in the Latin (US) layout:
// «ф» for 'a' or 'A', «ж» for ';', «ё» for '`'; a null QChar for a character
// that is on no such key.
QChar russianLetterOnKey(QChar typed);

// Watches every key the program gets, while it lives:
// - Alt and a key, or a key in an open menu, that names no menu letter of its
//   own is taken as the Russian letter on that key, so that the menus'
//   letters work with the Latin layout active as they do with the Russian;
// - Shift+F10 opens the context menu of the widget with the focus, as the
//   Menu key does, and either opens an editable combo box's line edit's.
class LayoutKeys : public QObject {
public:
    explicit LayoutKeys(QObject *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool openContextMenu(QWidget *widget);
    bool forwardContextMenu(QObject *watched, const QContextMenuEvent &menuEvent);
    bool pressRussianLetter(QWidget *widget, const QKeyEvent &key);
};

// Makes every other window of the program, when it is shown, transient for
// `main` (WM_TRANSIENT_FOR under X): the desktop gives the program one
// taskbar entry and keeps those windows above the main window. Where a
// window stands is left as it is. Message boxes and popups keep their own
// ways.
class TransientWindows : public QObject {
public:
    explicit TransientWindows(QWidget *main);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_main;
};

} // namespace forms
