// SPDX-License-Identifier: GPL-3.0-or-later
// One fuzz input is one store file. It goes through everything that reads the
// store: the load, the main window's three load steps and every choice it
// offers, then one add through the add window, a save and a reload. Any
// broken promise aborts, so the fuzzer keeps the input.

#include "StoreOracle.h"

#include "Cp1251.h"
#include "Error.h"
#include "StoreWriter.h"
#include "Support.h"
#include "Unit2.h"
#include "WorkingList.h"
#include "Zelmora.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const auto Vit1 = u"vit1"_s;
const auto Copy = u"vit1-copy"_s;
const auto RecordAdded = u"Запись в Базу данных произведена успешно!"_s;
// Enough of the product page to reach every kind of food list without making
// each run slow.
constexpr qsizetype FoodsChosen = 64;

[[noreturn]] void broken(const char *promise)
{
    std::fprintf(stderr, "broken: %s\n", promise);
    std::abort();
}

void check(bool kept, const char *promise)
{
    if (!kept)
        broken(promise);
}

QByteArray readBack(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeStore(const QString &name, const uint8_t *data, size_t size)
{
    QFile file(name);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "the input can be written");
    check(file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size), "the input is written");
}

// What the program keeps for the whole run: the application, a folder of its
// own (in memory where there is one, so a save costs no disk) and the add
// window with the writer it writes through, which live as long as the program
// does.
struct Program {
    Program()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_store";
        static char *argv[] = { name, nullptr };
        application = std::make_unique<QApplication>(argc, argv);
        folder = std::make_unique<QTemporaryDir>(
            QDir(u"/dev/shm"_s).exists() ? u"/dev/shm/zel-fuzz-XXXXXX"_s : QDir::tempPath() + u"/zel-fuzz-XXXXXX"_s);
        check(folder->isValid() && QDir::setCurrent(folder->path()), "a working folder");
        forms::setBoxHook([this](const forms::ShownBox &box) { boxes.append(box); });
        writer = std::make_unique<forms::StoreWriter>();
        addWindow = std::make_unique<TForm2>(*writer);
        Form2 = addWindow.get();
    }

    std::unique_ptr<QApplication> application;
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<forms::StoreWriter> writer;
    std::unique_ptr<TForm2> addWindow;
    QList<forms::ShownBox> boxes;
};

Program &program()
{
    static Program instance;
    return instance;
}

void browse(Program &p, const QList<QByteArray> &lines)
{
    TForm1 window;
    Form1 = &window;
    forms::runHandler([&window] { window.FormShow(&window); });
    while (window.isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    check(p.boxes.isEmpty(), "the load steps raise no error");
    check(rel::sameLines(window.FileM1, lines), "the main window holds the file's lines");
    const QList<QByteArray> names = rel::namesOf(lines);
    check(window.Box1->Count() == names.size(), "Box1 holds one entry per record");
    for (qsizetype i = 0; i < names.size(); ++i)
        check(window.Box1->Get(i) == store::cp1251::decode(names[i]), "Box1's entries are the records' names");

    for (qsizetype i = 0; i < window.Box1->Count(); ++i) {
        window.Box1->selectEntry(i);
        forms::runHandler([&window] { window.Box1Change(window.Box1); });
    }
    for (qsizetype i = 0; i < std::min(window.Box2->Count(), FoodsChosen); ++i) {
        window.Box2->selectEntry(i);
        forms::runHandler([&window] { window.Box2Change(window.Box2); });
        // The first and the last vitamin found: one food may be named
        // thousands of times.
        const int found = window.ListBox2->count();
        for (const int row : { 0, found - 1 }) {
            if (row < 0)
                continue;
            window.ListBox2->setCurrentRow(row);
            forms::runHandler([&window] { window.ListBox2DblClick(window.ListBox2); });
        }
    }
    check(p.boxes.isEmpty(), "choosing vitamins and foods raises no error");
    Form1 = nullptr;
}

void addOneRecord(Program &p, const QByteArray &before, const QList<QByteArray> &lines)
{
    static const char *const values[] = { "Name", "effect", "norm", "milk;eggs", "zinc", "symptoms", "factors" };
    store::RecordFields fields;
    const std::array<QPlainTextEdit *, 7> boxes = { p.addWindow->Memo1, p.addWindow->Memo2, p.addWindow->Memo3,
        p.addWindow->Memo4, p.addWindow->Memo5, p.addWindow->Memo6, p.addWindow->Memo7 };
    for (size_t i = 0; i < fields.size(); ++i) {
        fields[i] = values[i];
        boxes[i]->setPlainText(QString::fromLatin1(values[i]));
    }
    forms::runHandler([&p] { p.addWindow->Button3Click(p.addWindow->Button3); });
    while (p.writer->isBusy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    check(p.boxes.size() == 1, "an add shows one box");
    const forms::ShownBox box = p.boxes.takeFirst();
    const QByteArray after = readBack(Vit1);
    const std::optional<qint64> number = rel::nextNumberOf(lines);
    if (!number) {
        check(box.icon == QMessageBox::Critical && box.text.endsWith(u" is not a valid integer value."_s),
            "a record number past 32 bits fails the add with the conversion error");
        check(after == before, "a failed add leaves the store as it was");
        return;
    }
    check(box.text == RecordAdded, "the add succeeds");
    check(rel::nonBlank(rel::linesOf(after)) == rel::linesAfterAdd(before, *number, fields),
        "after the add every non-blank line is still there, in order, then the new record");

    // The saved store reads back into its own lines, and saves into the same
    // bytes again.
    store::WorkingList reloaded;
    reloaded.LoadFromFile(Vit1);
    check(rel::sameLines(reloaded, rel::linesOf(after)), "the saved store reloads into its lines");
    reloaded.SaveToFile(Copy);
    check(readBack(Copy) == after, "a reloaded store saves byte for byte");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Program &p = program();
    writeStore(Vit1, data, size);
    const QByteArray before = readBack(Vit1);
    const QList<QByteArray> lines = rel::linesOf(before);

    store::WorkingList list;
    list.LoadFromFile(Vit1);
    check(rel::sameLines(list, lines), "the load gives the file's lines");
    for (qsizetype i = 0; i <= list.Count(); ++i) {
        const QByteArray got = list.Get(i);
        check(i == list.Count() ? got.isEmpty() : got == lines[i].first(std::min<qsizetype>(lines[i].size(), 4096)),
            "Get gives a line's first 4096 bytes");
    }
    try {
        check(store::nextRecordNumber(list) == rel::nextNumberOf(lines), "records are numbered after the last 'a'");
    } catch (const store::Error &) {
        check(!rel::nextNumberOf(lines), "numbering fails only past 32 bits");
    }

    browse(p, lines);
    addOneRecord(p, before, lines);
    p.boxes.clear();
    return 0;
}
