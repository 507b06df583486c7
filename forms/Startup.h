// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>

class QApplication;
class QCoreApplication;

// What the program sets up once at start, before its windows are made.
namespace forms {

// Loads Qt's own Russian texts (the edit fields' context menus, the tab bar's
// scroll buttons, the names of keys) into the application, whatever the
// system's language: the program speaks Russian only. False when Qt's
// translation is not installed; Qt's texts then stay English.
bool loadQtTranslation(QCoreApplication &application);

// The program's icon: the desktop's icon theme's, or else the one built into
// the program.
QIcon applicationIcon();

// Everything above, with the application's title and desktop entry: what
// the program does before it makes its windows.
void setUpApplication(QApplication &application);

} // namespace forms
