// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormsFixture.h"
#include "MainWindowDriver.h"
#include "SearchWindow.h"
#include "Zelmora.h"

#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <cmath>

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

// The main window started on `records` (Vitamins unless told), with the
// files `beside` the store, and its search window opened.
struct Session {
    FormsFixture fixture;
    MainWindow window;
    SearchControls search;

    explicit Session(const QList<Fields> &records = Vitamins, const QList<std::pair<QString, QByteArray>> &beside = {})
    {
        fixture.writeStore(storeOf(records));
        for (const auto &[name, bytes] : beside)
            fixture.writeStore(bytes, name);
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

// Whether `word` stands inside the text view's visible part.
bool isInView(QTextEdit *view, const QString &word)
{
    const QTextCursor found = view->document()->find(word);
    return !found.isNull() && view->viewport()->rect().contains(view->cursorRect(found));
}

// The contrast ratio of two colours, from 1 to 21.
double contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

class tst_SearchWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void typeThenEnterOpensVitamin();
    void everyFieldShownWithWordsMarked();
    void firstFieldFoundInView();
    void namedFieldInView();
    void doubleClickOpensThatResult();
    void queryOfNoWordsShowsNothing();
    void statusExplainsTheQuery_data();
    void statusExplainsTheQuery();
    void partialMatchesBelowDivider();
    void oneLetterMarksTheLetterOnly();
    void marksReadableOnEveryPalette_data();
    void marksReadableOnEveryPalette();
    void manyFoundListsThreeHundred();
    void changedStoreOfSameCountIndexedAgain();
    void readerWordsBesideTheStore();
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
    QTRY_COMPARE(itemTexts(search.results), QStringList({ u"Витамин C — Синергизм с добавками"_s }));
    const QString shown = search.fields->toPlainText();
    const QStringList expected
        = { u"Название"_s, u"Витамин C"_s, u"Влияние на функции организма"_s, u"Иммунитет"_s, u"Суточная норма"_s,
              u"90 мг"_s, u"Продукты"_s, u"шиповник;перец"_s, u"Синергизм с добавками"_s, u"Железо усваивается лучше"_s,
              u"Симптомы дефицита"_s, u"Дёсны кровоточат"_s, u"Что снижает содержание"_s, u"Нагревание"_s };
    qsizetype from = 0;
    for (const QString &part : expected) {
        const qsizetype at = shown.indexOf(part, from);
        QVERIFY2(at >= 0, qPrintable(part));
        from = at + part.size();
    }
    QVERIFY(isMarked(search.fields, u"Железо"_s));
    QVERIFY(!isMarked(search.fields, u"усваивается"_s));
    QVERIFY(!shown.contains(u"через"_s));
}

// The factors stand below a long effect: the view scrolls down to them.
void tst_SearchWindow::firstFieldFoundInView()
{
    Session session;
    const SearchControls &search = session.search;
    QVERIFY(search.query);
    typeKeys(search.query, u"свет"_s);
    QTRY_COMPARE(itemTexts(search.results), QStringList({ u"Витамин A — Что снижает содержание"_s }));
    QVERIFY(isInView(search.fields, u"Свет"_s));
    QVERIFY(!isInView(search.fields, u"Название"_s));
}

// The view shows the field the result line names, not the first field with
// a word marked: here the long effect holds one word, the symptoms and the
// factors one each, and the symptoms rank first.
void tst_SearchWindow::namedFieldInView()
{
    Session session;
    const SearchControls &search = session.search;
    QVERIFY(search.query);
    typeKeys(search.query, u"зрение свет сухость"_s);
    QTRY_COMPARE(itemTexts(search.results), QStringList({ u"Витамин A — Симптомы дефицита"_s }));
    QVERIFY(isMarked(search.fields, u"Зрение"_s));
    QVERIFY(isInView(search.fields, u"Сухость"_s));
    QVERIFY(!isInView(search.fields, u"Зрение"_s));
}

void tst_SearchWindow::doubleClickOpensThatResult()
{
    Session session;
    const SearchControls &search = session.search;
    QVERIFY(search.query);
    typeKeys(search.query, u"витамин"_s);
    QTRY_COMPARE(search.results->count(), 3);
    QCOMPARE(search.results->item(2)->text(), u"Витамин K — Название"_s);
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
    // No result: the arrow keys and Enter do nothing.
    QTest::keyClick(search.query, Qt::Key_Up);
    QTest::keyClick(search.query, Qt::Key_Down);
    QCOMPARE(search.results->currentRow(), -1);
    QVERIFY(session.fixture.boxes().isEmpty());
}

// With no result, the status names the words that found nothing and the
// index words nearest to them; a mistyped long word is taken for the nearest
// word, and the status says so.
void tst_SearchWindow::statusExplainsTheQuery_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("listed");
    QTest::newRow("a word found nowhere") << u"зебра"_s << u"Найдено: 0. Не найдено: зебра"_s << 0;
    QTest::newRow("short word: the words near it")
        << u"свер "_s << u"Найдено: 0. Не найдено: свер. Похожие слова: свет"_s << 0;
    QTest::newRow("a typo taken for the word") << u"шиповнек"_s << u"Найдено: 1. шиповнек → шиповник"_s << 1;
    QTest::newRow("a character the handbook cannot hold")
        << u"Витамин C café"_s << u"Найдено: 1, ещё 2 — совпадают не все слова. Пропущены знаки: é"_s << 4;
    QTest::newRow("a function word alone is searched") << u"и"_s << u"Найдено: 2"_s << 2;
}

void tst_SearchWindow::statusExplainsTheQuery()
{
    QFETCH(QString, query);
    QFETCH(QString, status);
    QFETCH(int, listed);
    Session session;
    const SearchControls &search = session.search;
    QVERIFY(search.query);
    typeKeys(search.query, query);
    QTRY_COMPARE(search.status->text(), status);
    QCOMPARE(search.results->count(), listed);
    QVERIFY(session.fixture.boxes().isEmpty());
}

// Records holding every word come first; a divider stands above those that
// hold only some, and the arrow keys and Enter pass over it.
void tst_SearchWindow::partialMatchesBelowDivider()
{
    Session session;
    const SearchControls &search = session.search;
    QVERIFY(search.query);
    typeKeys(search.query, u"кровоточат антибиотики"_s);
    const QStringList listed
        = { u"Витамин K — Что снижает содержание"_s, u"Совпадают не все слова"_s, u"Витамин C — Симптомы дефицита"_s };
    QTRY_COMPARE(itemTexts(search.results), listed);
    QCOMPARE(search.status->text(), u"Найдено: 1, ещё 1 — совпадают не все слова"_s);
    QCOMPARE(search.results->currentRow(), 0);
    QTest::keyClick(search.query, Qt::Key_Down);
    QCOMPARE(search.results->currentRow(), 2);
    QTest::keyClick(search.query, Qt::Key_Down);
    QCOMPARE(search.results->currentRow(), 2);
    QTest::keyClick(search.query, Qt::Key_Up);
    QCOMPARE(search.results->currentRow(), 0);
    QTest::keyClick(search.query, Qt::Key_Up);
    QCOMPARE(search.results->currentRow(), 0);
    QTest::keyClick(search.query, Qt::Key_Down);
    QTest::keyClick(search.query, Qt::Key_Return);
    QCOMPARE(session.window->Box1->currentText(), u"Витамин C"_s);

    // The divider opens nothing.
    const QRect divider = search.results->visualItemRect(search.results->item(1));
    QTest::mouseDClick(search.results->viewport(), Qt::LeftButton, {}, divider.center());
    QCOMPARE(session.window->Box1->currentText(), u"Витамин C"_s);
}

// A one-letter word after "витамин" is the vitamin's letter: it marks the
// letter, not every word that begins with it.
void tst_SearchWindow::oneLetterMarksTheLetterOnly()
{
    Session session;
    const SearchControls &search = session.search;
    QVERIFY(search.query);
    typeKeys(search.query, u"витамин к"_s);
    QTRY_VERIFY(search.results->count() > 0);
    QCOMPARE(search.results->item(0)->text(), u"Витамин K — Название"_s);
    QVERIFY(isMarked(search.fields, u"K"_s));
    QVERIFY(!isMarked(search.fields, u"крови"_s));
}

// The marks keep a contrast of at least 4.5:1 on the light palette and on a
// dark one.
void tst_SearchWindow::marksReadableOnEveryPalette_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void tst_SearchWindow::marksReadableOnEveryPalette()
{
    QFETCH(bool, dark);
    const QPalette previous = QApplication::palette();
    QPalette palette = previous;
    if (dark) {
        for (const auto role : { QPalette::Window, QPalette::Base, QPalette::Button })
            palette.setColor(role, QColor(0x20, 0x20, 0x20));
        for (const auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
            palette.setColor(role, QColor(0xf0, 0xf0, 0xf0));
    }
    QApplication::setPalette(palette);
    const auto restore = qScopeGuard([&] { QApplication::setPalette(previous); });
    Session session;
    const SearchControls &search = session.search;
    QVERIFY(search.query);
    typeKeys(search.query, u"железо"_s);
    QTRY_COMPARE(search.results->count(), 1);
    const QTextCursor found = search.fields->document()->find(u"Железо"_s);
    QVERIFY(!found.isNull());
    QTextCursor inside(search.fields->document());
    inside.setPosition(found.selectionStart() + 1);
    const QTextCharFormat format = inside.charFormat();
    QVERIFY(format.background().style() != Qt::NoBrush);
    const QColor text = format.foreground().style() != Qt::NoBrush ? format.foreground().color()
                                                                   : search.fields->palette().color(QPalette::Text);
    QVERIFY2(contrast(text, format.background().color()) >= 4.5,
        qPrintable(QString::number(contrast(text, format.background().color()))));
}

// Over 300 records found, 300 are listed and the count is written in groups
// of three digits.
void tst_SearchWindow::manyFoundListsThreeHundred()
{
    QList<Fields> records;
    for (int n = 1; n <= 1234; ++n)
        records.append(vitamin(u"Витамин %1"_s.arg(n), u"морковь"_s));
    Session session(records);
    const SearchControls &search = session.search;
    QVERIFY(search.query);
    typeKeys(search.query, u"морковь"_s);
    QTRY_COMPARE(search.status->text(), u"Найдено: 1 234"_s);
    QCOMPARE(search.results->count(), 300);
    QCOMPARE(search.results->item(299)->text(), u"Витамин 300 — Продукты"_s);
}

// A store changed and loaded again with as many records as before is
// indexed again: the search finds the new words, not the old ones.
void tst_SearchWindow::changedStoreOfSameCountIndexedAgain()
{
    Session session;
    const SearchControls &search = session.search;
    QVERIFY(search.query);
    typeKeys(search.query, u"шиповник"_s);
    QTRY_COMPARE(search.results->count(), 1);

    QList<Fields> changed = Vitamins;
    changed[1][3] = u"облепиха;перец"_s;
    session.fixture.writeStore(storeOf(changed));
    session.window->loadStore();
    QTRY_COMPARE(search.status->text(), u"Найдено: 0. Не найдено: шиповник"_s);
    search.query->selectAll();
    typeKeys(search.query, u"облепиха"_s);
    QTRY_COMPARE(itemTexts(search.results), QStringList({ u"Витамин C — Продукты"_s }));
}

// The reader's words beside the store widen the query; without them the
// reader's word finds nothing.
void tst_SearchWindow::readerWordsBesideTheStore()
{
    Session session(Vitamins, { { u"reader-words.txt"_s, u"кровотечение = кровоточат\n"_s.toUtf8() } });
    const SearchControls &search = session.search;
    QVERIFY(search.query);
    typeKeys(search.query, u"кровотечение"_s);
    QTRY_COMPARE(itemTexts(search.results),
        QStringList({ u"Витамин C — Симптомы дефицита"_s, u"Витамин K — Симптомы дефицита"_s }));
    QVERIFY(isMarked(search.fields, u"кровоточат"_s));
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
    QTRY_COMPARE(search.status->text(), u"Найдено: 0. Не найдено: рыб"_s);

    QList<Fields> more = Vitamins;
    more.append({ u"Витамин D"_s, u"Кости"_s, u"15 мкг"_s, u"рыба"_s, u"Кальций"_s, u"Рахит"_s, u"Солнце"_s });
    session.fixture.writeStore(storeOf(more));
    session.window->loadStore();
    QVERIFY(session.window->isLoading());
    QCOMPARE(search.results->count(), 0);

    // Once loaded, the query is searched again without a keystroke.
    const QStringList found = { u"Витамин D — Продукты"_s };
    QTRY_COMPARE(itemTexts(search.results), found);
    typeKeys(search.query, u"а"_s);
    QCOMPARE(itemTexts(search.results), found);
    QTest::keyClick(search.query, Qt::Key_Return);
    QCOMPARE(session.window->Box1->currentText(), u"Витамин D"_s);
}

QTEST_MAIN(tst_SearchWindow)
#include "tst_searchwindow.moc"
