// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of start-up: a main window of the program's size with one widget
// of each kind the program's windows use, all empty, shown offscreen and
// ended, as zel-startup is, as soon as the event loop is idle.
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTextEdit>
#include <QVBoxLayout>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);

    QMainWindow window;
    window.setFixedSize(321, 522);
    QMenu *menu = window.menuBar()->addMenu(QStringLiteral("Menu"));
    menu->addAction(QStringLiteral("Action"));

    auto *central = new QWidget(&window);
    auto *layout = new QVBoxLayout(central);
    layout->addWidget(new QTabBar(central));
    auto *panel = new QFrame(central);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto *panelLayout = new QVBoxLayout(panel);
    auto *combo = new QComboBox(panel);
    combo->setEditable(true);
    panelLayout->addWidget(combo);
    panelLayout->addWidget(new QLabel(panel));
    panelLayout->addWidget(new QTextEdit(panel));
    panelLayout->addWidget(new QPlainTextEdit(panel));
    panelLayout->addWidget(new QListWidget(panel));
    auto *button = new QPushButton(panel);
    button->hide();
    layout->addWidget(panel);
    window.setCentralWidget(central);

    window.show();
    return QApplication::exec();
}
