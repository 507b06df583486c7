#pragma once

#include "Child.h"
#include "StoreOracle.h"

#include "Records.h"
#include "WorkingList.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTest>

#include <functional>

// The store's write operations as the fault tests run them. Each fault test
// takes its operation from an `operation` column filled by forEachOperation,
// so an operation added to writeOperations() meets every fault.
namespace rel {

struct WriteOperation {
    const char *name;
    // The whole operation as the program runs it, on the store `fileName`.
    std::function<void(store::WorkingList &workingCopy, const QString &fileName)> run;
    // Its change alone, for a test that calls store::rewriteStore itself to
    // mark the moment the save begins.
    std::function<void(store::WorkingList &list)> change;
    // The store one operation makes of `before` (any line breaks, no blank
    // line), worked out apart from the store's code.
    std::function<QByteArray(const QByteArray &before)> after;
};

inline QByteArray crlfLines(const QList<QByteArray> &lines)
{
    QByteArray bytes;
    for (const QByteArray &line : lines)
        bytes += line + "\r\n";
    return bytes;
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
    };
    return operations;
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
