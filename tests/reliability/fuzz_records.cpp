// SPDX-License-Identifier: GPL-3.0-or-later
// The store alone, without windows, so that the fuzzer runs thousands of
// inputs a second. One input is one store file: it is loaded, read as the
// three load steps read it (tag lines, record numbers, food lists, the tag
// index), then a record is added, the store is saved and reloaded. Nothing
// may be lost: every non-blank line the store had is still there, byte for
// byte and in order. Any broken promise aborts, so the fuzzer keeps the input.

#include "StoreOracle.h"

#include "Error.h"
#include "Records.h"
#include "WorkingList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const auto Vit1 = u"vit1"_s;
const auto Copy = u"vit1-copy"_s;

void check(bool kept, const char *promise)
{
    if (!kept) {
        std::fprintf(stderr, "broken: %s\n", promise);
        std::abort();
    }
}

QByteArray readBack(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A folder of its own for the whole run, in memory where there is one, so
// that a save costs no disk.
void enterFolder()
{
    static const std::unique_ptr<QTemporaryDir> folder = [] {
        auto dir = std::make_unique<QTemporaryDir>(QDir(u"/dev/shm"_s).exists()
                ? u"/dev/shm/zel-fuzz-records-XXXXXX"_s
                : QDir::tempPath() + u"/zel-fuzz-records-XXXXXX"_s);
        check(dir->isValid() && QDir::setCurrent(dir->path()), "a working folder");
        return dir;
    }();
}

// What the load steps read: each tag line's record number as the list keeps
// it beside the line, each food list cut at ';', and the index of the last
// tag line of each field and record.
void readAsLoadSteps(const store::WorkingList &list, const QList<QByteArray> &lines)
{
    qint32 records = 0;
    for (qsizetype i = 0; i < list.Count(); ++i) {
        const bool tag = store::isAnyTagLine(lines[i]);
        check(store::isAnyTagLine(list, i) == tag, "the list tells tag lines as the line does");
        if (tag && lines[i][0] == 'a')
            ++records;
        if (store::isTagLine(list, i, 'f')) {
            qsizetype items = 0;
            store::forEachFood(list.line(i + 1 < list.Count() ? i + 1 : i), [&items](QByteArrayView) { ++items; });
            check(items >= 1, "a food list gives at least one item");
        }
    }
    const store::TagIndex index(list, "asdfhjk", records);
    for (qint32 number = 1; number <= records; ++number) {
        for (const char letter : QByteArrayView("asdfhjk")) {
            const qsizetype at = index.lastLine(letter, number);
            check(at < 0 || (at < list.Count() && store::isTagLine(list, at, letter)), "the index finds tag lines");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    enterFolder();
    const QByteArray before(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        QFile file(Vit1);
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(before) == before.size(),
            "the input is written");
    }
    const QList<QByteArray> lines = rel::linesOf(before);

    store::WorkingList list;
    list.LoadFromFile(Vit1);
    check(rel::sameLines(list, lines), "the load gives the file's lines");
    readAsLoadSteps(list, lines);
    const std::optional<qint64> number = rel::nextNumberOf(lines);
    try {
        check(store::nextRecordNumber(list) == number, "records are numbered after the last 'a'");
    } catch (const store::Error &) {
        check(!number, "numbering fails only past 32 bits");
    }

    const store::RecordFields fields { "Name", "effect", "norm", "milk;eggs", "zinc", "symptoms", "factors" };
    store::WorkingList workingCopy;
    try {
        store::appendRecordToFile(workingCopy, Vit1, fields);
        check(number.has_value(), "the add fails past 32 bits");
    } catch (const store::Error &error) {
        check(!number && error.text().endsWith(u" is not a valid integer value"_s), "only numbering fails the add");
        check(readBack(Vit1) == before, "a failed add leaves the store as it was");
        return 0;
    }
    check(workingCopy.Count() == 0, "the add frees its working copy");
    const QByteArray after = readBack(Vit1);
    check(rel::nonBlank(rel::linesOf(after)) == rel::linesAfterAdd(before, *number, fields),
        "after the add every non-blank line is still there, in order, then the new record");

    store::WorkingList reloaded;
    reloaded.LoadFromFile(Vit1);
    check(rel::sameLines(reloaded, rel::linesOf(after)), "the saved store reloads into its lines");
    reloaded.SaveToFile(Copy);
    check(readBack(Copy) == after, "a reloaded store saves byte for byte");
    return 0;
}
