// SPDX-License-Identifier: GPL-3.0-or-later
#include "BadInputs.h"
#include "StoreFixture.h"

#include "Error.h"
#include "Records.h"
#include "WorkingList.h"

#include <QTest>

// Bad stores through the store's read path: the load, the numbering and one
// whole add.
class tst_BadInput : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readAndAdd_data();
    void readAndAdd();
    void overCapacity();
};

namespace {

const QString Vit1 = QStringLiteral("vit1");

} // namespace

void tst_BadInput::readAndAdd_data()
{
    rel::addBadInputRows();
}

void tst_BadInput::readAndAdd()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, number);
    QFETCH(QByteArray, failure);

    StoreFolder folder;
    writeFile(Vit1, bytes);
    const QList<QByteArray> lines = rel::linesOf(bytes);

    store::WorkingList list;
    list.LoadFromFile(Vit1);
    QCOMPARE(list.Count(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (list.line(i) != lines[i] || list.Get(i) != lines[i].first(std::min<qsizetype>(lines[i].size(), 4096)))
            QFAIL(qPrintable(QStringLiteral("line %1 is not the file's").arg(i)));
    }
    QCOMPARE(list.Get(lines.size()), QByteArray());

    const store::RecordFields fields = rel::recordFields("added");
    QByteArray error;
    try {
        store::appendRecordToFile(list, Vit1, fields);
    } catch (const store::Error &e) {
        error = e.text().toUtf8();
    }
    QCOMPARE(error, failure);
    const QByteArray after = readFile(Vit1);
    QCOMPARE(rel::listing(folder.path()), QStringList { Vit1 });
    if (!failure.isEmpty()) {
        QVERIFY(after == bytes);
        return;
    }
    rel::verifyAdded(bytes, after, number, fields);

    // The store as saved reads back into the same lines, and numbering goes on.
    store::WorkingList reloaded;
    reloaded.LoadFromFile(Vit1);
    QCOMPARE(reloaded.Count(), rel::linesOf(after).size());
    QCOMPARE(store::nextRecordNumber(reloaded), number + 1);
}

void tst_BadInput::overCapacity()
{
    StoreFolder folder;
    writeFile(Vit1, "a1\r\nx\r\n");
    store::WorkingList workingCopy(store::WorkingList::OutOfRange::EmptyText, 10);
    workingCopy.LoadFromFile(Vit1);
    const QByteArray tooBig = "a1\r\nxyz\r\n\r\n";
    QCOMPARE(tooBig.size(), 11);
    writeFile(Vit1, tooBig);

    QByteArray error;
    try {
        store::appendRecordToFile(workingCopy, Vit1, rel::recordFields("added"));
    } catch (const store::Error &e) {
        error = e.text().toUtf8();
    }
    QCOMPARE(error, QByteArray("Text exceeds memo capacity"));
    QCOMPARE(workingCopy.Count(), qsizetype(2));
    QCOMPARE(workingCopy.Get(1), QByteArray("x"));
    QCOMPARE(readFile(Vit1), tooBig);
    QCOMPARE(rel::listing(folder.path()), QStringList { Vit1 });
}

QTEST_GUILESS_MAIN(tst_BadInput)
#include "tst_badinput.moc"
