// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormsFixture.h"
#include "MainWindowDriver.h"
#include "SourcesWindow.h"
#include "Zelmora.h"

#include <QFontInfo>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>

using namespace Qt::StringLiterals;

// The sources window on its own, as the main window's help menu opens it.
class tst_SourcesWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void opensBesideOtherWindows();
    void closesWithEscAndItsButton_data();
    void closesWithEscAndItsButton();
    void opensAtTheTopAgain();
    void namesItsSources_data();
    void namesItsSources();
    void opensFromTheHelpMenu();
};

// A plain widget stands in for the rest of the program. It is on screen before the sources window
// opens, so a modal open() would block it and the later wait for it to become active would fail.
void tst_SourcesWindow::opensBesideOtherWindows()
{
    FormsFixture fixture;
    QWidget other;
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    SourcesWindow window;
    window.open();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowModality(), Qt::NonModal);
    QVERIFY(!window.isModal());
    // The other window still takes the focus and the keys while it is open.
    other.activateWindow();
    QTRY_VERIFY(other.isActiveWindow());
    QVERIFY(window.isVisible());
    // The program's font, down to the text.
    const auto *text = window.findChild<QTextBrowser *>(u"text"_s);
    QVERIFY(text);
    // QFontInfo gives the family the system really matched, where font() gives only the one asked
    // for, so a missing font fails here instead of passing under its requested name.
    QCOMPARE(QFontInfo(text->font()).family(), u"Liberation Sans"_s);
    QCOMPARE(text->font().pointSize(), 8);
    QVERIFY(fixture.boxes().isEmpty());
}

// Each row is one way to close the window: false sends Esc, true clicks the button.
void tst_SourcesWindow::closesWithEscAndItsButton_data()
{
    QTest::addColumn<bool>("byButton");
    QTest::newRow("Esc") << false;
    QTest::newRow("Закрыть") << true;
}

void tst_SourcesWindow::closesWithEscAndItsButton()
{
    QFETCH(bool, byButton);
    FormsFixture fixture;
    SourcesWindow window;
    // The second round opens the same object again, so closing must leave it fit for another
    // open().
    for (int round = 0; round < 2; ++round) {
        window.open();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(window.isActiveWindow());
        if (byButton) {
            auto *close = window.findChild<QPushButton *>(u"close"_s);
            QVERIFY(close);
            QCOMPARE(close->text(), u"Закрыть"_s);
            QTest::mouseClick(close, Qt::LeftButton);
        } else {
            // The key goes to the text view, not to the window, so Esc has to work from inside the
            // text as well.
            QTest::keyClick(window.findChild<QTextBrowser *>(u"text"_s), Qt::Key_Escape);
        }
        QTRY_VERIFY(!window.isVisible());
    }
    QVERIFY(fixture.boxes().isEmpty());
}

void tst_SourcesWindow::opensAtTheTopAgain()
{
    FormsFixture fixture;
    SourcesWindow window;
    window.open();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QScrollBar *bar = window.findChild<QTextBrowser *>(u"text"_s)->verticalScrollBar();
    // If the text fitted, the bar would stay at 0 whatever open() did, and the last check would
    // prove nothing.
    QVERIFY2(bar->maximum() > 0, "the text fits without scrolling");
    bar->setValue(bar->maximum());
    window.close();
    window.open();
    // Compared at once, without waiting: the view must be back at the top by the time open()
    // returns.
    QCOMPARE(bar->value(), 0);
}

void tst_SourcesWindow::namesItsSources_data()
{
    QTest::addColumn<QString>("phrase");
    QTest::newRow("norms") << u"МР 2.3.1.0253-21"_s;
    QTest::newRow("children's norms") << u"таблице 21"_s;
    QTest::newRow("children's doses") << u"детям назначает врач"_s;
    QTest::newRow("older upper levels") << u"МР 2.3.1.2432-08"_s;
    QTest::newRow("US upper levels") << u"Tolerable Upper Intake Levels"_s;
    QTest::newRow("composition table and version") << u"Standard Reference, Release 28 (2016)"_s;
    QTest::newRow("iodine table and version") << u"Iodine Content of Common Foods, Release 4.0 (2024)"_s;
    QTest::newRow("the rule") << u"даёт не меньше 15 % меньшей из норм для взрослых"_s;
    QTest::newRow("the cap") << u"не больше 15 продуктов"_s;
    QTest::newRow("sodium") << u"Список натрия показывает, что стоит ограничивать"_s;
    QTest::newRow("review date") << u"в январе 2027 года"_s;
}

// The window is never shown here, so its text must be in place once it is constructed.
// simplified() turns line breaks and runs of spaces into single spaces, so a phrase is found even
// where the text breaks inside it; the phrases in the rows must therefore use single spaces too.
void tst_SourcesWindow::namesItsSources()
{
    QFETCH(QString, phrase);
    SourcesWindow window;
    const QString text = window.findChild<QTextBrowser *>(u"text"_s)->toPlainText().simplified();
    QVERIFY2(text.contains(phrase), qPrintable(phrase));
}

// Справка → Источники сведений opens the one sources window; the main window
// stays usable while it is open.
void tst_SourcesWindow::opensFromTheHelpMenu()
{
    FormsFixture fixture;
    fixture.writeStore(storeOf({ vitamin(u"Витамин A"_s, u"морковь"_s), vitamin(u"Витамин C"_s, u"киви"_s) }));
    MainWindow window;
    QVERIFY(window.startActive());
    // Null until the action is first triggered, which is what makes the window.
    QVERIFY(!window->sourcesWindow());
    window->sourcesAction->trigger();
    SourcesWindow *sources = window->sourcesWindow();
    QVERIFY(sources);
    QVERIFY(QTest::qWaitForWindowExposed(sources));
    QVERIFY(!QApplication::activeModalWidget());
    // Vitamins are numbered from 1, so 2 is the second record written above, Витамин C.
    window->openVitamin(2);
    QCOMPARE(window->Box1->currentText(), u"Витамин C"_s);
    QTest::keyClick(sources, Qt::Key_Escape);
    QTRY_VERIFY(!sources->isVisible());
    window->sourcesAction->trigger();
    // The same pointer as before: Esc only hides the window, and the action shows it again instead
    // of making a second one.
    QCOMPARE(window->sourcesWindow(), sources);
    QTRY_VERIFY(sources->isVisible());
    QVERIFY(fixture.boxes().isEmpty());
}

QTEST_MAIN(tst_SourcesWindow)
#include "tst_sourceswindow.moc"
