// SPDX-License-Identifier: GPL-3.0-or-later
// The writes in the background: the windows stay usable while one runs, a
// second waits for none and is refused, closing finishes the write, and what
// the main window shows after a write is what a fresh load of the new store
// shows.
#include "FormsFixture.h"
#include "MainWindowDriver.h"

#include "EditWindow.h"
#include "Fields.h"
#include "SearchWindow.h"
#include "StoreFile.h"
#include "StoreView.h"
#include "StoreWriter.h"
#include "Unit2.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>

#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/stat.h>
#include <time.h>

class tst_StoreWriter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void addMatchesFreshLoad_data();
    void addMatchesFreshLoad();
    void changeMatchesFreshLoad_data();
    void changeMatchesFreshLoad();
    void usableDuringAWrite();
    void secondWriteRefused();
    void storeReplacedBeforeTheWriteReadIt();
    void closedDuringAWrite();
    void destroyedDuringAWrite_data();
    void destroyedDuringAWrite();
    void reloadErrorLeavesAnEmptyWindow();
};

namespace {

const QString StillSaving = u"Справочник ещё сохраняется. Дождитесь конца сохранения и повторите."_s;
const QString RecordAdded = u"Запись в Базу данных произведена успешно!"_s;

const QList<Fields> ThreeVitamins = { vitamin(u"Витамин A"_s, u"морковь;печень"_s),
    vitamin(u"Витамин B1"_s, u"печень;молоко"_s), vitamin(u"Витамин C"_s, u"молоко;печень"_s) };

// Everything the main window shows or looks up, as far as it comes from the
// store: the two lists, each vitamin's seven fields as the other windows read
// them, each food's vitamins, and the loaded lines.
struct Shown {
    QStringList names;
    QStringList products;
    QList<QByteArrayList> fields;
    QList<QList<qint32>> vitaminsOfFood;
    QByteArrayList lines;
};

Shown shownBy(TForm1 *window)
{
    Shown shown;
    shown.names = entries(window->Box1);
    shown.products = entries(window->Box2);
    for (qint32 number = 1; number <= window->storeView()->count(); ++number) {
        QByteArrayList fields;
        for (int field = 0; field < store::FieldCount; ++field)
            fields << window->storeView()->fieldBytes(number, field);
        shown.fields << fields;
    }
    const store::FoodSet &foods = window->productIndex().foods();
    for (qint32 food = 0; food < foods.size(); ++food) {
        const std::vector<qint32> numbers = window->productIndex().vitamins(foods.at(food));
        shown.vitaminsOfFood << QList<qint32>(numbers.begin(), numbers.end());
    }
    for (qsizetype i = 0; i < window->FileM1.Count(); ++i)
        shown.lines << window->FileM1.line(i).toByteArray();
    return shown;
}

// The window shows what a main window started afresh on the store shows.
void compareWithFreshLoad(TForm1 *window)
{
    const Shown now = shownBy(window);
    Shown loaded;
    {
        MainWindow fresh;
        fresh.start();
        loaded = shownBy(fresh.operator->());
    }
    Form1 = window;
    QCOMPARE(now.names, loaded.names);
    QCOMPARE(now.products, loaded.products);
    QCOMPARE(now.fields, loaded.fields);
    QCOMPARE(now.vitaminsOfFood, loaded.vitaminsOfFood);
    QCOMPARE(now.lines, loaded.lines);
}

// Whether the store was last changed long enough ago for a load to know it
// again by its times (store::WorkingList::SettleTimeNs).
bool storeAtRest()
{
    struct stat info { };
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return ::stat("vit1", &info) == 0
        && qint64(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec + store::WorkingList::SettleTimeNs
        < qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The add window, writing through the main window's writer as the program's does.
std::unique_ptr<TForm2> addWindow(MainWindow &mainWindow, const Fields &fields)
{
    auto window = std::make_unique<TForm2>(mainWindow->storeWriter());
    QPlainTextEdit *const order[]
        = { window->Memo1, window->Memo2, window->Memo3, window->Memo4, window->Memo5, window->Memo6, window->Memo7 };
    for (qsizetype i = 0; i < fields.size(); ++i)
        order[i]->setPlainText(fields[i]);
    window->show();
    return window;
}

// A row for each change of the main window's, named by it.
void addChangeRows(std::initializer_list<const char *> changes)
{
    QTest::addColumn<QString>("change");
    for (const char *change : changes)
        QTest::newRow(change) << QString::fromLatin1(change);
}

// The store's folder locked as another copy of the program locks it during
// its write: a write started meanwhile waits for it, so the test sees the
// write under way for as long as it needs.
class HeldLock {
public:
    HeldLock()
    {
        m_folder.emplace(store::StoreFileName, store::TargetFolder::Use::Rewrite);
        m_folder->lock();
    }
    void release() { m_folder.reset(); }

private:
    std::optional<store::TargetFolder> m_folder;
};

} // namespace

void tst_StoreWriter::addMatchesFreshLoad_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QList<Fields>>("added");
    QTest::addColumn<bool>("inPlace");

    const Fields known = vitamin(u"Витамин D"_s, u"печень;рыба"_s);
    const Fields twoLines
        = { u"Витамин E"_s, u"первая\nвторая"_s, u"норма"_s, u"орехи"_s, u"синергия"_s, u"симптомы"_s, u"факторы"_s };
    QTest::newRow("a new food and a known one") << storeOf(ThreeVitamins) << QList<Fields> { known } << true;
    QTest::newRow("two adds, each in place")
        << storeOf(ThreeVitamins) << QList<Fields> { known, vitamin(u"Витамин K"_s, u"капуста;рыба"_s) } << true;
    QTest::newRow("a value over two lines") << storeOf(ThreeVitamins) << QList<Fields> { twoLines } << true;
    QTest::newRow("an empty store") << QByteArray() << QList<Fields> { known } << true;
    QStringList blank = recordLines(ThreeVitamins);
    blank.insert(3, QString());
    QTest::newRow("a blank line the add removes") << storeLines(blank) << QList<Fields> { known } << false;
    QStringList endsInTag = recordLines(ThreeVitamins);
    endsInTag.removeLast();
    QTest::newRow("a store ending in a tag line") << storeLines(endsInTag) << QList<Fields> { known } << false;
    QList<Fields> unnamed = ThreeVitamins;
    unnamed.last()[0].clear();
    QTest::newRow("the last name empty") << storeOf(unnamed) << QList<Fields> { known } << false;
    QTest::newRow("LF line ends") << QByteArray(storeOf(ThreeVitamins)).replace("\r\n", "\n") << QList<Fields> { known }
                                  << true;
}

// An add updates the main window in place when it only appended to the store
// the window holds, and reads the store again otherwise; either way the
// window then shows what a fresh load shows.
void tst_StoreWriter::addMatchesFreshLoad()
{
    QFETCH(QByteArray, before);
    QFETCH(QList<Fields>, added);
    QFETCH(bool, inPlace);
    FormsFixture fixture;
    fixture.writeStore(before);
    // The store is at rest when the window loads it, as a user's store is.
    QTRY_VERIFY(storeAtRest());
    MainWindow window;
    window.start();
    QVERIFY(window->FileM1.heldFile().has_value());
    QSignalSpy reloads(window.operator->(), &TForm1::storeLoaded);
    for (const Fields &fields : added) {
        const std::unique_ptr<TForm2> add = addWindow(window, fields);
        QTest::mouseClick(add->Button3, Qt::LeftButton);
        QVERIFY(window.waitLoaded());
        QCOMPARE(fixture.boxes().size(), 1);
        QCOMPARE(fixture.boxes().front().text, RecordAdded);
        fixture.clearBoxes();
        QCOMPARE(window->Box1->Get(window->Box1->Count() - 1), fields[0]);
    }
    QCOMPARE(reloads.count() == 0, inPlace);
    compareWithFreshLoad(window.operator->());
}

void tst_StoreWriter::changeMatchesFreshLoad_data()
{
    addChangeRows({ "edit", "delete", "undo" });
}

// An edit, a delete and a step back: the main window then shows what a fresh
// load of the new store shows, the chosen food's vitamins included.
void tst_StoreWriter::changeMatchesFreshLoad()
{
    QFETCH(QString, change);
    FormsFixture fixture;
    FormsFixture::answer(true);
    fixture.writeStore(storeOf(ThreeVitamins));
    MainWindow window;
    window.start();
    window->openVitamin(2);
    window->EditRecordItem->trigger();
    window->Editor->Fields.memos[3]->setPlainText(u"рыба;молоко"_s);
    QTest::mouseClick(window->Editor->SaveButton, Qt::LeftButton);
    QVERIFY(window.waitLoaded());
    if (change == u"delete"_s) {
        window->openVitamin(1);
        window->DeleteRecordItem->trigger();
    } else if (change == u"undo"_s) {
        window->UndoItem->trigger();
    }
    QVERIFY(window.waitLoaded());
    for (const forms::ShownBox &box : fixture.boxes())
        QCOMPARE(box.icon, QMessageBox::Question);
    compareWithFreshLoad(window.operator->());
}

// While a write waits and runs, the main window shows that the store is being
// saved, and the other windows take typing and choosing as ever.
void tst_StoreWriter::usableDuringAWrite()
{
    FormsFixture fixture;
    fixture.writeStore(storeOf(ThreeVitamins));
    MainWindow window;
    window.start();
    HeldLock lock;
    const std::unique_ptr<TForm2> add = addWindow(window, vitamin(u"Витамин D"_s, u"рыба"_s));
    QTest::mouseClick(add->Button3, Qt::LeftButton);
    QVERIFY(window->storeWriter().isBusy());

    const auto *label = window->findChild<QLabel *>(u"LoadingLabel"_s);
    QVERIFY(label->isVisible());
    QCOMPARE(label->text(), u"Сохранение справочника…"_s);
    QVERIFY(!window->Panel1->isEnabled());
    add->Memo2->clear();
    QTest::keyClicks(add->Memo2, u"typed"_s);
    QCOMPARE(add->Memo2->toPlainText(), u"typed"_s);
    window->searchAction->trigger();
    SearchWindow *search = window->searchWindow();
    QVERIFY(QTest::qWaitForWindowExposed(search));
    auto *query = search->findChild<QLineEdit *>(u"query"_s);
    auto *results = search->findChild<QListWidget *>(u"results"_s);
    typeKeys(query, u"печень"_s);
    QTRY_COMPARE(results->count(), 3);
    QTest::keyClick(results, Qt::Key_Down);
    QCOMPARE(results->currentRow(), 1);
    QVERIFY(window->storeWriter().isBusy());

    lock.release();
    QVERIFY(window.waitLoaded());
    QVERIFY(!label->isVisible());
    QVERIFY(window->Panel1->isEnabled());
    QCOMPARE(entries(window->Box1).last(), u"Витамин D"_s);
    // The search finds the added record too.
    query->clear();
    typeKeys(query, u"рыба"_s);
    QTRY_COMPARE(itemTexts(results).size(), 1);
    QVERIFY(itemTexts(results).front().startsWith(u"Витамин D"_s));
}

// A write asked for while another runs is refused with the message, and so is
// a reload; the write under way then ends as if alone.
void tst_StoreWriter::secondWriteRefused()
{
    FormsFixture fixture;
    FormsFixture::answer(true);
    fixture.writeStore(storeOf(ThreeVitamins));
    MainWindow window;
    window.start();
    window->openVitamin(1);
    HeldLock lock;
    const std::unique_ptr<TForm2> add = addWindow(window, vitamin(u"Витамин D"_s, u"рыба"_s));
    QTest::mouseClick(add->Button3, Qt::LeftButton);
    QVERIFY(window->storeWriter().isBusy());

    QTest::mouseClick(add->Button3, Qt::LeftButton);
    window->DeleteRecordItem->trigger();
    window->UndoItem->trigger();
    window->ReloadItem->trigger();
    window->EditRecordItem->trigger();
    QTest::mouseClick(window->Editor->SaveButton, Qt::LeftButton);
    QCOMPARE(fixture.boxes().size(), 5);
    for (const forms::ShownBox &box : fixture.boxes())
        QCOMPARE(box.text, StillSaving);
    QVERIFY(window->Editor->isVisible());
    fixture.clearBoxes();

    lock.release();
    QVERIFY(window.waitLoaded());
    QCOMPARE(fixture.boxes().size(), 1);
    QCOMPARE(fixture.boxes().front().text, RecordAdded);
    QCOMPARE(fixture.readStore(), storeOf(ThreeVitamins + QList<Fields> { vitamin(u"Витамин D"_s, u"рыба"_s) }));
}

// Another program replaces the store after the main window loaded it and
// before the add reads it: the add appends to that store, and the main window
// reads it again instead of adding to what it held.
void tst_StoreWriter::storeReplacedBeforeTheWriteReadIt()
{
    FormsFixture fixture;
    fixture.writeStore(storeOf(ThreeVitamins));
    MainWindow window;
    window.start();
    HeldLock lock;
    const Fields ours = vitamin(u"Витамин D"_s, u"рыба"_s);
    const std::unique_ptr<TForm2> add = addWindow(window, ours);
    QTest::mouseClick(add->Button3, Qt::LeftButton);
    QVERIFY(window->storeWriter().isBusy());
    const QList<Fields> theirs = { ThreeVitamins[0], vitamin(u"Витамин B2"_s, u"сыр"_s) };
    fixture.writeStore(storeOf(theirs), u"other"_s);
    QVERIFY(::rename("other", "vit1") == 0);
    lock.release();

    QVERIFY(window.waitLoaded());
    QCOMPARE(fixture.readStore(), storeOf(theirs + QList<Fields> { ours }));
    QCOMPARE(entries(window->Box1), (QStringList { u"Витамин A"_s, u"Витамин B2"_s, u"Витамин D"_s }));
    compareWithFreshLoad(window.operator->());
}

// The main window closed while a write runs: the write is finished before the
// close returns, the windows are gone, and what it would have said is left
// out.
void tst_StoreWriter::closedDuringAWrite()
{
    FormsFixture fixture;
    fixture.writeStore(storeOf(ThreeVitamins));
    MainWindow window;
    window.start();
    const Fields ours = vitamin(u"Витамин D"_s, u"рыба"_s);
    const std::unique_ptr<TForm2> add = addWindow(window, ours);
    Form2 = add.get();
    HeldLock lock;
    QTest::mouseClick(add->Button3, Qt::LeftButton);
    QVERIFY(window->storeWriter().isBusy());

    // The lock goes once the close has begun, from a thread of its own, as the
    // close waits on the GUI thread for the write.
    std::mutex mutex;
    std::condition_variable closing;
    bool closed = false;
    std::thread releaser([&] {
        std::unique_lock guard(mutex);
        closing.wait(guard, [&] { return closed; });
        lock.release();
    });
    struct CloseWatch : QObject {
        std::function<void()> seen;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Close)
                seen();
            return false;
        }
    } watch;
    watch.seen = [&] {
        const std::lock_guard guard(mutex);
        closed = true;
        closing.notify_one();
    };
    add->installEventFilter(&watch);
    window->close();
    releaser.join();
    Form2 = nullptr;

    QVERIFY(!window->storeWriter().isBusy());
    QVERIFY(!window->isVisible());
    QVERIFY(!add->isVisible());
    QCOMPARE(fixture.readStore(), storeOf(ThreeVitamins + QList<Fields> { ours }));
    QCOMPARE(QDir(fixture.path()).entryList(QDir::Files | QDir::Hidden), QStringList { u"vit1"_s });
    QCoreApplication::processEvents();
    QVERIFY(fixture.boxes().isEmpty());
}

void tst_StoreWriter::destroyedDuringAWrite_data()
{
    addChangeRows({ "edit", "delete" });
}

// The main window goes without being closed, as at the end of main(), while
// an edit or a delete runs on its writer: the write is finished whole first,
// with the edit window's working copy still there, and what it would have
// said afterwards is left out.
void tst_StoreWriter::destroyedDuringAWrite()
{
    QFETCH(QString, change);
    FormsFixture fixture;
    FormsFixture::answer(true);
    fixture.writeStore(storeOf(ThreeVitamins));
    std::optional<MainWindow> window(std::in_place);
    window->start();
    (*window)->openVitamin(2);
    HeldLock lock;
    QList<Fields> after = ThreeVitamins;
    if (change == u"edit"_s) {
        (*window)->EditRecordItem->trigger();
        (*window)->Editor->Fields.memos[3]->setPlainText(u"рыба"_s);
        QTest::mouseClick((*window)->Editor->SaveButton, Qt::LeftButton);
        after[1][3] = u"рыба"_s;
    } else {
        (*window)->DeleteRecordItem->trigger();
        after.removeAt(1);
    }
    QVERIFY((*window)->storeWriter().isBusy());

    // The write gets the lock as the window begins to go.
    std::thread releaser([&lock] { lock.release(); });
    window.reset();
    releaser.join();

    QCOMPARE(fixture.readStore(), storeOf(after));
    QCOMPARE(fixture.readStore(u"vit1.bak"_s), storeOf(ThreeVitamins));
    QCOMPARE(QDir(fixture.path()).entryList(QDir::Files | QDir::Hidden),
        (QStringList { u"vit1"_s, u"vit1.bak"_s, u"vit1.bak.info"_s }));
    QCoreApplication::processEvents();
    for (const forms::ShownBox &box : fixture.boxes())
        QCOMPARE(box.icon, QMessageBox::Question);
}

// A reload lets the old store go before reading the new one: when the new one
// cannot be read, the window is left empty and usable, and the next reload
// reads the store once it is back.
void tst_StoreWriter::reloadErrorLeavesAnEmptyWindow()
{
    FormsFixture fixture;
    fixture.writeStore(storeOf(ThreeVitamins));
    MainWindow window;
    window.start();
    window->openVitamin(2);
    QVERIFY(::rename("vit1", "kept") == 0);
    QVERIFY(QDir().mkdir(u"vit1"_s));

    window->ReloadItem->trigger();
    QVERIFY(window.waitLoaded());
    QCOMPARE(fixture.boxes().size(), 1);
    QCOMPARE(fixture.boxes().front().text, u"Cannot open file vit1."_s);
    QCOMPARE(window->Box1->Count(), 0);
    QCOMPARE(window->Box2->Count(), 0);
    QCOMPARE(window->FileM1.Count(), 0);
    QCOMPARE(window->storeView()->count(), 0);
    QVERIFY(window->Panel1->isEnabled());
    QVERIFY(!window->EditRecordItem->isEnabled());

    QVERIFY(QDir().rmdir(u"vit1"_s));
    QVERIFY(::rename("kept", "vit1") == 0);
    window->ReloadItem->trigger();
    QVERIFY(window.waitLoaded());
    QCOMPARE(entries(window->Box1), (QStringList { u"Витамин A"_s, u"Витамин B1"_s, u"Витамин C"_s }));
    QCOMPARE(fixture.boxes().size(), 1);
}

QTEST_MAIN(tst_StoreWriter)
#include "tst_storewriter.moc"
