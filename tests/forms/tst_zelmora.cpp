// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormsFixture.h"
#include "MainWindowDriver.h"
#include "StoreView.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Zelmora.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextLayout>

using namespace Qt::StringLiterals;

namespace {

// Three vitamins. Record 2 has no symptoms line and a later second effect
// line; record 3 a later second factors line.
QByteArray vitaminPageStore()
{
    QStringList lines = recordLines({ vitamin(u"Витамин A"_s, u"морковь;;печень;"_s),
        vitamin(u"Витамин B1"_s, u"капуста;лук"_s), vitamin(u"Аскорбиновая кислота"_s, u"шиповник;киви"_s) });
    const qsizetype symptoms2 = lines.indexOf(u"j2"_s);
    lines.remove(symptoms2, 2);
    lines << u"s2"_s << u"действие B1, уточнено"_s << u"k3"_s << u"факторы C, уточнено"_s;
    return storeLines(lines);
}

// What the five text boxes of the vitamin page show, top to bottom.
QStringList shown(const TForm1 *window)
{
    return { window->Memo2->toPlainText(), window->Memo3->toPlainText(), window->Memo4->toPlainText(),
        window->Memo5->toPlainText(), window->Memo6->toPlainText() };
}

const QStringList Record1 = { u"действие Витамин A"_s, u"норма Витамин A"_s, u"морковь\n\nпечень\n"_s,
    u"симптомы Витамин A"_s, u"факторы Витамин A"_s };
const QStringList Record3 = { u"действие Аскорбиновая кислота"_s, u"норма Аскорбиновая кислота"_s, u"шиповник\nкиви"_s,
    u"симптомы Аскорбиновая кислота"_s, u"факторы C, уточнено"_s };

// The control that has the focus, named as the window names it.
QString focusedControl()
{
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(u"qt_"_s))
            return w->objectName();
    }
    return {};
}

} // namespace

class tst_Zelmora : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startFillsVitaminListInFileOrder();
    void frame();
    void layout_data();
    void layout();
    void tabOrderWalksPageBottomUp();
    void choosing_data();
    void choosing();
    void missingTagAndBackspaceKeepTexts();
    void noStoreShowsOneErrorThenEmptyWindow();
    void inputWaitsWhileLoading();
    void loadingAgainShowsTheChangedStore();
    void laterStepsReadAStoreChangedAfterTheFirst();
    void sameNamedRecordsEachKeepTheirEntry();
    void valueLinesAreNeverTakenForTags();
    void emptyNameKeepsItsEntry();
    void longValuesAreReadAsTheirFirst4096Bytes();
    void userSwitchesPages();
    void exitEndsWhileOtherWindowsAreOpen();
    void menuMnemonics_data();
    void menuMnemonics();
    void ctrlQEndsFromEveryWindow();
    void headingPanelsPaintTheButtonFace();
    void bundledNormsFitTheirBox();
    void bundledWarningsShowWithoutScrolling();
    void storeViewReadsTheLoadedRecords();
};

void tst_Zelmora::startFillsVitaminListInFileOrder()
{
    FormsFixture fixture;
    fixture.writeStore(vitaminPageStore());
    MainWindow window;
    window.start();

    QCOMPARE(entries(window->Box1), (QStringList { u"Витамин A"_s, u"Витамин B1"_s, u"Аскорбиновая кислота"_s }));
    QCOMPARE(window->Box1->currentIndex(), -1);
    QCOMPARE(window->Box1->currentText(), u"Витамины"_s);
    QCOMPARE(window->Box2->currentText(), u"Продукты"_s);
    QCOMPARE(shown(window.operator->()), QStringList(5));
    QVERIFY(window->Panel1->isVisible());
    QVERIFY(!window->Panel8->isVisible());
    QCOMPARE(window->Tab->currentIndex(), 0);
    QCOMPARE(window->Tab->tabText(0), u"Витамины"_s);
    QCOMPARE(window->Tab->tabText(1), u"Продукты"_s);
    QVERIFY(fixture.boxes().isEmpty());
}

void tst_Zelmora::frame()
{
    FormsFixture fixture;
    fixture.writeStore(vitaminPageStore());
    MainWindow window;
    window.start();

    QCOMPARE(window->windowTitle(), u"Zelmora"_s);
    QCOMPARE(window->frameGeometry().topLeft(), QPoint(312, 115));
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QCOMPARE(window->width(), 313);
    // The tab control fills the client area right below the menu bar.
    QCOMPARE(window->Tab->geometry(), QRect(0, window->MainMenu1->height(), 313, 481));
    QCOMPARE(window->height(), window->MainMenu1->height() + 481);
    QVERIFY(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    QVERIFY(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(window->windowFlags() & Qt::WindowSystemMenuHint);
    // The font is there and reaches the controls.
    const QFontInfo font(window->Memo4->font());
    QCOMPARE(font.family(), u"Liberation Sans"_s);
    QCOMPARE(window->Memo4->font().pointSize(), 8);
    QCOMPARE(window->N1->font().pointSize(), 8);

    QStringList menu;
    for (QAction *item : window->MainMenu1->actions()) {
        menu << item->objectName() + u' ' + item->text();
        for (QAction *sub : item->menu()->actions())
            menu << u"  "_s + sub->objectName() + u' ' + sub->text();
    }
    QCOMPARE(menu,
        (QStringList { u"N1 &Файл"_s, u"  N6 &Доб. Данных В БД"_s, u"  EditRecordItem &Изменить запись…"_s,
            u"  DeleteRecordItem &Удалить запись…"_s, u"  ReloadItem &Обновить"_s,
            u"  UndoItem От&менить последнее изменение"_s, u"  searchAction &Поиск…"_s,
            u"  rationAction &Рацион на день…"_s, u"  N2 &Выход"_s, u"N3 &Справка"_s,
            u"  sourcesAction &Источники сведений"_s, u"  N5 &О программе"_s }));
}

void tst_Zelmora::layout_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    QTest::newRow("Panel1") << u"Panel1"_s << QRect(8, 32, 297, 441) << QString();
    QTest::newRow("Panel8") << u"Panel8"_s << QRect(8, 32, 297, 441) << QString();
    QTest::newRow("Box1") << u"Box1"_s << QRect(0, 2, 297, 21) << QString();
    QTest::newRow("Memo2") << u"Memo2"_s << QRect(0, 48, 297, 57) << QString();
    QTest::newRow("Panel2") << u"Panel2"_s << QRect(0, 104, 297, 25) << QString();
    QTest::newRow("Memo3") << u"Memo3"_s << QRect(0, 128, 297, 25) << QString();
    QTest::newRow("Panel3") << u"Panel3"_s << QRect(0, 152, 297, 25) << QString();
    QTest::newRow("Memo4") << u"Memo4"_s << QRect(0, 176, 297, 89) << QString();
    QTest::newRow("Panel4") << u"Panel4"_s << QRect(0, 264, 297, 25) << QString();
    QTest::newRow("Memo5") << u"Memo5"_s << QRect(0, 288, 297, 73) << QString();
    QTest::newRow("Panel5") << u"Panel5"_s << QRect(0, 360, 297, 25) << QString();
    QTest::newRow("Memo6") << u"Memo6"_s << QRect(0, 384, 297, 57) << QString();
    QTest::newRow("Box2") << u"Box2"_s << QRect(0, 0, 297, 21) << QString();
    QTest::newRow("Panel6") << u"Panel6"_s << QRect(0, 20, 297, 29) << QString();
    QTest::newRow("ListBox2") << u"ListBox2"_s << QRect(0, 49, 297, 392) << QString();
    // Labels: only their place is fixed, their size follows the text.
    QTest::newRow("Label1") << u"Label1"_s << QRect(64, 4, 0, 0) << u"минимальная суточная норма "_s;
    QTest::newRow("Label3") << u"Label3"_s << QRect(72, 4, 0, 0) << u"лучшие пищевые источники"_s;
    QTest::newRow("Label2") << u"Label2"_s << QRect(88, 4, 0, 0) << u"Симптомы дефицита:"_s;
    QTest::newRow("Label4") << u"Label4"_s << QRect(24, 4, 0, 0) << u"Факторы, снижающие уровень  содержания"_s;
    QTest::newRow("Label6") << u"Label6"_s << QRect(81, 7, 0, 0) << u"Содержатся в витаминах:"_s;
}

void tst_Zelmora::layout()
{
    QFETCH(QString, control);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    FormsFixture fixture;
    fixture.writeStore(vitaminPageStore());
    MainWindow window;
    window.start();

    auto *widget = window->findChild<QWidget *>(control);
    QVERIFY(widget);
    QVERIFY(!widget->accessibleName().isEmpty());
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        QCOMPARE(label->text(), text);
        QCOMPARE(label->pos(), geometry.topLeft());
        // The whole text fits inside its heading panel.
        QVERIFY(label->parentWidget()->rect().contains(label->geometry()));
        QVERIFY(label->width() >= label->sizeHint().width());
    } else {
        QCOMPARE(widget->geometry(), geometry);
    }
}

void tst_Zelmora::tabOrderWalksPageBottomUp()
{
    FormsFixture fixture;
    fixture.writeStore(vitaminPageStore());
    MainWindow window;
    QVERIFY(window.startActive());

    QCOMPARE(focusedControl(), u"Tab"_s);
    QStringList walk;
    for (int i = 0; i < 7; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walk << focusedControl();
    }
    QCOMPARE(walk, (QStringList { u"Memo6"_s, u"Memo5"_s, u"Memo4"_s, u"Memo3"_s, u"Memo2"_s, u"Box1"_s, u"Tab"_s }));
}

void tst_Zelmora::choosing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("editText");
    QTest::addColumn<QStringList>("fields");

    QTest::newRow("mouse, first") << u"mouse"_s << u"0"_s << 0 << u"Витамин A"_s << Record1;
    QTest::newRow("mouse, last") << u"mouse"_s << u"2"_s << 2 << u"Аскорбиновая кислота"_s << Record3;
    QTest::newRow("arrow keys") << u"keys"_s << u"3"_s << 2 << u"Аскорбиновая кислота"_s << Record3;
    QTest::newRow("typed, lower case") << u"typed"_s << u"витамин a"_s << 0 << u"витамин a"_s << Record1;
    QTest::newRow("typed, upper case") << u"typed"_s << u"АСК"_s << 2 << u"АСКорбиновая кислота"_s << Record3;
    QTest::newRow("typed, mixed case") << u"typed"_s << u"аСкОр"_s << 2 << u"аСкОрбиновая кислота"_s << Record3;
}

void tst_Zelmora::choosing()
{
    QFETCH(QString, how);
    QFETCH(QString, input);
    QFETCH(int, entry);
    QFETCH(QString, editText);
    QFETCH(QStringList, fields);
    FormsFixture fixture;
    fixture.writeStore(vitaminPageStore());
    MainWindow window;
    window.start();

    if (how == u"mouse"_s) {
        QVERIFY(pickWithMouse(window->Box1, input.toInt()));
    } else if (how == u"keys"_s) {
        window->Box1->setFocus();
        for (int i = 0; i < input.toInt(); ++i)
            QTest::keyClick(window->Box1, Qt::Key_Down);
    } else {
        typeInto(window->Box1, input);
    }
    QCOMPARE(window->Box1->currentIndex(), entry);
    QCOMPARE(window->Box1->currentText(), editText);
    QCOMPARE(shown(window.operator->()), fields);
    QVERIFY(fixture.boxes().isEmpty());
}

void tst_Zelmora::missingTagAndBackspaceKeepTexts()
{
    FormsFixture fixture;
    fixture.writeStore(vitaminPageStore());
    MainWindow window;
    window.start();
    window->Box1->setFocus();

    QTest::keyClick(window->Box1, Qt::Key_Down);
    QCOMPARE(shown(window.operator->()), Record1);
    QTest::keyClick(window->Box1, Qt::Key_Down);
    // Record 2 has no symptoms: the box keeps record 1's. Its second effect
    // line is the one shown.
    const QStringList record2 = { u"действие B1, уточнено"_s, u"норма Витамин B1"_s, u"капуста\nлук"_s,
        u"симптомы Витамин A"_s, u"факторы Витамин B1"_s };
    QCOMPARE(shown(window.operator->()), record2);

    QTest::keyClick(window->Box1, Qt::Key_Backspace);
    QCOMPARE(window->Box1->currentIndex(), -1);
    QCOMPARE(shown(window.operator->()), record2);
}

void tst_Zelmora::noStoreShowsOneErrorThenEmptyWindow()
{
    FormsFixture fixture;
    MainWindow window;
    bool exposedAtBox = true;
    int count = 0;
    forms::setBoxHook([&](const forms::ShownBox &box) {
        ++count;
        exposedAtBox = window->windowHandle() && window->windowHandle()->isExposed();
        QCOMPARE(box.caption, u"Zelmoraa"_s);
        QCOMPARE(box.text, u"Cannot open file vit1."_s);
        QCOMPARE(box.icon, QMessageBox::Critical);
    });
    window.start();

    QCOMPARE(count, 1);
    QVERIFY(!exposedAtBox);
    QVERIFY(window->isVisible());
    QCOMPARE(window->Box1->Count(), 0);
    QCOMPARE(window->Box2->Count(), 0);
    QVERIFY(window->productIndex().isEmpty());
    QCOMPARE(window->Box1->currentText(), u"Витамины"_s);

    // The program goes on: a key in the empty list shows nothing and fails
    // nothing.
    typeInto(window->Box1, u"в"_s);
    QCOMPARE(count, 1);
    QCOMPARE(shown(window.operator->()), QStringList(5));
}

// The store loads in the background; until the lists are filled the pages'
// controls take no input, so nothing typed meanwhile is applied to half-filled
// lists. The end of the load is handled only once events are processed, so
// the window is still loading right after show().
void tst_Zelmora::inputWaitsWhileLoading()
{
    FormsFixture fixture;
    fixture.writeStore(vitaminPageStore());
    MainWindow window;
    QSignalSpy loaded(window.operator->(), &TForm1::storeLoaded);
    window->show();
    QVERIFY(window->isLoading());
    const auto *bar = window->findChild<QProgressBar *>(u"LoadingBar"_s);
    QVERIFY(bar);
    QVERIFY(bar->isVisible());
    QCOMPARE(window->cursor().shape(), Qt::BusyCursor);
    QVERIFY(!window->Box1->isEnabled());
    QVERIFY(!window->Memo2->isEnabled());
    typeKeys(window->Box1, u"вит"_s);
    QTest::keyClick(window->Memo2, Qt::Key_A);

    QTRY_VERIFY(!window->isLoading());
    QCOMPARE(loaded.count(), 1);
    QVERIFY(!bar->isVisible());
    QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(window->Box1->currentText(), u"Витамины"_s);
    QCOMPARE(window->Box1->currentIndex(), -1);
    QCOMPARE(shown(window.operator->()), QStringList(5));
    QVERIFY(fixture.boxes().isEmpty());

    typeInto(window->Box1, u"вит"_s);
    QCOMPARE(window->Box1->currentIndex(), 0);
    QCOMPARE(shown(window.operator->()), Record1);
}

// Loading a loaded window again empties its lists and fills them from the
// store as it is now.
void tst_Zelmora::loadingAgainShowsTheChangedStore()
{
    FormsFixture fixture;
    fixture.writeStore(vitaminPageStore());
    MainWindow window;
    window.start();
    typeInto(window->Box2, u"к"_s);
    QCOMPARE(itemTexts(window->ListBox2), QStringList { u"Витамин B1"_s });

    fixture.writeStore(storeOf({ vitamin(u"Витамин E"_s, u"орехи;капуста"_s), vitamin(u"Витамин K"_s, u"капуста"_s) }));
    QSignalSpy loaded(window.operator->(), &TForm1::storeLoaded);
    window->loadStore();
    QVERIFY(window->isLoading());
    QCOMPARE(window->Box1->Count(), 0);
    QCOMPARE(window->ListBox2->count(), 0);
    QTRY_COMPARE(loaded.count(), 1);

    QCOMPARE(entries(window->Box1), (QStringList { u"Витамин E"_s, u"Витамин K"_s }));
    QCOMPARE(entries(window->Box2), (QStringList { u"капуста"_s, u"орехи"_s }));
    typeInto(window->Box2, u"к"_s);
    QCOMPARE(itemTexts(window->ListBox2), (QStringList { u"Витамин E"_s, u"Витамин K"_s }));
    typeInto(window->Box1, u"витамин k"_s);
    QCOMPARE(shown(window.operator->())[2], u"капуста"_s);
}

// Each load step reads vit1 again unless FileM1 holds it as it is: a store
// changed after step 1 reaches step 3's product index.
void tst_Zelmora::laterStepsReadAStoreChangedAfterTheFirst()
{
    FormsFixture fixture;
    fixture.writeStore(vitaminPageStore());
    MainWindow window;
    window.start();
    const QByteArray changed = storeOf({ vitamin(u"Витамин E"_s, u"орехи;капуста"_s) });
    fixture.writeStore(changed);
    window->Button3Click(nullptr);
    QCOMPARE(listLines(store::productIndexLines(window->FileM1)),
        (QStringList { u"1"_s, u"орехи"_s, u"1"_s, u"капуста"_s }));
}

void tst_Zelmora::sameNamedRecordsEachKeepTheirEntry()
{
    FormsFixture fixture;
    Fields second = vitamin(u"Витамин D"_s, u"яйца"_s);
    second[1] = u"действие второго D"_s;
    fixture.writeStore(storeOf({ vitamin(u"Витамин D"_s, u"рыба"_s), second, vitamin(u"Витамин E"_s, u"орехи"_s),
        vitamin(QString(), u"хлеб"_s) }));
    MainWindow window;
    window.start();

    // The last record's empty name is the one entry left out.
    QCOMPARE(entries(window->Box1), (QStringList { u"Витамин D"_s, u"Витамин D"_s, u"Витамин E"_s }));
    QVERIFY(pickWithMouse(window->Box1, 1));
    QCOMPARE(window->Memo2->toPlainText(), u"действие второго D"_s);
    QCOMPARE(window->Memo4->toPlainText(), u"яйца"_s);
    QVERIFY(pickWithMouse(window->Box1, 2));
    QCOMPARE(window->Memo2->toPlainText(), u"действие Витамин E"_s);
    QCOMPARE(window->Memo4->toPlainText(), u"орехи"_s);
}

void tst_Zelmora::valueLinesAreNeverTakenForTags()
{
    FormsFixture fixture;
    Fields acid = vitamin(u"ascorbic acid"_s, u"apple;milk"_s);
    acid[5] = u"fatigue, weakness and a slow healing of small wounds and bruises"_s;
    fixture.writeStore(storeOf({ acid, vitamin(u"Витамин K"_s, u"milk"_s) }));
    MainWindow window;
    window.start();

    QCOMPARE(entries(window->Box1), (QStringList { u"ascorbic acid"_s, u"Витамин K"_s }));
    QCOMPARE(entries(window->Box2), (QStringList { u"apple"_s, u"milk"_s }));
    QCOMPARE(listLines(store::productIndexLines(window->FileM1)),
        (QStringList { u"1"_s, u"apple"_s, u"1"_s, u"milk"_s, u"2"_s, u"milk"_s }));
    typeInto(window->Box1, u"asc"_s);
    QCOMPARE(window->Box1->currentIndex(), 0);
    QCOMPARE(shown(window.operator->()),
        (QStringList { u"действие ascorbic acid"_s, u"норма ascorbic acid"_s, u"apple\nmilk"_s, acid[5],
            u"факторы ascorbic acid"_s }));
}

// A name typed as a single space is stored as an empty line. Only the last
// record's empty name is left out, so every later vitamin keeps its place.
void tst_Zelmora::emptyNameKeepsItsEntry()
{
    FormsFixture fixture;
    fixture.writeStore(storeOf(
        { vitamin(u"Витамин A"_s, u"морковь"_s), vitamin(QString(), u"хлеб"_s), vitamin(u"Витамин C"_s, u"киви"_s) }));
    MainWindow window;
    window.start();

    QCOMPARE(entries(window->Box1), (QStringList { u"Витамин A"_s, QString(), u"Витамин C"_s }));
    QVERIFY(pickWithMouse(window->Box1, 2));
    QCOMPARE(window->Memo2->toPlainText(), u"действие Витамин C"_s);
    QCOMPARE(window->Memo4->toPlainText(), u"киви"_s);
}

// Every value is read through the first 4096 bytes of its line: the effect,
// the food list on the vitamin page, and the foods of the product list.
void tst_Zelmora::longValuesAreReadAsTheirFirst4096Bytes()
{
    FormsFixture fixture;
    const QString padding(4100, u'х');
    Fields record = vitamin(u"Витамин A"_s, u"морковь;"_s + padding + u";печень"_s);
    record[1] = QString(5000, u'э');
    fixture.writeStore(storeOf({ record }));
    MainWindow window;
    window.start();

    QVERIFY(pickWithMouse(window->Box1, 0));
    QCOMPARE(window->Memo2->toPlainText(), QString(4096, u'э'));
    QCOMPARE(textLines(window->Memo4), (QStringList { u"морковь"_s, padding.first(4096 - 8) }));
    QCOMPARE(entries(window->Box2), (QStringList { u"морковь"_s, padding.first(4096 - 8) }));
}

void tst_Zelmora::userSwitchesPages()
{
    FormsFixture fixture;
    fixture.writeStore(vitaminPageStore());
    MainWindow window;
    window.start();
    QVERIFY(pickWithMouse(window->Box1, 0));

    QTabBar *bar = window->Tab->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    QVERIFY(window->Panel8->isVisible());
    QVERIFY(!window->Panel1->isVisible());

    bar->setFocus();
    QTest::keyClick(bar, Qt::Key_Left);
    QCOMPARE(window->Tab->currentIndex(), 0);
    QVERIFY(window->Panel1->isVisible());
    QVERIFY(!window->Panel8->isVisible());
    QCOMPARE(shown(window.operator->()), Record1);
}

void tst_Zelmora::exitEndsWhileOtherWindowsAreOpen()
{
    FormsFixture fixture;
    fixture.writeStore(vitaminPageStore());
    MainWindow window;
    TForm2 addWindow(window->storeWriter());
    TForm3 aboutWindow;
    Form2 = &addWindow;
    Form3 = &aboutWindow;
    window.start();

    window->N6->trigger();
    QVERIFY(addWindow.isVisible());
    QVERIFY(window->isVisible());
    addWindow.close();
    QVERIFY(!addWindow.isVisible());
    QVERIFY(window->isVisible());

    window->N6->trigger();
    window->N5->trigger();
    QVERIFY(aboutWindow.isVisible());
    window->N2->trigger();
    QVERIFY(!window->isVisible());
    QVERIFY(!addWindow.isVisible());
    QVERIFY(!aboutWindow.isVisible());
    Form2 = nullptr;
    Form3 = nullptr;
    QVERIFY(fixture.boxes().isEmpty());
}

namespace {

// Presses a letter key with its Cyrillic text, as a Russian layout sends it.
void pressLetter(QWidget *target, QChar letter, Qt::KeyboardModifiers modifiers = {})
{
    QTest::sendKeyEvent(QTest::Click, target, Qt::Key(letter.toUpper().unicode()), QString(letter), modifiers);
}

} // namespace

void tst_Zelmora::menuMnemonics_data()
{
    QTest::addColumn<QChar>("menuLetter");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QChar>("itemLetter");
    QTest::addColumn<QString>("item");
    QTest::newRow("Файл, Доб. Данных В БД") << QChar(u'ф') << u"N1"_s << QChar(u'д') << u"N6"_s;
    QTest::newRow("Файл, Выход") << QChar(u'ф') << u"N1"_s << QChar(u'в') << u"N2"_s;
    QTest::newRow("Справка, О программе") << QChar(u'с') << u"N3"_s << QChar(u'о') << u"N5"_s;
    QTest::newRow("Справка, Источники сведений") << QChar(u'с') << u"N3"_s << QChar(u'и') << u"sourcesAction"_s;
}

// Alt and the menu's letter open the menu; the item's letter runs the item.
void tst_Zelmora::menuMnemonics()
{
    QFETCH(QChar, menuLetter);
    QFETCH(QString, menu);
    QFETCH(QChar, itemLetter);
    QFETCH(QString, item);
    FormsFixture fixture;
    fixture.writeStore(vitaminPageStore());
    MainWindow window;
    QVERIFY(window.startActive());
    auto *popup = window->findChild<QMenu *>(menu);
    auto *action = window->findChild<QAction *>(item);
    QVERIFY(popup && action);
    const QSignalSpy triggered(action, &QAction::triggered);

    pressLetter(window.operator->(), menuLetter, Qt::AltModifier);
    QTRY_VERIFY(popup->isVisible());
    pressLetter(popup, itemLetter);
    QTRY_COMPARE(triggered.count(), 1);
    QTRY_VERIFY(!popup->isVisible());
}

void tst_Zelmora::ctrlQEndsFromEveryWindow()
{
    FormsFixture fixture;
    fixture.writeStore(vitaminPageStore());
    for (const bool fromAddWindow : { false, true }) {
        MainWindow window;
        TForm2 addWindow(window->storeWriter());
        Form2 = &addWindow;
        QVERIFY(window.startActive());
        if (fromAddWindow) {
            window->N6->trigger();
            QVERIFY(QTest::qWaitForWindowActive(&addWindow));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!window->isVisible());
        QVERIFY(!addWindow.isVisible());
        Form2 = nullptr;
    }
}

// The raised bevel shows only on the button face: the panels paint it, not
// the lighter pane of the tab control they stand on.
void tst_Zelmora::headingPanelsPaintTheButtonFace()
{
    FormsFixture fixture;
    fixture.writeStore(vitaminPageStore());
    MainWindow window;
    window.start();
    const QColor face = window->palette().color(QPalette::Button);
    QVERIFY(window->Tab->palette().color(QPalette::Base) != face);
    // The whole window, as it shows on the screen, for each page.
    for (const int page : { 0, 1 }) {
        QTabBar *bar = window->Tab->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(page).center());
        const QImage image = window->grab().toImage();
        const auto pixel = [&](QWidget *panel, int x) {
            return QColor(image.pixel(panel->mapTo(window.operator->(), QPoint(x, panel->height() / 2))));
        };
        for (QFrame *panel : { window->Panel2, window->Panel3, window->Panel4, window->Panel5, window->Panel6 }) {
            if (!panel->isVisible())
                continue;
            // The raised bevel's light edge, then the face left of the heading.
            QCOMPARE(pixel(panel, 0), window->palette().color(QPalette::Light));
            QCOMPARE(pixel(panel, 4), face);
        }
    }
}

// The daily norm box is one line high and has no scroll bar, so every norm of
// the bundled handbook must lay out as one whole line in it.
void tst_Zelmora::bundledNormsFitTheirBox()
{
    FormsFixture fixture;
    QVERIFY(QFile::copy(qEnvironmentVariable("ZEL_SOURCE_DIR") + u"/data/vit1"_s, u"vit1"_s));
    MainWindow window;
    window.start();
    QPlainTextEdit *norm = window->Memo3;
    const qreal margin = norm->document()->documentMargin();
    const qreal usableWidth = norm->viewport()->width() - 2 * margin;
    QVERIFY(window->Box1->Count() > 0);
    for (qsizetype number = 1; number <= window->Box1->Count(); ++number) {
        window->openVitamin(qint32(number));
        const QString text = norm->toPlainText();
        const QString where = window->Box1->currentText() + u": "_s + text;
        QVERIFY2(!text.isEmpty(), qPrintable(where));
        const QTextBlock block = norm->document()->firstBlock();
        const QRectF bounds = norm->document()->documentLayout()->blockBoundingRect(block);
        QVERIFY2(
            norm->document()->blockCount() == 1 && block.layout()->lineCount() == 1, qPrintable(where + u" wraps"_s));
        QVERIFY2(QFontMetricsF(norm->font()).horizontalAdvance(text) <= usableWidth,
            qPrintable(where + u" is wider than the box"_s));
        QVERIFY2(margin + bounds.height() <= norm->viewport()->height(), qPrintable(where + u" is cut off"_s));
    }
    QVERIFY(fixture.boxes().isEmpty());
}

// data/vit1.txt marks with {!} where each record's first warning begins; the
// effect box shows that line without scrolling, in its own font and width.
void tst_Zelmora::bundledWarningsShowWithoutScrolling()
{
    const QString sourceDir = qEnvironmentVariable("ZEL_SOURCE_DIR");
    QFile source(sourceDir + u"/data/vit1.txt"_s);
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(source.readAll()).split(u'\n');
    FormsFixture fixture;
    QVERIFY(QFile::copy(sourceDir + u"/data/vit1"_s, u"vit1"_s));
    MainWindow window;
    window.start();
    QPlainTextEdit *effect = window->Memo2;
    const qreal margin = effect->document()->documentMargin();
    QVERIFY(window->Box1->Count() > 0);
    for (qsizetype number = 1; number <= window->Box1->Count(); ++number) {
        const qsizetype warning = lines.value((number - 1) * 14 + 3).indexOf(u"{!}"_s);
        QVERIFY2(warning >= 0, qPrintable(u"record %1 marks no warning"_s.arg(number)));
        window->openVitamin(qint32(number));
        QCOMPARE(effect->verticalScrollBar()->value(), 0);
        const QTextBlock block = effect->document()->findBlock(int(warning));
        const QTextLine line = block.layout()->lineForTextPosition(int(warning - block.position()));
        QVERIFY(line.isValid());
        const qreal top = effect->document()->documentLayout()->blockBoundingRect(block).top() + line.y();
        QVERIFY2(margin + top + line.height() <= effect->viewport()->height(),
            qPrintable(
                u"%1: the first warning begins on line %2, below what the box shows"_s.arg(window->Box1->currentText())
                    .arg(line.lineNumber() + 1)));
    }
    QVERIFY(fixture.boxes().isEmpty());
}

// What the other windows read through the main window's view is what the
// main window loaded: every field of every record, the names as Box1 has
// them; while the store loads again nothing can be read, and once it is
// loaded the view says so and has a new revision. Its open request shows the
// vitamin on the vitamin page.
void tst_Zelmora::storeViewReadsTheLoadedRecords()
{
    const QList<Fields> records
        = { vitamin(u"Витамин A"_s, u"морковь;печень"_s), vitamin(u"Витамин C"_s, u"шиповник"_s) };
    FormsFixture fixture;
    fixture.writeStore(storeOf(records));
    MainWindow window;
    window.start();
    StoreView *view = window->storeView();
    QVERIFY(view->isReady());
    QCOMPARE(view->count(), 2);
    for (qint32 number = 1; number <= 2; ++number) {
        QCOMPARE(view->name(number), records[number - 1][0]);
        for (int field = 0; field < 7; ++field)
            QCOMPARE(store::cp1251::decode(view->fieldBytes(number, field)), records[number - 1][field]);
    }
    QCOMPARE(view->fieldBytes(3, 1), QByteArray());
    QCOMPARE(view->snapshot()->Count(), 28);

    const quint64 before = view->revision();
    QSignalSpy changed(view, &StoreView::changed);
    fixture.writeStore(storeOf(records + QList<Fields> { vitamin(u"Витамин K"_s, u"шпинат"_s) }));
    window->ReloadItem->trigger();
    QVERIFY(!view->isReady());
    QCOMPARE(view->count(), 0);
    QVERIFY(!view->snapshot());
    QVERIFY(window.waitLoaded());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(view->count(), 3);
    QVERIFY(view->revision() != before);
    QCOMPARE(view->name(3), u"Витамин K"_s);

    window->Tab->setCurrentIndex(1);
    view->requestOpen(2);
    QCOMPARE(window->Tab->currentIndex(), 0);
    QCOMPARE(window->Box1->currentText(), u"Витамин C"_s);
    QCOMPARE(window->Memo2->toPlainText(), u"действие Витамин C"_s);
}

QTEST_MAIN(tst_Zelmora)
#include "tst_zelmora.moc"
