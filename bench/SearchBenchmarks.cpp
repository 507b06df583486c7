// SPDX-License-Identifier: GPL-3.0-or-later
// The search: building the index over a generated store, and a query typed
// into the real search window letter by letter.
#include "BenchStores.h"

#include "SearchIndex.h"
#include "SearchWindow.h"
#include "Support.h"
#include "WorkingList.h"
#include "Zelmora.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Every word of it is in every generated store's texts.
const QString TypedQuery = u"кровь кости"_s;
// A word of the texts and one mistyped twice, so that from its seventh
// letter on no word begins with what is typed and the nearest words are
// looked for.
const QString MistypedQuery = u"слабость усталасть"_s;

// Each build indexes a list loaded once, like the one the main window holds.
void BM_SearchIndex(benchmark::State &state)
{
    const qint64 records = state.range(0);
    const QString fileName = bench::storeFileFor(records);
    store::WorkingList list;
    list.LoadFromFile(fileName);
    qint64 memory = 0;
    // What the process grows by while the index is built (its peak) and with
    // the index built, from the process's own figures, last iteration's.
    qint64 peakGrowthKb = 0;
    qint64 keptKb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const qint64 before = bench::statusKb("VmRSS:");
        bench::resetPeak();
        state.ResumeTiming();
        const store::SearchIndex index(list, qint32(records));
        memory = index.memoryBytes();
        benchmark::DoNotOptimize(memory);
        state.PauseTiming();
        peakGrowthKb = bench::statusKb("VmHWM:") - before;
        keptKb = bench::statusKb("VmRSS:") - before;
        state.ResumeTiming();
    }
    const qint64 size = QFile(fileName).size();
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["index_mb"] = double(memory) / double(1 << 20);
    state.counters["memory_ratio"] = double(memory) / double(size);
    state.counters["peak_growth_ratio"] = double(peakGrowthKb) * 1024 / double(size);
    state.counters["kept_ratio"] = double(keptKb) * 1024 / double(size);
}

// Each iteration is one keystroke of `typed` into the query field of a
// search window over the loaded store: the results listed and the first
// one's fields shown. Emptying the field between two typings is not timed.
void typeIntoSearch(benchmark::State &state, const QString &typed)
{
    const qint64 records = state.range(0);
    QDir::setCurrent(bench::storeFolderFor(records));
    QStringList boxes;
    forms::setBoxHook([&boxes](const forms::ShownBox &box) { boxes.append(box.text); });
    auto window = std::make_unique<TForm1>();
    Form1 = window.get();
    window->show();
    window->openSearch(nullptr);
    SearchWindow *search = window->searchWindow();
    auto *query = search->findChild<QLineEdit *>(u"query"_s);
    auto *status = search->findChild<QLabel *>(u"status"_s);
    auto *results = search->findChild<QListWidget *>(u"results"_s);
    // The first query waits for the index.
    query->setText(u"к"_s);
    const bool indexed = QTest::qWaitFor([status] { return status->text().startsWith(u"Найдено"_s); }, 600000);
    query->clear();

    // Once untimed: the whole query finds records.
    const auto typeKey = [query](QChar c) {
        QTest::sendKeyEvent(QTest::Click, query, Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
    };
    for (const QChar c : typed)
        typeKey(c);
    const QString found = status->text();
    const int listed = results->count();
    query->clear();

    qsizetype next = 0;
    qint64 slowest = 0;
    QElapsedTimer keystroke;
    for (auto _ : state) {
        if (next == typed.size()) {
            state.PauseTiming();
            query->clear();
            next = 0;
            state.ResumeTiming();
        }
        keystroke.start();
        typeKey(typed[next++]);
        slowest = std::max(slowest, keystroke.nsecsElapsed());
    }
    if (!indexed)
        state.SkipWithError("the index was never built");
    else if (!boxes.isEmpty())
        state.SkipWithError("a message box came up");
    else if (listed == 0 || !found.startsWith(u"Найдено"_s))
        state.SkipWithError("the typed query found nothing");
    state.counters["listed"] = double(listed);
    state.counters["slowest_ms"] = double(slowest) / 1e6;
    state.SetLabel(found.toStdString());
    Form1 = nullptr;
    window.reset();
    forms::setBoxHook({});
}

void BM_SearchKeystroke(benchmark::State &state)
{
    typeIntoSearch(state, TypedQuery);
}

void BM_SearchKeystrokeTypo(benchmark::State &state)
{
    typeIntoSearch(state, MistypedQuery);
}

void storeSizes(benchmark::internal::Benchmark *b)
{
    for (const qint64 records : { 1000, 10000, 100000, 1000000 })
        b->Arg(records);
    b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_SearchIndex)->Apply(storeSizes);
BENCHMARK(BM_SearchKeystroke)->Apply(storeSizes);
BENCHMARK(BM_SearchKeystrokeTypo)->Apply(storeSizes);
