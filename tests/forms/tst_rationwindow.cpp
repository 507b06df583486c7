// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormsFixture.h"
#include "MainWindowDriver.h"
#include "Ration.h"
#include "RationWindow.h"
#include "Zelmora.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

// Milk by the glass, beef liver and sesame by the gram.
const QByteArray Foods = "name\tunit\tportion\tportion_name\tdensity\tA:мкг\tCa:мг\tFe:мг\t"
                         "omitted\tsource\tportion_source\tnote\n"
                         "молоко\tмл\t250\tстакан 250 мл\t1.03\t46\t113\t0.03\t\tSR28 01211\tSR28\t\n"
                         "печень говяжья\tг\t100\tпорция 100 г\t\t9442\t6\t4.9\t\tSR28 13325\tSR28\t\n"
                         "кунжут\tг\t9\t1 ст. л. 9 г\t\t0\t975\t14.6\t\tSR28 12023\tSR28\t\n"_ba;

// One row per nutrient and group. The codes tie in with the column heads of Foods, and the row
// order sets the order of the nutrients and groups in the window: men first, then women. Vitamin A
// and iron have different norms for the two groups, calcium the same.
const QByteArray Norms = "nutrient\tname\tgenitive\tgroup\tnorm\tunit\tupper\tupper_scope\tdocument\tnote\n"
                         "A\tВитамин A\tвитамина A\tмужчины\t900\tмкг\t3000\tdiet\tтабл. 11\t\n"
                         "A\tВитамин A\tвитамина A\tженщины\t800\tмкг\t3000\tdiet\tтабл. 16\t\n"
                         "Ca\tКальций\tкальция\tмужчины\t1000\tмг\t2500\tdiet\tтабл. 12\t\n"
                         "Ca\tКальций\tкальция\tженщины\t1000\tмг\t2500\tdiet\tтабл. 17\t\n"
                         "Fe\tЖелезо\tжелеза\tмужчины\t10\tмг\t45\tdiet\tтабл. 12\t\n"
                         "Fe\tЖелезо\tжелеза\tженщины\t18\tмг\t45\tdiet\tтабл. 17\t\n"_ba;

// The food names are those of the table. The first record is called Витамин A (ретинол) while the
// norms say Витамин A, so opening it from the window takes more than comparing equal names.
const QList<Fields> Records = { vitamin(u"Витамин A (ретинол)"_s, u"печень говяжья"_s),
    vitamin(u"Кальций"_s, u"молоко;кунжут"_s), vitamin(u"Железо"_s, u"печень говяжья;кунжут"_s) };

// First line of a kept ration file. The tests append one line for each food to it: the name, a tab
// and the amount.
const auto KeptHeader = "# Zelmoraa: рацион на день\n"_ba;

// The window's controls, found by their names.
struct Controls {
    // These pointers are borrowed: the window owns the controls, and a later Session::open()
    // deletes that window, after which the old Controls must not be used.
    RationWindow *window = nullptr;
    forms::ComboBox *product = nullptr;
    QDoubleSpinBox *amount = nullptr;
    QLabel *portion = nullptr;
    QTreeWidget *composition = nullptr;
    QTableWidget *day = nullptr;
    QComboBox *group = nullptr;
    QTreeWidget *totals = nullptr;
    QLabel *warnings = nullptr;
    QPlainTextEdit *advice = nullptr;
    QLabel *note = nullptr;

    // Without a window every pointer stays null, and findChild also gives null where name or type
    // does not match. The tests therefore check a pointer right after opening, before they use the
    // rest.
    explicit Controls(RationWindow *w = nullptr)
        : window(w)
    {
        if (!w)
            return;
        product = w->findChild<forms::ComboBox *>(u"product"_s);
        amount = w->findChild<QDoubleSpinBox *>(u"amount"_s);
        portion = w->findChild<QLabel *>(u"portion"_s);
        composition = w->findChild<QTreeWidget *>(u"composition"_s);
        day = w->findChild<QTableWidget *>(u"day"_s);
        group = w->findChild<QComboBox *>(u"group"_s);
        totals = w->findChild<QTreeWidget *>(u"totals"_s);
        warnings = w->findChild<QLabel *>(u"warnings"_s);
        advice = w->findChild<QPlainTextEdit *>(u"advice"_s);
        note = w->findChild<QLabel *>(u"note"_s);
    }
};

// The cells of a tree's rows, one text per row: "Кальций | 291 мг | 29 %".
QStringList rowTexts(const QTreeWidget *tree, int columns = 3)
{
    QStringList rows;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QStringList cells;
        for (int c = 0; c < columns; ++c)
            cells.append(tree->topLevelItem(i)->text(c));
        rows.append(cells.join(u" | "_s));
    }
    return rows;
}

// The amount is read as a number through the edit role, so the result has neither unit nor number
// formatting: "молоко | 500".
QStringList dayRows(const QTableWidget *day)
{
    QStringList rows;
    for (int r = 0; r < day->rowCount(); ++r)
        rows.append(
            day->item(r, 0)->text() + u" | "_s + QString::number(day->item(r, 1)->data(Qt::EditRole).toDouble()));
    return rows;
}

// The main window on Records, and a ration window on the small tables in the
// test's folder, its day kept there too.
struct Session {
    // Members are destroyed in reverse order, and that order is needed: the ration window works on
    // a view of the main window's store, and both work on files in the fixture's folder.
    FormsFixture fixture;
    MainWindow main;
    RationWindow::Files files;
    std::unique_ptr<RationWindow> window;

    // With nullopt no ration file exists at all, as on a first start; any given bytes are written
    // as they are, damaged ones included.
    explicit Session(const std::optional<QByteArray> &kept = std::nullopt)
    {
        fixture.writeStore(storeOf(Records));
        fixture.writeStore(Foods, u"foods.tsv"_s);
        fixture.writeStore(Norms, u"norms.tsv"_s);
        if (kept)
            fixture.writeStore(*kept, u"ration.tsv"_s);
        files
            = { fixture.path() + u"/foods.tsv"_s, fixture.path() + u"/norms.tsv"_s, fixture.path() + u"/ration.tsv"_s };
        // Comes after the writes, because the main window takes its records from the store when it
        // starts.
        main.start();
    }

    // Makes the window anew, as at the next start of the program, and opens it.
    Controls open()
    {
        // The new window is constructed before the assignment deletes the previous one; open()
        // runs after that. The files remain, so what the earlier window wrote is what this one
        // finds.
        window = std::make_unique<RationWindow>(main->storeView(), files);
        window->open();
        // Key presses and focus checks need an exposed and active window. On a timeout the caller
        // gets empty Controls and stops at its first check.
        if (!QTest::qWaitForWindowExposed(window.get()) || !QTest::qWaitForWindowActive(window.get()))
            return Controls();
        return Controls(window.get());
    }
};

} // namespace

// Most tests build a Session, open the window, act on it with keys or the mouse and compare texts
// and the kept file. The expected figures follow from Foods and Norms: grams times the content per
// 100 g, with the density applied first for foods measured in ml, and the share taken from the
// norm of the chosen group. A change in either table means working them out again.
class tst_RationWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void byKeyboardAlone();
    void upperLevelWarnsAndNamesTheFood();
    void lowNutrientsSuggestFoods();
    void doubleClickChangesTheAmount();
    void keptDaySurvivesARestart();
    void damagedKeptDayIsIgnored();
    void foodsTheTableLostAreDropped();
    void nutrientOpensItsRecord();
    void clearAsksFirst();
    void unreadableTablesKeepItClosed();
    void mainWindowOpensIt();
};

void tst_RationWindow::initTestCase()
{
    // From here on QStandardPaths gives test locations in place of the user's own. It has to
    // precede all tests, as mainWindowOpensIt() deletes the kept file at its default place.
    QStandardPaths::setTestModeEnabled(true);
}

// Choose, add, change the group, remove and close, with keys only.
void tst_RationWindow::byKeyboardAlone()
{
    Session session;
    const Controls c = session.open();
    QVERIFY(c.product);
    QCOMPARE(c.window->windowTitle(), u"Рацион на день"_s);
    QVERIFY(!c.window->isModal());
    QCOMPARE(c.window->font().family(), u"Liberation Sans"_s);
    // The focus arrives through the event loop, so it is awaited; it may rest on the box or on its
    // edit field.
    QTRY_VERIFY(c.product->hasFocus() || c.product->lineEdit()->hasFocus());

    // "мол" completes to milk; the amount starts at its glass.
    typeKeys(c.product, u"мол"_s);
    QCOMPARE(c.product->currentText(), u"молоко"_s);
    // Milk's portion is 250 ml, or 257.5 g at a density of 1.03. That gives 118.45 µg of vitamin
    // A, 13 % of 900, and 0.077 mg of iron, whose 0.77 % is rounded to 1 %.
    QCOMPARE(c.amount->value(), 250.0);
    QCOMPARE(c.amount->suffix(), u" мл"_s);
    QCOMPARE(c.portion->text(), u"стакан 250 мл"_s);
    // 250 ml × 1.03 g/ml × 113 mg/100 g = 291 mg of calcium.
    QCOMPARE(rowTexts(c.composition),
        QStringList({ u"Витамин A | 118 мкг | 13 %"_s, u"Кальций | 291 мг | 29 %"_s, u"Железо | 0,077 мг | 1 %"_s }));

    // Tab to the amount, type 500, Enter adds it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_VERIFY(c.amount->hasFocus());
    // Selects the 250 first, so that the digits typed next replace it and are not inserted into
    // it.
    QTest::keyClick(c.amount, Qt::Key_A, Qt::ControlModifier);
    typeKeys(QApplication::focusWidget(), u"500"_s);
    QCOMPARE(c.amount->value(), 500.0);
    // The composition follows the amount while it is edited, before anything is added: 515 g hold
    // 581.95 mg of calcium.
    QCOMPARE(rowTexts(c.composition)[1], u"Кальций | 582 мг | 58 %"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(dayRows(c.day), QStringList({ u"молоко | 500"_s }));
    // Column 4 is the verdict. 58 % is below the norm but not below half of it, which has a
    // wording of its own.
    QCOMPARE(c.totals->topLevelItem(1)->text(4), u"меньше нормы"_s);
    // The accessible text of column 0 speaks for the whole row, with the verdict in words.
    QCOMPARE(c.totals->topLevelItem(1)->data(0, Qt::AccessibleTextRole).toString(),
        u"Кальций: 582 мг, 58 % нормы, меньше нормы"_s);
    // Column 3 shows no text, as the five-column rows further down confirm, so its accessible text
    // is what tells its content.
    QCOMPARE(c.totals->topLevelItem(1)->data(3, Qt::AccessibleTextRole).toString(), u"58 % нормы, меньше нормы"_s);

    // The focus is back in the product box, its text selected: sesame by its
    // tablespoon, Enter from the product box.
    QVERIFY(c.product->lineEdit()->hasFocus());
    QCOMPARE(c.product->lineEdit()->selectedText(), u"молоко"_s);
    typeKeys(QApplication::focusWidget(), u"кун"_s);
    // A new product brings its own usual portion; the 500 typed for milk does not carry over.
    QCOMPARE(c.amount->value(), 9.0);
    QTest::keyClick(c.product, Qt::Key_Return);
    // New foods go to the end. Sesame has no vitamin A, so that total stays at milk's 236.9 µg.
    QCOMPARE(dayRows(c.day), QStringList({ u"молоко | 500"_s, u"кунжут | 9"_s }));
    // 581.95 + 87.75 mg of calcium; iron 0.1545 + 1.314 mg.
    QCOMPARE(rowTexts(c.totals, 5),
        QStringList({ u"Витамин A | 237 мкг | 26 % |  | меньше половины"_s,
            u"Кальций | 670 мг | 67 % |  | меньше нормы"_s, u"Железо | 1,5 мг | 15 % |  | меньше половины"_s }));

    // Down in "Для кого" takes the women's norms: iron 1.47 of 18 mg.
    while (!c.group->hasFocus())
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(c.group, Qt::Key_Down);
    QCOMPARE(c.group->currentText(), u"женщины"_s);
    QCOMPARE(rowTexts(c.totals)[2], u"Железо | 1,5 мг | 8 %"_s);

    // On to the day's list: Delete takes the current line away.
    while (!c.day->hasFocus())
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The line added last is the current one, which is why Up is needed to reach milk.
    QCOMPARE(c.day->currentRow(), 1);
    QTest::keyClick(c.day, Qt::Key_Up);
    QCOMPARE(c.day->currentRow(), 0);
    QTest::keyClick(c.day, Qt::Key_Delete);
    QCOMPARE(dayRows(c.day), QStringList({ u"кунжут | 9"_s }));
    // Sesame alone is left: 9 g at 975 mg per 100 g make 87.75 mg, 9 % of 1000. The totals are
    // reckoned anew after a removal.
    QCOMPARE(rowTexts(c.totals)[1], u"Кальций | 88 мг | 9 %"_s);

    QTest::keyClick(c.day, Qt::Key_Escape);
    QTRY_VERIFY(!c.window->isVisible());
    QVERIFY(session.fixture.boxes().isEmpty());
}

// Beef liver's retinol: 9442 µg + the milk's 118, over 3000.
void tst_RationWindow::upperLevelWarnsAndNamesTheFood()
{
    Session session(KeptHeader + "молоко\t250\nпечень говяжья\t100\n"_ba);
    const Controls c = session.open();
    QVERIFY(c.totals);
    QCOMPARE(c.totals->topLevelItem(0)->text(4), u"выше ВУП"_s);
    // The warning takes the genitive from the norms table, groups thousands with a no-break space
    // and names the food with the largest share: 9442 of 9560.45 µg.
    QCOMPARE(c.warnings->text(),
        u"Слишком много витамина A: 9\u00a0560 мкг при ВУП 3\u00a0000 мкг; больше всего даёт «печень говяжья»."_s);
    // 290.98 mg from the milk and 6 mg from the liver are 30 % of the calcium norm, so one
    // nutrient can be too high while another is too low.
    QCOMPARE(c.totals->topLevelItem(1)->text(4), u"меньше половины"_s);
    QVERIFY(!c.warnings->text().contains(u"кальц"_s));
    // The tooltip gives the norm of the group chosen at first, the men's 900 µg, with the table
    // named in that row of Norms.
    QCOMPARE(
        c.totals->topLevelItem(0)->toolTip(0), u"Норма 900 мкг (МР 2.3.1.0253-21, табл. 11); ВУП 3\u00a0000 мкг"_s);
}

// A glass of milk leaves vitamin A, iron and calcium below half of the norm:
// the foods richest per usual portion, with the share of the norm each
// portion holds; none that holds nothing of it, and never liver, whose portion
// would take the day over the upper level of vitamin A, though it is the
// richest in iron.
void tst_RationWindow::lowNutrientsSuggestFoods()
{
    Session session(KeptHeader + "молоко\t250\n"_ba);
    const Controls c = session.open();
    QVERIFY(c.advice);
    // The foods stand by falling share of the norm. For iron, sesame's 1.314 mg make 13 % and
    // milk's 0.077 mg make 1 %; sesame is absent under vitamin A because its content is 0.
    QCOMPARE(c.advice->toPlainText(),
        u"Мало витамина A: молоко (стакан 250 мл — 13 %)\n"
        u"Мало кальция: молоко (стакан 250 мл — 29 %), кунжут (1 ст. л. 9 г — 9 %)\n"
        u"Мало железа: кунжут (1 ст. л. 9 г — 13 %), молоко (стакан 250 мл — 1 %)"_s);
    // When nothing is too high the label says so in a sentence; it is not left empty.
    QCOMPARE(c.warnings->text(), u"Ни одно вещество не выше верхнего допустимого уровня (ВУП)."_s);
}

void tst_RationWindow::doubleClickChangesTheAmount()
{
    Session session(KeptHeader + "молоко\t250\n"_ba);
    const Controls c = session.open();
    QVERIFY(c.day);
    // The amount is in column 1. The cell's rectangle is in viewport coordinates, so the clicks go
    // to the viewport.
    const QRect cell = c.day->visualItemRect(c.day->item(0, 1));
    QTest::mouseClick(c.day->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(c.day->viewport(), Qt::LeftButton, {}, cell.center());
    QDoubleSpinBox *editor = nullptr;
    // The editor exists only while the cell is being edited, so each try looks for it again. The
    // focus is awaited too, since the keys below are meant for it.
    QTRY_VERIFY((editor = c.day->findChild<QDoubleSpinBox *>(u"dayAmountEditor"_s)) && editor->hasFocus());
    QCOMPARE(editor->suffix(), u" мл"_s);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    typeKeys(editor, u"1000"_s);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(dayRows(c.day), QStringList({ u"молоко | 1000"_s }));
    // 1000 ml are 1030 g and hold 1163.9 mg of calcium, 116 % of the norm. Above the norm but
    // under the upper level of 2500 mg, the verdict is norma.
    QCOMPARE(rowTexts(c.totals)[1], u"Кальций | 1\u00a0164 мг | 116 %"_s);
    QCOMPARE(c.totals->topLevelItem(1)->text(4), u"норма"_s);
    // The file already has the new amount while the window is still open; saving does not wait for
    // closing.
    QCOMPARE(store::readKeptRation(session.files.kept).entries, QList<store::KeptEntry>({ { u"молоко"_s, 1000 } }));
}

void tst_RationWindow::keptDaySurvivesARestart()
{
    Session session;
    Controls c = session.open();
    QVERIFY(c.product);
    typeKeys(c.product, u"печ"_s);
    // Return in the product box adds the food with its usual portion, here 100 g.
    QTest::keyClick(c.product, Qt::Key_Return);
    // Selects the text so that the next letters replace the first product's name.
    c.product->lineEdit()->selectAll();
    typeKeys(c.product, u"мол"_s);
    QTest::keyClick(c.product, Qt::Key_Return);
    c.group->setFocus();
    QTest::keyClick(c.group, Qt::Key_Down);
    // Taken after the change of group, so the comparison covers the women's norms as well. The
    // texts are copies and outlive the first window.
    const QStringList before = rowTexts(c.totals);

    // The day and the group come back.
    c = session.open();
    QVERIFY(c.day);
    QCOMPARE(dayRows(c.day), QStringList({ u"печень говяжья | 100"_s, u"молоко | 250"_s }));
    QCOMPARE(c.group->currentText(), u"женщины"_s);
    QCOMPARE(rowTexts(c.totals), before);
    // 4.9 mg from the liver and 0.077 mg from the milk are 4.977 mg, shown as 5, which is 28 % of
    // the women's 18 mg.
    QCOMPARE(rowTexts(c.totals)[2], u"Железо | 5 мг | 28 %"_s);
    QVERIFY(c.note->text().isEmpty());
}

// Bytes of another program, or cut short: the window still opens, says the
// list was not read, and the next change writes a good one.
void tst_RationWindow::damagedKeptDayIsIgnored()
{
    // The _ba literal keeps its length, so the two zero bytes at the end are written to the file
    // too.
    Session session("\x89PNG\r\n\x1a\n\x00\x00"_ba);
    const Controls c = session.open();
    QVERIFY(c.window->isVisible());
    QCOMPARE(c.note->text(), u"Сохранённый рацион повреждён и не прочитан; начат новый."_s);
    QCOMPARE(c.day->rowCount(), 0);
    // The damage is told in the note inside the window, not in a message box that would have to be
    // dismissed.
    QVERIFY(session.fixture.boxes().isEmpty());
    typeKeys(c.product, u"кун"_s);
    QTest::keyClick(c.product, Qt::Key_Return);
    // Adding one food replaces the damaged file with one that can be read back, holding that food
    // alone.
    QCOMPARE(store::readKeptRation(session.files.kept).entries, QList<store::KeptEntry>({ { u"кунжут"_s, 9 } }));
}

void tst_RationWindow::foodsTheTableLostAreDropped()
{
    Session session(KeptHeader + "сельдь\t100\nмолоко\t200\nкаша манная\t250\n"_ba);
    const Controls c = session.open();
    QVERIFY(c.day);
    // The lost foods are named in the order of the file, although a known one stands between them.
    QCOMPARE(
        c.note->text(), u"Этих продуктов больше нет в таблице состава, они убраны из рациона: сельдь, каша манная."_s);
    // The food that is still in the table keeps its saved 200 ml and is not set back to the usual
    // portion.
    QCOMPARE(dayRows(c.day), QStringList({ u"молоко | 200"_s }));
    QVERIFY(session.fixture.boxes().isEmpty());
}

// Enter on a nutrient's row opens its record on the main window's vitamin page.
void tst_RationWindow::nutrientOpensItsRecord()
{
    Session session;
    const Controls c = session.open();
    QVERIFY(c.totals);
    c.totals->setFocus();
    // The totals follow the order of the norms, so row 2 is iron.
    c.totals->setCurrentItem(c.totals->topLevelItem(2));
    QTest::keyClick(c.totals, Qt::Key_Return);
    QCOMPARE(session.main->Tab->currentIndex(), 0);
    QCOMPARE(session.main->Box1->currentText(), u"Железо"_s);
    QCOMPARE(session.main->Memo2->toPlainText(), u"действие Железо"_s);
    const QRect row = c.totals->visualItemRect(c.totals->topLevelItem(0));
    QTest::mouseClick(c.totals->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(c.totals->viewport(), Qt::LeftButton, {}, row.center());
    // The row is called Витамин A and the record Витамин A (ретинол); the double click still finds
    // it.
    QCOMPARE(session.main->Box1->currentText(), u"Витамин A (ретинол)"_s);
}

void tst_RationWindow::clearAsksFirst()
{
    Session session(KeptHeader + "молоко\t250\nкунжут\t9\n"_ba);
    const Controls c = session.open();
    QVERIFY(c.day);
    auto *clear = c.window->findChild<QPushButton *>(u"clearButton"_s);
    // The answer is set before the click, because the question comes up while click() is still
    // running.
    FormsFixture::answer(false);
    clear->click();
    QCOMPARE(session.fixture.boxes().size(), 1);
    QCOMPARE(session.fixture.boxes()[0].text, u"Убрать из рациона все продукты?"_s);
    // A refusal leaves both foods in the list.
    QCOMPARE(c.day->rowCount(), 2);
    FormsFixture::answer(true);
    clear->click();
    QCOMPARE(c.day->rowCount(), 0);
    // The kept file is emptied along with the list, so the cleared foods do not return at the next
    // start.
    QCOMPARE(store::readKeptRation(session.files.kept).entries, QList<store::KeptEntry>());
}

// A table that is missing or malformed: the error box names it, the window
// stays closed, and a later opening tries again.
void tst_RationWindow::unreadableTablesKeepItClosed()
{
    Session session;
    QFile::remove(session.files.norms);
    // Session::open() is not used, since it waits for a window to appear and this one must stay
    // hidden. The same object serves all three attempts.
    RationWindow window(session.main->storeView(), session.files);
    // Run through runHandler, a failure inside open() ends up as the critical message box checked
    // below.
    forms::runHandler([&window] { window.open(); });
    QCOMPARE(session.fixture.boxes().size(), 1);
    QCOMPARE(session.fixture.boxes()[0].text, u"Cannot open file %1."_s.arg(session.files.norms));
    QCOMPARE(session.fixture.boxes()[0].icon, QMessageBox::Critical);
    QVERIFY(!window.isVisible());

    session.fixture.writeStore(Norms.first(Norms.indexOf('\n') + 1) + "Ca\tКальций\n"_ba, u"norms.tsv"_s);
    forms::runHandler([&window] { window.open(); });
    QCOMPARE(session.fixture.boxes().size(), 2);
    QCOMPARE(session.fixture.boxes()[1].text, u"%1, строка 2: ячеек 2, а столбцов 10."_s.arg(session.files.norms));
    QVERIFY(!window.isVisible());

    session.fixture.writeStore(Norms, u"norms.tsv"_s);
    forms::runHandler([&window] { window.open(); });
    QVERIFY(window.isVisible());
    // Still the two earlier boxes: the third attempt read the repaired table without an error.
    QCOMPARE(session.fixture.boxes().size(), 2);
}

// Ctrl+R, and "Состав продукта…" on the product page with the chosen food,
// on the tables that come with the program.
void tst_RationWindow::mainWindowOpensIt()
{
    // A day kept by an earlier run would otherwise be loaded into this window.
    QFile::remove(RationWindow::Files::bundled().kept);
    FormsFixture fixture;
    fixture.writeStore(storeOf({ vitamin(u"Кальций"_s, u"молоко;кефир"_s) }));
    MainWindow main;
    QVERIFY(main.startActive());
    // The driver's operator-> yields the window itself, which keyClick needs as a plain pointer.
    QTest::keyClick(main.operator->(), Qt::Key_R, Qt::ControlModifier);
    QVERIFY(main->rationWindow());
    QVERIFY(QTest::qWaitForWindowExposed(main->rationWindow()));
    const Controls c(main->rationWindow());
    // Lower bounds, so that foods and groups can be added to the program's tables without touching
    // the test.
    QVERIFY(c.product->Count() >= 120);
    QVERIFY(c.group->count() >= 5);
    // An exact count, unlike the two above: a nutrient added to or removed from the totals has to
    // be reflected here.
    QCOMPARE(c.totals->topLevelItemCount(), 29);
    // The controls found above are used again below, so closing must hide the window and not
    // delete it.
    main->rationWindow()->close();

    // One action is shared by the box and the list, so both offer the same command; the list shows
    // its actions as its context menu.
    QVERIFY(main->Box2->actions().contains(main->foodCompositionAction));
    QVERIFY(main->ListBox2->actions().contains(main->foodCompositionAction));
    QCOMPARE(main->ListBox2->contextMenuPolicy(), Qt::ActionsContextMenu);
    main->Tab->setCurrentIndex(1);
    typeInto(main->Box2, u"молоко"_s);
    main->foodCompositionAction->trigger();
    // The same window comes back with the food chosen in Box2 already set and its usual portion
    // shown.
    QTRY_VERIFY(c.window->isVisible());
    QCOMPARE(c.product->currentText(), u"молоко"_s);
    QCOMPARE(c.portion->text(), u"стакан 250 мл"_s);
    QVERIFY(c.composition->topLevelItemCount() > 10);
    QVERIFY(fixture.boxes().isEmpty());
}

QTEST_MAIN(tst_RationWindow)
#include "tst_rationwindow.moc"
