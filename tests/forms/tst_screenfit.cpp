// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormsFixture.h"
#include "MainWindowDriver.h"
#include "ScreenFit.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Zelmora.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryFile>
#include <QTest>

using namespace Qt::StringLiterals;

// The windows on a small screen: 1366 × 768 at 125 % scaling leaves 1093 × 614
// pixels. The test runs on a virtual screen of that size (see main below).
class tst_ScreenFit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fittedPosition_data();
    void fittedPosition();
    void windowsOnASmallScreen();
};

void tst_ScreenFit::fittedPosition_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("position");
    const QRect screen(0, 0, 1093, 614);
    QTest::newRow("fits: stays") << QRect(312, 60, 321, 522) << screen << QPoint(312, 60);
    QTest::newRow("fits exactly: stays") << QRect(0, 0, 1093, 614) << screen << QPoint(0, 0);
    QTest::newRow("below the bottom: up") << QRect(380, 150, 354, 535) << screen << QPoint(380, 79);
    QTest::newRow("past the right: left") << QRect(900, 10, 321, 146) << screen << QPoint(772, 10);
    QTest::newRow("above and left: down and right") << QRect(-20, -5, 321, 146) << screen << QPoint(0, 0);
    QTest::newRow("a panel above the area") << QRect(312, 10, 321, 146) << QRect(0, 32, 1093, 582) << QPoint(312, 32);
    QTest::newRow("taller than the area: top inside") << QRect(50, 200, 321, 700) << screen << QPoint(50, 0);
    QTest::newRow("second screen to the right")
        << QRect(1900, 700, 354, 535) << QRect(1093, 0, 1280, 1024) << QPoint(1900, 489);
}

void tst_ScreenFit::fittedPosition()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, available);
    QFETCH(QPoint, position);
    QCOMPARE(forms::fittedPosition(frame, available), position);
}

// Shown as the program shows them, the main window first: each that does
// not fit is moved up or left just enough, never resized; the About card,
// which fits, stays where it stands.
void tst_ScreenFit::windowsOnASmallScreen()
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(available.size(), QSize(1093, 614));
    FormsFixture fixture;
    fixture.writeStore(storeOf({ vitamin(u"Витамин A"_s, u"морковь"_s) }));
    MainWindow window;
    TForm2 addWindow(window->storeWriter());
    Form2 = &addWindow;
    TForm3 aboutWindow;
    Form3 = &aboutWindow;
    const QSize mainSize = window->size();
    const QSize addSize = addWindow.size();

    window.start();
    QTRY_VERIFY(available.contains(window->frameGeometry()));
    QCOMPARE(window->frameGeometry().left(), 312);
    QCOMPARE(window->frameGeometry().bottom(), available.bottom());
    QCOMPARE(window->size(), mainSize);

    window->N6->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(&addWindow));
    QTRY_VERIFY(available.contains(addWindow.frameGeometry()));
    QCOMPARE(addWindow.frameGeometry().left(), 380);
    QCOMPARE(addWindow.frameGeometry().bottom(), available.bottom());
    QCOMPARE(addWindow.size(), addSize);
    // Its last field and both buttons are on the screen.
    const QList<QWidget *> lastControls = { addWindow.Memo7, addWindow.Button2, addWindow.Button3 };
    for (const QWidget *control : lastControls)
        QVERIFY(available.contains(QRect(control->mapToGlobal(QPoint(0, 0)), control->size())));

    window->N5->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(&aboutWindow));
    QCOMPARE(aboutWindow.frameGeometry(), QRect(317, 179, 321, 146));

    // Shown again, the add window stands where it was left.
    addWindow.close();
    addWindow.move(20, 30);
    window->N6->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(&addWindow));
    QCOMPARE(addWindow.frameGeometry().topLeft(), QPoint(20, 30));

    Form3 = nullptr;
    Form2 = nullptr;
    QVERIFY(fixture.boxes().isEmpty());
}

// A virtual screen of 1093 × 614 pixels for the whole test.
int main(int argc, char *argv[])
{
    QTemporaryFile screens;
    if (!screens.open())
        return 1;
    screens.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1093, "height": 614,
        "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    screens.flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens.fileName()));
    QApplication application(argc, argv);
    tst_ScreenFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenfit.moc"
