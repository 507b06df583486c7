// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Child.h"
#include "StoreFixture.h"
#include "StoreOracle.h"

#include "RecordEdit.h"
#include "Records.h"
#include "WorkingList.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTest>

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>

// The store's write operations as the fault tests run them. Each fault test
// takes its operation from an `operation` column filled by forEachOperation,
// so an operation added to writeOperations() meets every fault.
namespace rel {

struct WriteOperation {
    const char *name;
    // The whole operation as the program runs it, on the store `fileName`.
    std::function<void(store::WorkingList &workingCopy, const QString &fileName)> run;
    // Its change alone, for a test that calls store::rewriteStore itself to
    // mark the moment the save begins; empty for an operation that does not
    // go through rewriteStore.
    std::function<void(store::WorkingList &list)> change;
    // The store one operation makes of `before` (any line breaks, no blank
    // line; an edit and a delete want records of one value line per field,
    // as makeStore writes them), worked out apart from the store's code.
    std::function<QByteArray(const QByteArray &before)> after;
    // Whether the operation keeps the store it replaces as vit1.bak, with
    // vit1.bak.info beside it.
    bool keepsBackup = false;
    // Whether the operation is the step back, which needs a backup to begin
    // with (backupFor) and makes no new store of its own: it swaps vit1 and
    // vit1.bak.
    bool undoes = false;
};

inline QByteArray crlfLines(const QList<QByteArray> &lines)
{
    QByteArray bytes;
    for (const QByteArray &line : lines)
        bytes += line + "\r\n";
    return bytes;
}

// Where the line `count` lines after the one at `from` in `bytes` starts;
// CR LF, LF and CR each end a line.
inline qsizetype lineStart(const QByteArray &bytes, qsizetype count, qsizetype from = 0)
{
    qsizetype at = from;
    for (; count > 0 && at < bytes.size(); --count) {
        while (at < bytes.size() && bytes[at] != '\r' && bytes[at] != '\n')
            ++at;
        at += at + 1 < bytes.size() && bytes[at] == '\r' && bytes[at + 1] == '\n' ? 2 : 1;
    }
    return std::min(at, bytes.size());
}

// The lines of the first record of the store `fileName`, as the edit window
// reads them when it opens, with its fields.
inline QByteArrayList firstRecord(const QString &fileName, store::RecordFields *fields = nullptr)
{
    store::WorkingList list;
    list.LoadFromFile(fileName);
    const store::RecordLayout layout(list);
    if (layout.count() < 1)
        throw std::runtime_error("the store has no record to change");
    if (fields)
        *fields = store::fieldsOf(list, layout, 1);
    return store::recordLines(list, layout, 1);
}

// The store without its first record of fourteen lines, every later tag line
// (the even lines) numbered one lower, every line end kept.
inline QByteArray withoutFirstRecord(const QByteArray &before)
{
    QByteArray result;
    qsizetype at = lineStart(before, 14);
    for (qsizetype line = 0; at < before.size(); ++line) {
        const qsizetype next = lineStart(before, 1, at);
        qsizetype end = next;
        while (end > at && (before[end - 1] == '\r' || before[end - 1] == '\n'))
            --end;
        if (line % 2 == 0)
            result += before[at] + QByteArray::number(line / 14 + 1) + before.sliced(end, next - end);
        else
            result += before.sliced(at, next - at);
        at = next;
    }
    return result;
}

// The store with the first record's name marked as an earlier one, or the
// mark taken off again: what a backup of `store` holds for the step back, and
// what the step back makes of it. Any line breaks; the name is the second
// line.
inline QByteArray toggledFirstName(const QByteArray &store)
{
    const QByteArray Mark = "-previous";
    const qsizetype start = lineStart(store, 1);
    qsizetype end = start;
    while (end < store.size() && store[end] != '\r' && store[end] != '\n')
        ++end;
    QByteArray result = store;
    if (store.sliced(start, end - start).endsWith(Mark))
        result.remove(end - Mark.size(), Mark.size());
    else
        result.insert(end, Mark);
    return result;
}

inline const QList<WriteOperation> &writeOperations()
{
    static const store::RecordFields fields = recordFields("new");
    static const QList<WriteOperation> operations {
        {
            "add",
            [](store::WorkingList &workingCopy, const QString &fileName) {
                store::appendRecordToFile(workingCopy, fileName, fields);
            },
            [](store::WorkingList &list) {
                store::addRecord(list, store::nextRecordNumber(list), fields);
                store::removeBlankLines(list);
            },
            [](const QByteArray &before) {
                const QList<QByteArray> lines = linesOf(before);
                return crlfLines(linesAfterAdd(before, nextNumberOf(lines).value_or(0), fields));
            },
        },
        {
            "edit",
            [](store::WorkingList &workingCopy, const QString &fileName) {
                store::RecordFields edited;
                const QByteArrayList record = firstRecord(fileName, &edited);
                edited[0] += "-edited";
                store::editRecordInFile(workingCopy, fileName, 1, record, edited);
            },
            {},
            [](const QByteArray &before) {
                QList<QByteArray> record = linesOf(before).first(14);
                record[1] += "-edited";
                return crlfLines(record) + before.sliced(lineStart(before, 14));
            },
            true,
        },
        {
            "delete",
            [](store::WorkingList &workingCopy, const QString &fileName) {
                store::deleteRecordFromFile(workingCopy, fileName, 1, firstRecord(fileName));
            },
            {},
            withoutFirstRecord,
            true,
        },
        {
            "undo",
            [](store::WorkingList &workingCopy, const QString &fileName) {
                store::undoLastChange(workingCopy, fileName, store::checkUndo(fileName).store);
            },
            {},
            toggledFirstName,
            true,
            true,
        },
    };
    return operations;
}

// What operation `index` needs as vit1.bak beside the store `before` before
// it can run: the step back a backup, the others nothing.
inline std::optional<QByteArray> backupFor(int index, const QByteArray &before)
{
    if (writeOperations()[index].undoes)
        return toggledFirstName(before);
    return std::nullopt;
}

// Writes the store `before` as `fileName` for operation `index`, and the
// backup it needs beside it (backupFor).
inline void writeStoreFor(int index, const QString &fileName, const QByteArray &before)
{
    writeFile(fileName, before);
    if (const std::optional<QByteArray> backup = backupFor(index, before))
        writeFile(fileName + QStringLiteral(".bak"), *backup);
}

// The names a folder that held `entries` holds after operation `index` went
// through in it.
inline QStringList entriesAfter(int index, QStringList entries)
{
    if (writeOperations()[index].keepsBackup) {
        for (const QString &name : { QStringLiteral("vit1.bak"), QStringLiteral("vit1.bak.info") }) {
            if (!entries.contains(name))
                entries.append(name);
        }
        entries.sort();
    }
    return entries;
}

// Runs operation `index` once on vit1 in the current folder, with a working
// copy of its own.
inline void runOperation(int index)
{
    store::WorkingList workingCopy;
    writeOperations()[index].run(workingCopy, QStringLiteral("vit1"));
}

// Adds the `operation` column after the test's own ones, then calls
// rows(index, name) for each operation, which adds that operation's rows:
// the test's values, then `index`, in a row whose name starts with `name`.
template<typename Rows> void forEachOperation(Rows rows)
{
    QTest::addColumn<int>("operation");
    for (int index = 0; index < writeOperations().size(); ++index)
        rows(index, writeOperations()[index].name);
}

} // namespace rel
