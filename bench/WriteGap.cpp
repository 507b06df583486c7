// SPDX-License-Identifier: GPL-3.0-or-later
// The writes as the user meets them: the real main window and add window on
// a copy of a generated store, loaded, then an add, an edit of record 1, its
// delete, the step back and a reload ("Обновить"), one after another through
// the windows' own controls. For each it prints, tab-separated: the
// operation, the records, the milliseconds until the main window shows the
// change, the longest gap between two ticks of a 10 ms timer on the GUI
// thread meanwhile (how long the windows were frozen), the process's peak
// memory during it (VmHWM, reset through /proc/self/clear_refs right before)
// and its peak once loaded, in kB.
//
// Usage: zel-writegap RECORDS (in any folder; the copy goes to the
// generated store's scratch folder).
#include "BenchStores.h"

#include "Cp1251.h"
#include "EditWindow.h"
#include "StoreWriter.h"
#include "Support.h"
#include "Unit2.h"
#include "Zelmora.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <array>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

bool writeOrLoadRunning(TForm1 &window)
{
    return window.storeWriter().isBusy() || window.isLoading();
}

// Runs the user's steps, each as one event as a click or a key would come,
// then the event loop until `shown` holds, a 10 ms timer ticking on the GUI
// thread; returns the milliseconds taken and the longest gap between ticks.
std::pair<double, double> runUntil(const std::vector<std::function<void()>> &steps, const std::function<bool()> &shown)
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticks;
    ticks.setInterval(10);
    ticks.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    ticks.start();
    for (const std::function<void()> &step : steps) {
        QTimer::singleShot(0, step);
        QCoreApplication::processEvents();
    }
    while (!shown())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const qint64 end = clock.nsecsElapsed();
    longest = std::max(longest, end - last);
    return { double(end) / 1e6, double(longest) / 1e6 };
}

// Waits until the store's change time is far enough behind, as a user's
// store is when the program starts: a load then knows the file again.
void letSettle(const char *name)
{
    for (;;) {
        struct stat info { };
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        if (::stat(name, &info) != 0)
            throw std::runtime_error("no store to measure");
        const qint64 changed = qint64(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
        if (changed + 2 * store::WorkingList::SettleTimeNs < qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zel-writegap RECORDS\n");
        return 2;
    }
    const qint64 records = QByteArray(argv[1]).toLongLong();
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    try {
        const QString original = bench::storeFileFor(records);
        const QString folder = bench::scratchFolder(records) + u"/writes"_s;
        QDir().mkpath(folder);
        QDir::setCurrent(folder);
        ::unlink("vit1");
        ::unlink("vit1.bak");
        // A second name for the generated store: every write renames a new
        // file over the name, so the generated store keeps its bytes.
        if (::link(QFile::encodeName(original).constData(), "vit1") != 0)
            throw std::runtime_error("cannot link the generated store");
        letSettle("vit1");

        QStringList boxes;
        forms::setBoxHook([&boxes](const forms::ShownBox &box) {
            if (box.icon != QMessageBox::Question)
                boxes.append(box.text);
        });
        forms::setAnswerHook([](const forms::ShownBox &) { return true; });

        TForm1 window;
        Form1 = &window;
        TForm2 addWindow(window.storeWriter());
        Form2 = &addWindow;
        window.show();
        while (!window.isVisible() || window.isLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const qint64 loadedPeak = bench::statusKb("VmHWM:");
        const qsizetype n = window.Box1->Count();
        if (n != records)
            throw std::runtime_error("the store did not load whole");

        const store::RecordFields fields = bench::newRecord();
        const std::array<QPlainTextEdit *, 7> addBoxes = { addWindow.Memo1, addWindow.Memo2, addWindow.Memo3,
            addWindow.Memo4, addWindow.Memo5, addWindow.Memo6, addWindow.Memo7 };
        for (size_t i = 0; i < addBoxes.size(); ++i)
            addBoxes[i]->setPlainText(store::cp1251::decode(fields[i]));
        const QString added = store::cp1251::decode(fields[0]);
        const QString edited = u"Изменённая запись"_s;

        struct Operation {
            const char *name;
            std::vector<std::function<void()>> steps;
            std::function<bool()> shown;
        };
        const auto idle = [&window] { return !writeOrLoadRunning(window); };
        const Operation operations[] = {
            { "add", { [&] { addWindow.Button3->click(); } },
                [&] { return idle() && window.Box1->Count() == n + 1 && window.Box1->Get(n) == added; } },
            { "edit",
                { [&] { window.openVitamin(1); }, [&] { window.EditRecordItem->trigger(); },
                    [&] { window.Editor->Fields.memos[0]->setPlainText(edited); },
                    [&] { window.Editor->SaveButton->click(); } },
                [&] { return idle() && window.Box1->Get(0) == edited; } },
            { "delete", { [&] { window.openVitamin(1); }, [&] { window.DeleteRecordItem->trigger(); } },
                [&] { return idle() && window.Box1->Count() == n; } },
            { "undo", { [&] { window.UndoItem->trigger(); } },
                [&] { return idle() && window.Box1->Count() == n + 1 && window.Box1->Get(0) == edited; } },
            { "reload", { [&] { window.ReloadItem->trigger(); } },
                [&] { return idle() && window.Box1->Count() == n + 1; } },
        };
        for (const Operation &operation : operations) {
            boxes.clear();
            bench::resetPeak();
            const auto [milliseconds, gap] = runUntil(operation.steps, operation.shown);
            const qint64 peak = bench::statusKb("VmHWM:");
            for (const QString &box : boxes) {
                if (box != u"Запись в Базу данных произведена успешно!"_s)
                    throw std::runtime_error("a message came up: " + box.toStdString());
            }
            std::printf(
                "%s\t%lld\t%.1f\t%.1f\t%lld\t%lld\n", operation.name, records, milliseconds, gap, peak, loadedPeak);
            std::fflush(stdout);
        }
        Form2 = nullptr;
        Form1 = nullptr;
        forms::setBoxHook({});
        forms::setAnswerHook({});
    } catch (const std::exception &error) {
        std::fprintf(stderr, "zel-writegap: %s\n", error.what());
        return 1;
    }
    return 0;
}
