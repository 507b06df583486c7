// SPDX-License-Identifier: GPL-3.0-or-later
#include "Startup.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Zelmora.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // The program takes no command-line arguments, and Qt is not given any
    // either: only the program's name is passed on.
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication application(qtArgc, argv);
    forms::setUpApplication(application);

    // The main window is made first, so closing it ends the program; the
    // other two are made hidden. The add window writes through the main
    // window's writer, and goes before it.
    TForm1 mainWindow;
    Form1 = &mainWindow;
    TForm2 addWindow(mainWindow.storeWriter());
    Form2 = &addWindow;
    TForm3 aboutWindow;
    Form3 = &aboutWindow;

    mainWindow.show();
    const int code = QApplication::exec();
    Form3 = nullptr;
    Form2 = nullptr;
    Form1 = nullptr;
    return code;
}
