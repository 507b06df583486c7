// SPDX-License-Identifier: GPL-3.0-or-later
// The ration window: its opening (both tables read, the kept day's totals
// drawn) and one change of food, amount or group, on the bundled tables
// (argument 0) and on a composition table of 10,000 foods made from them.
#include "BenchStores.h"

#include "ComboBox.h"
#include "DataFiles.h"
#include "Ration.h"
#include "RationWindow.h"
#include "Support.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLocale>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A realistic day: breakfast, lunch, dinner.
const QStringList DayFoods = { u"каша овсяная"_s, u"молоко"_s, u"яблоко"_s, u"хлеб ржаной"_s, u"курица"_s,
    u"картофель (варёный)"_s, u"капуста белокочанная"_s, u"творог"_s };

// The bundled composition table's rows repeated, each copy under a name of
// its own («молоко 2») and with its figures scaled a little, up to `foods`
// rows.
QByteArray generatedTable(const QByteArray &bundled, qsizetype foods)
{
    QList<QByteArray> rows;
    QByteArray table;
    QByteArray header;
    for (const QByteArray &line : bundled.split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            table += line + '\n';
        else if (header.isEmpty())
            header = line;
        else
            rows.append(line);
    }
    table += header + '\n';
    // The nutrients stand between the five columns of the food and the four
    // of its sources.
    const qsizetype firstNutrient = 5;
    const qsizetype columns = header.count('\t') + 1;
    for (qsizetype i = 0; i < foods; ++i) {
        QList<QByteArray> cells = rows[i % rows.size()].split('\t');
        const qsizetype copy = i / rows.size();
        if (copy > 0) {
            cells[0] += ' ' + QByteArray::number(copy + 1);
            const double scale = 1 + double(copy % 7) / 10;
            for (qsizetype c = firstNutrient; c < columns - 4; ++c) {
                if (!cells[c].isEmpty())
                    cells[c] = QByteArray::number(cells[c].toDouble() * scale, 'g', 6);
            }
        }
        table += cells.join('\t') + '\n';
    }
    return table;
}

// The files of a benchmark's window: the tables, and a kept day of DayFoods
// each by its usual portion, in a scratch folder of its own.
RationWindow::Files filesFor(qint64 foods)
{
    const QString bundledFoods = store::bundledDataFile(QString::fromUtf16(store::CompositionFileName));
    RationWindow::Files files { bundledFoods, store::bundledDataFile(QString::fromUtf16(store::NormsFileName)),
        bench::scratchFolder(foods) + u"/ration.tsv"_s };
    const store::Composition bundled = store::Composition::load(bundledFoods);
    if (foods > 0) {
        files.foods = bench::scratchFolder(foods) + u"/foods.tsv"_s;
        QFile file(files.foods);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("cannot write " + files.foods.toStdString());
        file.write(generatedTable(bench::readWholeFile(bundledFoods), foods));
    }
    store::KeptRation day;
    for (const QString &name : DayFoods)
        day.entries.append({ name, bundled.foods()[bundled.foodIndex(name)].portion });
    store::writeKeptRation(files.kept, day);
    return files;
}

bool skipOnBoxes(benchmark::State &state, const QStringList &boxes)
{
    if (boxes.isEmpty())
        return false;
    static std::string message;
    message = (u"a message box came up: "_s + boxes.join(u" / "_s)).toStdString();
    state.SkipWithError(message.c_str());
    return true;
}

// Each iteration makes a new window, opens it and paints it once.
void BM_RationOpen(benchmark::State &state)
{
    const RationWindow::Files files = filesFor(state.range(0));
    QStringList boxes;
    forms::setBoxHook([&boxes](const forms::ShownBox &box) { boxes.append(box.text); });
    for (auto _ : state) {
        auto window = std::make_unique<RationWindow>(nullptr, files);
        forms::runHandler([&window] { window->open(); });
        window->repaint();
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    forms::setBoxHook({});
    skipOnBoxes(state, boxes);
}

// One change an iteration, in turn: another food chosen, its amount changed,
// the other group chosen; each redraws the window once.
void BM_RationChange(benchmark::State &state)
{
    const RationWindow::Files files = filesFor(state.range(0));
    QStringList boxes;
    forms::setBoxHook([&boxes](const forms::ShownBox &box) { boxes.append(box.text); });
    RationWindow window(nullptr, files);
    forms::runHandler([&window] { window.open(); });
    auto *product = window.findChild<forms::ComboBox *>(u"product"_s);
    auto *amount = window.findChild<QDoubleSpinBox *>(u"amount"_s);
    auto *group = window.findChild<QComboBox *>(u"group"_s);
    const qsizetype foods = product->Count();
    qint64 step = 0;
    for (auto _ : state) {
        switch (step % 3) {
        case 0:
            product->selectEntry((step * 7919) % foods);
            Q_EMIT product->userChanged();
            break;
        case 1:
            amount->setValue(amount->value() + 10);
            break;
        default:
            group->setCurrentIndex(int((group->currentIndex() + 1) % group->count()));
            break;
        }
        window.repaint();
        ++step;
    }
    forms::setBoxHook({});
    if (!skipOnBoxes(state, boxes))
        state.counters["foods"] = double(foods);
}

[[maybe_unused]] const bool registered = [] {
    for (const qint64 foods : { 0, 10000 }) {
        benchmark::RegisterBenchmark("BM_RationOpen", &BM_RationOpen)->Arg(foods)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_RationChange", &BM_RationChange)->Arg(foods)->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
