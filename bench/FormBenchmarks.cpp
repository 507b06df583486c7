// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's handlers over generated stores, on a real TForm1 shown
// offscreen. They are registered size by size, so that each store is loaded
// into a window once for all of them.
#include "BenchStores.h"

#include "Cp1251.h"
#include "PrefixIndex.h"
#include "Records.h"
#include "StoreWriter.h"
#include "Support.h"
#include "Unit2.h"
#include "Zelmora.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Error boxes would wait for a click that never comes: they are collected
// and fail the benchmark instead.
QStringList &shownBoxes()
{
    static QStringList boxes;
    return boxes;
}

void collectBoxes()
{
    shownBoxes().clear();
    forms::setBoxHook([](const forms::ShownBox &box) { shownBoxes().append(box.text); });
}

bool skipOnBoxes(benchmark::State &state)
{
    if (shownBoxes().isEmpty())
        return false;
    static std::string message;
    message = (u"a message box came up: "_s + shownBoxes().join(u" / "_s)).toStdString();
    state.SkipWithError(message.c_str());
    return true;
}

// The main window after its first show over one store; one store at a time,
// as the largest takes gigabytes.
struct LoadedWindow {
    qint64 records = -1;
    std::unique_ptr<TForm1> window;
};

LoadedWindow &loaded()
{
    static LoadedWindow instance;
    return instance;
}

void dropLoadedWindow()
{
    Form1 = nullptr;
    loaded().window.reset();
    loaded().records = -1;
}

TForm1 &loadedWindow(qint64 records)
{
    if (loaded().records != records) {
        dropLoadedWindow();
        QDir::setCurrent(bench::storeFolderFor(records));
        collectBoxes();
        loaded().window = std::make_unique<TForm1>();
        Form1 = loaded().window.get();
        loaded().window->show();
        if (!QTest::qWaitForWindowExposed(loaded().window.get())
            || !QTest::qWaitFor([] { return !loaded().window->isLoading(); }, 600'000))
            throw std::runtime_error("the main window was never shown filled");
        loaded().records = records;
    }
    return *loaded().window;
}

// The food named most often over all food lists, and how often.
QString commonestFood(const store::WorkingList &store)
{
    QHash<QByteArrayView, int> counts;
    for (qsizetype i = 0; i + 1 < store.Count(); ++i) {
        if (store::isTagLine(store.line(i), 'f')) {
            for (const QByteArrayView food : store::SplitFoodList(store.line(i + 1)))
                ++counts[food];
        }
    }
    QByteArrayView best;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most || (it.value() == most && it.key() < best)) {
            best = it.key();
            most = it.value();
        }
    }
    return store::cp1251::decode(best);
}

void showPage(TForm1 &window, int index)
{
    window.Tab->setCurrentIndex(index);
    QCoreApplication::processEvents();
}

void BM_StartupSteps(benchmark::State &state)
{
    dropLoadedWindow();
    QDir::setCurrent(bench::storeFolderFor(state.range(0)));
    collectBoxes();
    qsizetype vitamins = 0;
    qsizetype products = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<TForm1>();
        state.ResumeTiming();
        window->FormShow(nullptr);
        while (window->isLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.PauseTiming();
        vitamins = window->Box1->Count();
        products = window->Box2->Count();
        window.reset();
        state.ResumeTiming();
    }
    if (skipOnBoxes(state))
        return;
    if (vitamins != state.range(0))
        state.SkipWithError("the vitamin list is not one entry per record");
    state.counters["vitamins"] = double(vitamins);
    state.counters["products"] = double(products);
}

void BM_Box1Change(benchmark::State &state)
{
    TForm1 &window = loadedWindow(state.range(0));
    showPage(window, 0);
    window.Box1->selectEntry(window.Box1->Count() - 1);
    for (auto _ : state) {
        window.Box1Change(window.Box1);
        QCoreApplication::processEvents();
    }
    if (!skipOnBoxes(state) && window.Memo2->toPlainText().isEmpty())
        state.SkipWithError("the last vitamin's fields were not shown");
}

void BM_FindVitaminsByProduct(benchmark::State &state)
{
    TForm1 &window = loadedWindow(state.range(0));
    showPage(window, 1);
    const QString food = commonestFood(window.FileM1);
    qsizetype entry = -1;
    for (qsizetype i = 0; i < window.Box2->Count() && entry < 0; ++i) {
        if (window.Box2->Get(i) == food)
            entry = i;
    }
    window.Box2->selectEntry(entry);
    for (auto _ : state) {
        window.Box2Change(window.Box2);
        QCoreApplication::processEvents();
    }
    if (skipOnBoxes(state))
        return;
    if (entry < 0 || window.ListBox2->count() == 0)
        state.SkipWithError("the commonest food listed no vitamins");
    state.counters["listed"] = double(window.ListBox2->count());
}

// One key press and release that types `text`, as a keyboard with Cyrillic
// letters sends it (QTest only knows Latin-1 keys).
void typeKey(QWidget &widget, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&widget, &release);
}

// Empties a box's edit field with nothing selected, as after Backspace.
void emptyBox(forms::ComboBox &box)
{
    box.selectEntry(-1);
    box.lineEdit()->clear();
}

QStringList entriesOf(const forms::ComboBox &box)
{
    QStringList entries;
    entries.reserve(box.Count());
    for (qsizetype i = 0; i < box.Count(); ++i)
        entries.append(box.Get(i));
    return entries;
}

// Fills Box1 as the load does: its entries with their completion index,
// built beforehand.
void refill(forms::ComboBox &box, const QStringList &entries)
{
    box.setEntries(entries, std::make_unique<store::PrefixIndex>(entries));
}

// Two keys typed into a freshly filled, emptied Box1: a letter that completes
// a vitamin (Box1Change shows its fields), then one that no vitamin continues
// with. Every iteration fills the box again, so each is the first key typed
// into a box as the load leaves it.
void BM_CompleteKeystroke(benchmark::State &state)
{
    TForm1 &window = loadedWindow(state.range(0));
    showPage(window, 0);
    forms::ComboBox &box = *window.Box1;
    const QStringList names = entriesOf(box);
    const QString completes = box.Get(box.Count() / 2).left(1);
    const QString matchesNone = u"ъ"_s;
    if (box.firstEntryWithPrefix(completes) < 0 || box.firstEntryWithPrefix(completes + matchesNone) >= 0) {
        state.SkipWithError("no keystrokes of the kinds wanted in this store");
        return;
    }
    qsizetype completed = -1;
    for (auto _ : state) {
        state.PauseTiming();
        refill(box, names);
        emptyBox(box);
        window.Memo2->clear();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        typeKey(box, completes);
        state.PauseTiming();
        completed = box.currentIndex();
        state.ResumeTiming();
        typeKey(box, matchesNone);
        QCoreApplication::processEvents();
    }
    if (skipOnBoxes(state))
        return;
    if (completed < 0 || window.Memo2->toPlainText().isEmpty())
        state.SkipWithError("the first key did not complete a vitamin and show it");
    else if (box.lineEdit()->text() != completes + matchesNone || box.currentIndex() != -1)
        state.SkipWithError("the keystrokes did not edit the box as expected");
    emptyBox(box);
    state.counters["entries"] = double(names.size());
}

// Each iteration opens the drop-down of a box just made with Box1's entries,
// in Box1's place, so that every opening is a first one.
void BM_FirstPopup(benchmark::State &state)
{
    TForm1 &window = loadedWindow(state.range(0));
    showPage(window, 0);
    const QStringList names = entriesOf(*window.Box1);
    for (auto _ : state) {
        state.PauseTiming();
        auto box = std::make_unique<forms::ComboBox>(window.Box1->parentWidget());
        box->setGeometry(window.Box1->geometry());
        refill(*box, names);
        box->show();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        box->showPopup();
        QCoreApplication::processEvents();
        state.PauseTiming();
        box->hidePopup();
        box.reset();
        state.ResumeTiming();
    }
    skipOnBoxes(state);
    state.counters["entries"] = double(names.size());
}

// "Добавить" in the add window with the seven fields filled, as the user's
// click runs it, until its message: the store read, the record appended, the
// file rewritten and saved on the writer's thread (the message is recorded
// instead of shown).
void BM_AddThroughWindow(benchmark::State &state)
{
    dropLoadedWindow();
    const bench::ScratchStore scratch(state.range(0));
    QDir::setCurrent(scratch.folder());
    collectBoxes();
    forms::StoreWriter writer;
    TForm2 window(writer);
    const store::RecordFields fields = bench::newRecord();
    const std::array<QPlainTextEdit *, 7> boxes
        = { window.Memo1, window.Memo2, window.Memo3, window.Memo4, window.Memo5, window.Memo6, window.Memo7 };
    for (size_t i = 0; i < boxes.size(); ++i)
        boxes[i]->setPlainText(store::cp1251::decode(fields[i]));
    for (auto _ : state) {
        state.PauseTiming();
        scratch.cutBack();
        state.ResumeTiming();
        forms::runHandler([&window] { window.Button3Click(window.Button3); });
        // The add runs in the background: it has ended once its message is
        // shown, back on this thread.
        while (writer.isBusy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    const QStringList expected(qsizetype(state.iterations()), u"Запись в Базу данных произведена успешно!"_s);
    if (shownBoxes() != expected)
        state.SkipWithError(("unexpected boxes: " + shownBoxes().join(u" / "_s).toStdString()).c_str());
    else if (!scratch.holdsOneAdd())
        state.SkipWithError("the add wrote other bytes than expected");
    state.SetBytesProcessed(state.iterations() * QFile(bench::storeFileFor(state.range(0))).size());
}

// Size by size, every handler benchmark, so that each store is loaded once.
[[maybe_unused]] const bool registered = [] {
    for (const qint64 records : { 1000, 10000, 100000, 1000000 }) {
        for (const auto &[name, function] : {
                 std::pair { "BM_StartupSteps", &BM_StartupSteps },
                 { "BM_Box1Change", &BM_Box1Change },
                 { "BM_FindVitaminsByProduct", &BM_FindVitaminsByProduct },
             }) {
            benchmark::RegisterBenchmark(name, function)->Arg(records)->Unit(benchmark::kMillisecond);
        }
        // Each iteration fills Box1 anew (untimed, but a second at 1M).
        for (const auto &[name, function] : {
                 std::pair { "BM_CompleteKeystroke", &BM_CompleteKeystroke },
                 { "BM_FirstPopup", &BM_FirstPopup },
             }) {
            benchmark::RegisterBenchmark(name, function)->Arg(records)->Unit(benchmark::kMillisecond)->Iterations(20);
        }
        // The add's work is on the writer's thread: iterations are counted
        // by the wall clock, not by this thread's processor time.
        benchmark::RegisterBenchmark("BM_AddThroughWindow", &BM_AddThroughWindow)
            ->Arg(records)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return true;
}();

} // namespace

// Frees the last store's window before the program ends, while the
// application object still exists.
void releaseFormBenchmarks()
{
    dropLoadedWindow();
    forms::setBoxHook({});
}
