// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormsFixture.h"
#include "MainWindowDriver.h"
#include "SearchWindow.h"
#include "Zelmora.h"

#include <QLabel>
#include <QLineEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

using namespace Qt::StringLiterals;

namespace {

const QList<Fields> Vitamins = {
    { u"Витамин A"_s, u"Зрение и кожа. "_s.repeated(60), u"900 мкг"_s, u"морковь;печень"_s, u"Жиры"_s,
        u"Сухость кожи"_s, u"Свет"_s },
    { u"Витамин C"_s, u"Иммунитет"_s, u"90 мг"_s, u"шиповник;перец"_s, u"Железо усваивается лучше"_s,
        u"Дёсны кровоточат"_s, u"Нагревание"_s },
    { u"Витамин K"_s, u"Свёртываемость крови"_s, u"120 мкг"_s, u"шпинат"_s, u"Витамин D"_s, u"Кровоточивость дёсен"_s,
        u"Антибиотики"_s },
};

struct SearchControls {
    SearchWindow *window = nullptr;
    QLineEdit *query = nullptr;
    QLabel *status = nullptr;
    QListWidget *results = nullptr;
    QTextEdit *fields = nullptr;
};

// Opens the search window with Ctrl+F in the main window, as the user does.
SearchControls openWithCtrlF(TForm1 *main)
{
    main->activateWindow();
    QTest::keyClick(main, Qt::Key_F, Qt::ControlModifier);
    SearchControls c;
    c.window = main->searchWindow();
    if (!c.window || !QTest::qWaitForWindowExposed(c.window))
        return c;
    c.query = c.window->findChild<QLineEdit *>(u"query"_s);
    c.status = c.window->findChild<QLabel *>(u"status"_s);
    c.results = c.window->findChild<QListWidget *>(u"results"_s);
    c.fields = c.window->findChild<QTextEdit *>(u"fields"_s);
    return c;
}

// The main window started on Vitamins, and its search window opened.
struct Session {
    FormsFixture fixture;
    MainWindow window;
    SearchControls search;

    Session()
    {
        fixture.writeStore(storeOf(Vitamins));
        window.start();
        search = openWithCtrlF(window.operator->());
    }
};

// Whether `word` stands in the text view with a marked background.
bool isMarked(QTextEdit *view, const QString &word)
{
    const QTextCursor found = view->document()->find(word);
    if (found.isNull())
        return false;
    QTextCursor inside(view->document());
    inside.setPosition(found.selectionStart() + 1);
    return inside.charFormat().background().style() != Qt::NoBrush;
}

} // namespace

class tst_SearchWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void typeThenEnterOpensVitamin();
    void everyFieldShownWithWordsMarked();
    void firstFieldFoundInView();
    void doubleClickOpensThatResult();
    void queryOfNoWordsShowsNothing();
    void escapeHides();
    void reloadedStoreIsIndexedAgain();
};

void tst_SearchWindow::typeThenEnterOpensVitamin()
{
    Session session;
    const SearchControls &search = session.search;
    QVERIFY(search.query);
    QCOMPARE(search.window->windowTitle(), u"Поиск по справочнику"_s);
    QVERIFY(!search.window->isModal());
    QTRY_VERIFY(search.query->hasFocus());

    // Typed at once, while the index may still be building.
    typeKeys(search.query, u"кровоточивость дес"_s);
    QTRY_COMPARE(itemTexts(search.results),
        QStringList({ u"Витамин C — Симптомы дефицита"_s, u"Витамин K — Симптомы дефицита"_s }));
    QCOMPARE(search.status->text(), u"Найдено: 2"_s);

    QTest::keyClick(search.query, Qt::Key_Return);
    QCOMPARE(session.window->Tab->currentIndex(), 0);
    QVERIFY(session.window->Panel1->isVisible());
    QCOMPARE(session.window->Box1->currentIndex(), 1);
    QCOMPARE(session.window->Box1->currentText(), u"Витамин C"_s);
    QCOMPARE(session.window->Memo5->toPlainText(), u"Дёсны кровоточат"_s);
    QCOMPARE(textLines(session.window->Memo4), QStringList({ u"шиповник"_s, u"перец"_s }));

    // The arrow keys move through the results from the query field.
    QTest::keyClick(search.query, Qt::Key_Down);
    QTest::keyClick(search.query, Qt::Key_Return);
    QCOMPARE(session.window->Box1->currentText(), u"Витамин K"_s);
    QCOMPARE(session.window->Memo5->toPlainText(), u"Кровоточивость дёсен"_s);
    QVERIFY(session.fixture.boxes().isEmpty());
}

void tst_SearchWindow::everyFieldShownWithWordsMarked()
{
    Session session;
    const SearchControls &search = session.search;
    QVERIFY(search.query);
    typeKeys(search.query, u"железо"_s);
    QTRY_COMPARE(itemTexts(search.results), QStringList({ u"Витамин C — Синергизм с пищевыми добавками"_s }));
    const QString shown = search.fields->toPlainText();
    const QStringList expected = { u"Название витамина:"_s, u"Витамин C"_s, u"Влияние на основные функции организма:"_s,
        u"Иммунитет"_s, u"Суточная норма"_s, u"90 мг"_s, u"продукты питания содерж. витамин ( через \";\")"_s,
        u"шиповник;перец"_s, u"Синергизм с пищевыми добавками:"_s, u"Железо усваивается лучше"_s,
        u"Симптомы дефицита:"_s, u"Дёсны кровоточат"_s, u"Факторы, снижающие содержания витамина в организме:"_s,
        u"Нагревание"_s };
    qsizetype from = 0;
    for (const QString &part : expected) {
        const qsizetype at = shown.indexOf(part, from);
        QVERIFY2(at >= 0, qPrintable(part));
        from = at + part.size();
    }
    QVERIFY(isMarked(search.fields, u"Железо"_s));
    QVERIFY(!isMarked(search.fields, u"усваивается"_s));
}

// The factors stand below a long effect: the view scrolls down to them.
void tst_SearchWindow::firstFieldFoundInView()
{
    Session session;
    const SearchControls &search = session.search;
    QVERIFY(search.query);
    typeKeys(search.query, u"свет"_s);
    QTRY_COMPARE(itemTexts(search.results),
        QStringList({ u"Витамин A — Факторы, снижающие содержания витамина в организме"_s }));
    QTextCursor word = search.fields->document()->find(u"Свет"_s);
    QVERIFY(!word.isNull());
    QVERIFY(search.fields->viewport()->rect().contains(search.fields->cursorRect(word)));
    QVERIFY(!search.fields->viewport()->rect().contains(
        search.fields->cursorRect(search.fields->document()->find(u"Название витамина:"_s))));
}

void tst_SearchWindow::doubleClickOpensThatResult()
{
    Session session;
    const SearchControls &search = session.search;
    QVERIFY(search.query);
    typeKeys(search.query, u"витамин"_s);
    QTRY_COMPARE(search.results->count(), 3);
    QCOMPARE(search.results->item(2)->text(), u"Витамин K — Название витамина"_s);
    const QRect item = search.results->visualItemRect(search.results->item(2));
    QTest::mouseClick(search.results->viewport(), Qt::LeftButton, {}, item.center());
    QTest::mouseDClick(search.results->viewport(), Qt::LeftButton, {}, item.center());
    QCOMPARE(session.window->Box1->currentText(), u"Витамин K"_s);
    QCOMPARE(session.window->Memo2->toPlainText(), u"Свёртываемость крови"_s);
    QCOMPARE(session.window->Memo6->toPlainText(), u"Антибиотики"_s);
}

void tst_SearchWindow::queryOfNoWordsShowsNothing()
{
    Session session;
    const SearchControls &search = session.search;
    QVERIFY(search.query);
    typeKeys(search.query, u"печень"_s);
    QTRY_COMPARE(search.results->count(), 1);
    search.query->selectAll();
    typeKeys(search.query, u" ;, "_s);
    QCOMPARE(search.results->count(), 0);
    QCOMPARE(search.status->text(), QString());
    QVERIFY(search.fields->toPlainText().isEmpty());
    QTest::keyClick(search.query, Qt::Key_Return);
    QCOMPARE(session.window->Box1->currentIndex(), -1);
    search.query->selectAll();
    typeKeys(search.query, u"зебра"_s);
    QCOMPARE(search.status->text(), u"Найдено: 0"_s);
    QVERIFY(session.fixture.boxes().isEmpty());
}

void tst_SearchWindow::escapeHides()
{
    Session session;
    const SearchControls &search = session.search;
    QVERIFY(search.query);
    typeKeys(search.query, u"свет"_s);
    QTest::keyClick(search.query, Qt::Key_Escape);
    QVERIFY(!search.window->isVisible());
    QVERIFY(session.window->isVisible());

    // Opened again from the menu: the same window, its query selected.
    session.window->searchAction->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(search.window));
    QCOMPARE(session.window->searchWindow(), search.window);
    QTRY_VERIFY(search.query->hasFocus());
    QCOMPARE(search.query->selectedText(), u"свет"_s);
}

// The index follows the main window's store: once the store is loaded
// again, the query finds the new records.
void tst_SearchWindow::reloadedStoreIsIndexedAgain()
{
    Session session;
    const SearchControls &search = session.search;
    QVERIFY(search.query);
    typeKeys(search.query, u"рыб"_s);
    QTRY_COMPARE(search.status->text(), u"Найдено: 0"_s);

    QList<Fields> more = Vitamins;
    more.append({ u"Витамин D"_s, u"Кости"_s, u"15 мкг"_s, u"рыба"_s, u"Кальций"_s, u"Рахит"_s, u"Солнце"_s });
    session.fixture.writeStore(storeOf(more));
    session.window->loadStore();
    QVERIFY(session.window->isLoading());
    QCOMPARE(search.results->count(), 0);

    // Once loaded, the query is searched again without a keystroke.
    const QStringList found = { u"Витамин D — продукты питания содерж. витамин ( через \";\")"_s };
    QTRY_COMPARE(itemTexts(search.results), found);
    typeKeys(search.query, u"а"_s);
    QCOMPARE(itemTexts(search.results), found);
    QTest::keyClick(search.query, Qt::Key_Return);
    QCOMPARE(session.window->Box1->currentText(), u"Витамин D"_s);
}

QTEST_MAIN(tst_SearchWindow)
#include "tst_searchwindow.moc"
