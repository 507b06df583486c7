// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormsFixture.h"
#include "MainWindowDriver.h"
#include "Zelmora.h"

#include <QFile>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>

using namespace Qt::StringLiterals;

namespace {

const QList<Fields> ThreeVitamins = { vitamin(u"Витамин A"_s, u"морковь;печень"_s),
    vitamin(u"Витамин B1"_s, u"печень;молоко"_s), vitamin(u"Витамин C"_s, u"молоко;печень"_s) };

// Starts the window on the store, active, and switches to the product page
// as the user does.
void openProductPage(MainWindow &window)
{
    QVERIFY(window.startActive());
    QTabBar *bar = window->Tab->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    QVERIFY(window->Panel8->isVisible());
}

void doubleClickRow(forms::VitaminList *list, int row)
{
    const QRect item = list->rowRect(row);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, item.center());
}

// The jump's end: the vitamin page shows the second vitamin, chosen in Box1,
// which has the focus.
void checkSecondVitaminOpened(MainWindow &window)
{
    QCOMPARE(window->Tab->currentIndex(), 0);
    QVERIFY(window->Panel1->isVisible());
    QVERIFY(!window->Panel8->isVisible());
    QCOMPARE(window->Box1->currentIndex(), 1);
    QCOMPARE(window->Box1->currentText(), u"Витамин B1"_s);
    QCOMPARE(window->Memo2->toPlainText(), u"действие Витамин B1"_s);
    QVERIFY(window->Box1->hasFocus());
}

} // namespace

class tst_ProductPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void productListAndIndex_data();
    void productListAndIndex();
    void lookup_data();
    void lookup();
    void tabOrder();
    void doubleClickOpensVitaminWithoutTabChange();
    void numberWithoutVitaminOpensNothing();
    void doubleClickOutsideEntriesDoesNothing();
    void keyOpensVitamin_data();
    void keyOpensVitamin();
    void keyOnEmptyListDoesNothing();
    void bundledHandbook();
};

void tst_ProductPage::productListAndIndex_data()
{
    QTest::addColumn<QList<Fields>>("records");
    QTest::addColumn<QStringList>("products");
    QTest::addColumn<QStringList>("index");

    QTest::newRow("three records") << ThreeVitamins << QStringList { u"молоко"_s, u"морковь"_s, u"печень"_s }
                                   << QStringList { u"1"_s, u"морковь"_s, u"1"_s, u"печень"_s, u"2"_s, u"печень"_s,
                                          u"2"_s, u"молоко"_s, u"3"_s, u"молоко"_s, u"3"_s, u"печень"_s };
    QTest::newRow("case variants stand once each")
        << QList<Fields> { vitamin(u"A"_s, u"молоко;Молоко;яблоко"_s), vitamin(u"B"_s, u"Яблоко;молоко;Молоко"_s) }
        << QStringList { u"Молоко"_s, u"молоко"_s, u"Яблоко"_s, u"яблоко"_s }
        << QStringList { u"1"_s, u"молоко"_s, u"1"_s, u"Молоко"_s, u"1"_s, u"яблоко"_s, u"2"_s, u"Яблоко"_s, u"2"_s,
               u"молоко"_s, u"2"_s, u"Молоко"_s };
    QTest::newRow("leading space kept") << QList<Fields> { vitamin(u"A"_s, u"молоко; яйца"_s),
        vitamin(u"B"_s, u"яйца"_s) } << QStringList { u" яйца"_s, u"молоко"_s, u"яйца"_s }
                                        << QStringList { u"1"_s, u"молоко"_s, u"1"_s, u" яйца"_s, u"2"_s, u"яйца"_s };
    QTest::newRow("empty items") << QList<Fields> { vitamin(u"A"_s, u"морковь;"_s), vitamin(u"B"_s, QString()) }
                                 << QStringList { u"морковь"_s }
                                 << QStringList { u"1"_s, u"морковь"_s, u"1"_s, QString(), u"2"_s, QString() };
    Fields longLine = vitamin(u"A"_s, u"киви"_s);
    longLine[4] = u"f and a synergy text that runs on for more than fifty-one characters"_s;
    QTest::newRow("value line beginning with f")
        << QList<Fields> { longLine, vitamin(u"B"_s, u"лук"_s) } << QStringList { u"киви"_s, u"лук"_s }
        << QStringList { u"1"_s, u"киви"_s, u"2"_s, u"лук"_s };
    QTest::newRow("no food lists") << QList<Fields>() << QStringList() << QStringList();
}

void tst_ProductPage::productListAndIndex()
{
    QFETCH(QList<Fields>, records);
    QFETCH(QStringList, products);
    QFETCH(QStringList, index);
    FormsFixture fixture;
    fixture.writeStore(storeOf(records));
    MainWindow window;
    window.start();

    QCOMPARE(entries(window->Box2), products);
    QCOMPARE(listLines(store::productIndexLines(window->FileM1)), index);
    QCOMPARE(window->Memo1.Count(), 0);
    QCOMPARE(window->Box2->currentIndex(), -1);
    QCOMPARE(window->Box2->currentText(), u"Продукты"_s);
    QVERIFY(fixture.boxes().isEmpty());
}

void tst_ProductPage::lookup_data()
{
    QTest::addColumn<QList<Fields>>("records");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QStringList>("numbers");
    QTest::addColumn<QStringList>("vitamins");

    QTest::newRow("in three vitamins, file order")
        << ThreeVitamins << u"печень"_s << u"печень"_s << QStringList { u"1"_s, u"2"_s, u"3"_s }
        << QStringList { u"Витамин A"_s, u"Витамин B1"_s, u"Витамин C"_s };
    QTest::newRow("in one vitamin") << ThreeVitamins << u"мор"_s << u"морковь"_s << QStringList { u"1"_s }
                                    << QStringList { u"Витамин A"_s };
    QTest::newRow("twice in one vitamin")
        << QList<Fields> { vitamin(u"A"_s, u"хлеб"_s), vitamin(u"B"_s, u"молоко;хлеб;молоко"_s) } << u"мол"_s
        << u"молоко"_s << QStringList { u"2"_s, u"2"_s } << QStringList { u"B"_s, u"B"_s };
    QTest::newRow("leading space is its own name")
        << QList<Fields> { vitamin(u"A"_s, u"молоко; яйца"_s), vitamin(u"B"_s, u"яйца"_s) } << u" я"_s << u" яйца"_s
        << QStringList { u"1"_s } << QStringList { u"A"_s };
    QTest::newRow("completed in the entry's case")
        << QList<Fields> { vitamin(u"A"_s, u"Печень;молоко"_s), vitamin(u"B"_s, u"Печень"_s) } << u"пе"_s << u"Печень"_s
        << QStringList { u"1"_s, u"2"_s } << QStringList { u"A"_s, u"B"_s };
    QTest::newRow("case twin stands first")
        << QList<Fields> { vitamin(u"A"_s, u"Молоко"_s), vitamin(u"B"_s, u"молоко"_s) } << u"молоко"_s << u"Молоко"_s
        << QStringList { u"2"_s } << QStringList { u"B"_s };
    QTest::newRow("no food continues the text")
        << ThreeVitamins << u"печенье"_s << QString() << QStringList() << QStringList();
    QTest::newRow("a vitamin number typed") << ThreeVitamins << u"1"_s << QString() << QStringList() << QStringList();
    QTest::newRow("a food named like a number")
        << QList<Fields> { vitamin(u"A"_s, u"молоко"_s), vitamin(u"B"_s, u"2;молоко"_s) } << u"2"_s << u"2"_s
        << QStringList { u"2"_s } << QStringList { u"B"_s };
}

void tst_ProductPage::lookup()
{
    QFETCH(QList<Fields>, records);
    QFETCH(QString, typed);
    QFETCH(QString, selected);
    QFETCH(QStringList, numbers);
    QFETCH(QStringList, vitamins);
    FormsFixture fixture;
    fixture.writeStore(storeOf(records));
    MainWindow window;
    openProductPage(window);

    typeInto(window->Box2, typed);
    QCOMPARE(window->Box2->Get(window->Box2->currentIndex()), selected);
    QCOMPARE(listLines(window->ListBox1), numbers);
    QCOMPARE(itemTexts(window->ListBox2), vitamins);
    QVERIFY(fixture.boxes().isEmpty());
}

void tst_ProductPage::tabOrder()
{
    FormsFixture fixture;
    fixture.writeStore(storeOf(ThreeVitamins));
    MainWindow window;
    openProductPage(window);

    window->Tab->tabBar()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(window->Box2->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == window->Box2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window->ListBox2);
}

void tst_ProductPage::doubleClickOpensVitaminWithoutTabChange()
{
    FormsFixture fixture;
    fixture.writeStore(storeOf(ThreeVitamins));
    MainWindow window;
    openProductPage(window);
    typeInto(window->Box2, u"печень"_s);
    QCOMPARE(window->ListBox2->count(), 3);

    const QSignalSpy tabChanges(window->Tab, &QTabWidget::currentChanged);
    doubleClickRow(window->ListBox2, 1);
    checkSecondVitaminOpened(window);
    QCOMPARE(tabChanges.count(), 0);
    QCOMPARE(textLines(window->Memo4), (QStringList { u"печень"_s, u"молоко"_s }));
    QCOMPARE(window->Memo6->toPlainText(), u"факторы Витамин B1"_s);
    QVERIFY(fixture.boxes().isEmpty());
}

void tst_ProductPage::numberWithoutVitaminOpensNothing()
{
    // Record 2 has a food list but no name line: the index numbers it 2,
    // while Box1 has one entry only.
    FormsFixture fixture;
    QStringList lines = recordLines({ vitamin(u"Витамин A"_s, u"молоко"_s), vitamin(u"Витамин B"_s, u"молоко"_s) });
    lines.remove(lines.indexOf(u"a2"_s), 2);
    fixture.writeStore(storeLines(lines));
    MainWindow window;
    window.start();
    QVERIFY(pickWithMouse(window->Box1, 0));
    const QString effect = window->Memo2->toPlainText();
    QTabBar *bar = window->Tab->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());

    typeInto(window->Box2, u"молоко"_s);
    QCOMPARE(itemTexts(window->ListBox2), (QStringList { u"Витамин A"_s, QString() }));
    doubleClickRow(window->ListBox2, 1);
    QVERIFY(window->Panel1->isVisible());
    QCOMPARE(window->Box1->currentIndex(), -1);
    QCOMPARE(window->Memo2->toPlainText(), effect);
    QCOMPARE(window->Memo4->toPlainText(), u"молоко"_s);
    QVERIFY(fixture.boxes().isEmpty());
}

void tst_ProductPage::doubleClickOutsideEntriesDoesNothing()
{
    FormsFixture fixture;
    fixture.writeStore(storeOf(ThreeVitamins));
    MainWindow window;
    openProductPage(window);

    // An empty list.
    QTest::mouseDClick(window->ListBox2->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    QVERIFY(window->Panel8->isVisible());

    // Below the entries, with one of them selected.
    typeInto(window->Box2, u"морковь"_s);
    QCOMPARE(window->ListBox2->count(), 1);
    window->ListBox2->setCurrentRow(0);
    QTest::mouseDClick(window->ListBox2->viewport(), Qt::LeftButton, {}, QPoint(20, 300));
    QVERIFY(window->Panel8->isVisible());
    QCOMPARE(window->Box1->currentIndex(), -1);
    QVERIFY(fixture.boxes().isEmpty());
}

void tst_ProductPage::keyOpensVitamin_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("Return") << Qt::Key_Return << Qt::KeyboardModifiers();
    QTest::newRow("keypad Enter") << Qt::Key_Enter << Qt::KeyboardModifiers(Qt::KeypadModifier);
    QTest::newRow("Space") << Qt::Key_Space << Qt::KeyboardModifiers();
}

// The keyboard user's way: Tab into the list, an arrow key to the vitamin,
// then the key opens it as a double click does, and the focus goes to Box1.
void tst_ProductPage::keyOpensVitamin()
{
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    FormsFixture fixture;
    fixture.writeStore(storeOf(ThreeVitamins));
    MainWindow window;
    openProductPage(window);
    typeInto(window->Box2, u"печень"_s);
    QCOMPARE(window->ListBox2->count(), 3);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window->ListBox2);
    // The list's cursor stands on its first vitamin when it takes the focus.
    QTest::keyClick(window->ListBox2, Qt::Key_Down);
    QCOMPARE(window->ListBox2->currentRow(), 1);
    QTest::keyClick(window->ListBox2, key, modifiers);
    checkSecondVitaminOpened(window);
    QVERIFY(fixture.boxes().isEmpty());
}

void tst_ProductPage::keyOnEmptyListDoesNothing()
{
    FormsFixture fixture;
    fixture.writeStore(storeOf(ThreeVitamins));
    MainWindow window;
    openProductPage(window);
    window->ListBox2->setFocus();
    for (const Qt::Key key : { Qt::Key_Return, Qt::Key_Space })
        QTest::keyClick(window->ListBox2, key);
    QVERIFY(window->Panel8->isVisible());
    QCOMPARE(window->Box1->currentIndex(), -1);
    QVERIFY(fixture.boxes().isEmpty());
}

void tst_ProductPage::bundledHandbook()
{
    const QString bundled = qEnvironmentVariable("ZEL_SOURCE_DIR") + u"/data/vit1"_s;
    QVERIFY2(QFile::exists(bundled), qPrintable(bundled));
    FormsFixture fixture;
    QVERIFY(QFile::copy(bundled, u"vit1"_s));
    MainWindow window;
    openProductPage(window);
    QVERIFY(window->Box1->Count() > 0);
    QVERIFY(window->Box2->Count() > 0);

    // Every food leads to the vitamins whose food lists name it.
    window->Box2->setFocus();
    QTest::keyClick(window->Box2, Qt::Key_Down);
    const QString food = window->Box2->currentText();
    QCOMPARE(food, window->Box2->Get(0));
    QVERIFY(window->ListBox2->count() > 0);
    const QString name = window->ListBox2->text(0);
    doubleClickRow(window->ListBox2, 0);
    QCOMPARE(window->Box1->currentText(), name);
    QVERIFY(textLines(window->Memo4).contains(food));
    QVERIFY(!window->Memo2->toPlainText().isEmpty());
    QVERIFY(fixture.boxes().isEmpty());
}

QTEST_MAIN(tst_ProductPage)
#include "tst_productpage.moc"
