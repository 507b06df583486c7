// SPDX-License-Identifier: GPL-3.0-or-later
#include "Error.h"
#include "RecordEdit.h"
#include "Records.h"
#include "StoreFile.h"
#include "StoreFixture.h"

#include <QDir>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;
using store::WorkingList;

namespace {

WorkingList listOf(const QByteArrayList &lines)
{
    WorkingList list;
    for (const QByteArray &line : lines)
        list.Add(line);
    return list;
}

store::RecordFields fields(const QByteArray &name)
{
    return { name, "effect"_ba, "norm"_ba, "milk;eggs"_ba, "synergy"_ba, "symptoms"_ba, "factors"_ba };
}

} // namespace

class tst_Records : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void splitFoodList_data();
    void splitFoodList();
    void tagLines_data();
    void tagLines();
    void listKnowsItsTagLines_data();
    void listKnowsItsTagLines();
    void nextRecordNumber_data();
    void nextRecordNumber();
    void nextRecordNumberFailsOutOfRange();
    void removeBlankLines_data();
    void removeBlankLines();
    void addRecordStoresEmptyValues();
    void appendToEmptyStore();
    void appendKeepsEmptyFoodListAcrossAdds();
    void appendToMissingStoreCreatesNothing();
    void appendKeepsEveryFieldAValue_data();
    void appendKeepsEveryFieldAValue();
    void refusedFields_data();
    void refusedFields();
    void tagIndexFindsLastOccurrence();
    void tagIndexFollowsAChangedRecord_data();
    void tagIndexFollowsAChangedRecord();
};

void tst_Records::splitFoodList_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QByteArrayList>("items");
    QTest::newRow("three") << "A;B;C"_ba << QByteArrayList { "A", "B", "C" };
    QTest::newRow("empty middle") << "A;;B"_ba << QByteArrayList { "A", "", "B" };
    QTest::newRow("trailing separator") << "A;"_ba << QByteArrayList { "A", "" };
    QTest::newRow("leading separator") << ";A"_ba << QByteArrayList { "", "A" };
    QTest::newRow("empty list") << ""_ba << QByteArrayList { "" };
    QTest::newRow("spaces kept") << "milk; eggs "_ba << QByteArrayList { "milk", " eggs " };
    QTest::newRow("only separators") << ";;"_ba << QByteArrayList { "", "", "" };
}

void tst_Records::splitFoodList()
{
    QFETCH(QByteArray, list);
    QFETCH(QByteArrayList, items);
    QByteArrayList got;
    for (QByteArrayView item : store::SplitFoodList(list))
        got.append(item.toByteArray());
    QCOMPARE(got, items);
}

void tst_Records::tagLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<char>("letter");
    QTest::addColumn<int>("number"); // 0: not a tag line of that letter
    QTest::newRow("a12") << "a12"_ba << 'a' << 12;
    QTest::newRow("f7") << "f7"_ba << 'f' << 7;
    QTest::newRow("s10") << "s10"_ba << 's' << 10;
    QTest::newRow("other letter") << "s1"_ba << 'a' << 0;
    QTest::newRow("value beginning with a") << "ascorbic"_ba << 'a' << 0;
    QTest::newRow("food list beginning with a") << "apple;milk"_ba << 'a' << 0;
    QTest::newRow("letter alone") << "a"_ba << 'a' << 0;
    QTest::newRow("trailing space") << "a1 "_ba << 'a' << 0;
    QTest::newRow("leading space") << " a1"_ba << 'a' << 0;
    QTest::newRow("leading zero") << "a01"_ba << 'a' << 0;
    QTest::newRow("zero") << "a0"_ba << 'a' << 0;
    QTest::newRow("sign") << "a-1"_ba << 'a' << 0;
    QTest::newRow("upper case") << "A1"_ba << 'a' << 0;
    QTest::newRow("long line beginning with f") << "f" + QByteArray(60, 'x') << 'f' << 0;
    QTest::newRow("empty") << ""_ba << 'a' << 0;
    QTest::newRow("largest") << "k2147483647"_ba << 'k' << 2147483647;
}

void tst_Records::tagLines()
{
    QFETCH(QByteArray, line);
    QFETCH(char, letter);
    QFETCH(int, number);
    QCOMPARE(store::isTagLine(line, letter), number != 0);
    QCOMPARE(store::tagNumber(line, letter).value_or(0), number);
}

void tst_Records::listKnowsItsTagLines_data()
{
    tagLines_data();
    QTest::newRow("largest kept") << "d4194303"_ba << 'd' << 4194303;
    QTest::newRow("beyond 22 bits") << "d4194304"_ba << 'd' << 4194304;
    QTest::newRow("beyond 31 bits") << "a2147483648"_ba << 'a' << 0;
    QTest::newRow("eleven digits") << "f99999999999"_ba << 'f' << 0;
    QTest::newRow("other lower-case letter") << "z3"_ba << 'a' << 0;
    QTest::newRow("single space") << " "_ba << 'a' << 0;
    QTest::newRow("Cyrillic") << "\xe0\xe1"_ba << 'a' << 0;
    QTest::newRow("longer than half a megabyte") << "a" + QByteArray(600000, 'x') << 'a' << 0;
}

// A list keeps what the tag rules ask of each line beside it; for a loaded
// line and an added one alike it must agree with the rules read from the bytes.
void tst_Records::listKnowsItsTagLines()
{
    QFETCH(QByteArray, line);
    QFETCH(char, letter);
    StoreFolder folder;
    writeFile(u"vit1"_s, "x\r\n" + line + "\r\n");
    WorkingList loaded;
    loaded.LoadFromFile(u"vit1"_s);
    WorkingList added;
    added.Add(line);
    for (const auto &[list, i] : { std::pair { &loaded, 1 }, { &added, 0 } }) {
        QCOMPARE(list->line(i), line);
        QCOMPARE(list->lineLength(i), line.size());
        QCOMPARE(list->firstByte(i), line.isEmpty() ? '\0' : line.front());
        QCOMPARE(store::isTagLine(*list, i, letter), store::isTagLine(line, letter));
        QCOMPARE(store::isAnyTagLine(*list, i), store::isAnyTagLine(line));
        const bool kept = store::isAnyTagLine(line) && line.size() <= 8 && line.sliced(1).toLongLong() < (1 << 22);
        QCOMPARE(list->tagNumber(i), kept ? qint32(line.sliced(1).toLongLong()) : 0);
    }
}

void tst_Records::nextRecordNumber_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<int>("next");
    QTest::newRow("empty store") << QByteArrayList() << 1;
    QTest::newRow("no a tags") << QByteArrayList { "s1", "x" } << 1;
    QTest::newRow("records 1 to 4") << QByteArrayList { "a1", "A", "a2", "B", "a3", "C", "a4", "D" } << 5;
    QTest::newRow("last wins, not largest")
        << QByteArrayList { "a1", "x", "a2", "x", "a3", "x", "a4", "x", "a5", "x", "a3", "x" } << 4;
    QTest::newRow("value lines are not tags")
        << QByteArrayList { "a1", "ascorbic acid", "f1", "apple;milk", "a2", "a" } << 3;
    QTest::newRow("tag at the very end") << QByteArrayList { "a1", "x", "a2" } << 3;
}

void tst_Records::nextRecordNumber()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(int, next);
    QCOMPARE(store::nextRecordNumber(listOf(lines)), next);
}

void tst_Records::nextRecordNumberFailsOutOfRange()
{
    const QByteArrayList cases[] = { { "a99999999999", "x" }, { "a2147483647", "x" } };
    const QString messages[]
        = { u"'99999999999' is not a valid integer value"_s, u"'2147483648' is not a valid integer value"_s };
    for (int i = 0; i < 2; ++i) {
        try {
            store::nextRecordNumber(listOf(cases[i]));
            QFAIL("numbered");
        } catch (const store::Error &error) {
            QCOMPARE(error.text(), messages[i]);
        }
    }
}

void tst_Records::removeBlankLines_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArrayList>("kept");
    QTest::newRow("blank after a value goes")
        << QByteArrayList { "a1", "K", "", "s1", "x" } << QByteArrayList { "a1", "K", "s1", "x" };
    QTest::newRow("single space goes") << QByteArrayList { "a1", "K", " ", "s1", "x" }
                                       << QByteArrayList { "a1", "K", "s1", "x" };
    QTest::newRow("two spaces stay") << QByteArrayList { "a1", "  " } << QByteArrayList { "a1", "  " };
    QTest::newRow("empty value between tags stays")
        << QByteArrayList { "f5", "", "h5", "x" } << QByteArrayList { "f5", "", "h5", "x" };
    QTest::newRow("empty value at the end stays") << QByteArrayList { "k5", "" } << QByteArrayList { "k5", "" };
    QTest::newRow("second blank after a tag goes")
        << QByteArrayList { "f5", "", "", "h5", "x" } << QByteArrayList { "f5", "", "h5", "x" };
    QTest::newRow("space between tags is a value")
        << QByteArrayList { "f5", " ", "h5", "x" } << QByteArrayList { "f5", " ", "h5", "x" };
    QTest::newRow("space then blank between tags")
        << QByteArrayList { "k2", " ", "", "a9", "x" } << QByteArrayList { "k2", " ", "a9", "x" };
    QTest::newRow("space at the end is a value") << QByteArrayList { "k5", " " } << QByteArrayList { "k5", " " };
    QTest::newRow("touching fields of a record")
        << QByteArrayList { "a1", "s1", "d1", "x" } << QByteArrayList { "a1", "", "s1", "", "d1", "x" };
    QTest::newRow("bare last field before the next record")
        << QByteArrayList { "k1", "a2", "x" } << QByteArrayList { "k1", "", "a2", "x" };
    QTest::newRow("bare tag line at the end")
        << QByteArrayList { "a1", "x", "f1" } << QByteArrayList { "a1", "x", "f1", "" };
    QTest::newRow("a value's blank goes, a field's space stays") << QByteArrayList { "d3", "", "milk", "f3", " ", "h3",
        "x" } << QByteArrayList { "d3", "milk", "f3", " ", "h3", "x" };
    QTest::newRow("tag out of record order stays a value")
        << QByteArrayList { "k3", "a7", "x" } << QByteArrayList { "k3", "a7", "x" };
    QTest::newRow("repeated next tag: the first is a value")
        << QByteArrayList { "a1", "s1", "s1", "x" } << QByteArrayList { "a1", "s1", "s1", "x" };
    QTest::newRow("other letters are values")
        << QByteArrayList { "a1", "b1", "x" } << QByteArrayList { "a1", "b1", "x" };
    QTest::newRow("blank before a value goes")
        << QByteArrayList { "f5", "", "milk", "h5", "x" } << QByteArrayList { "f5", "milk", "h5", "x" };
    QTest::newRow("blank after a tag-like value goes")
        << QByteArrayList { "a1", "b12", "", "s1", "x" } << QByteArrayList { "a1", "b12", "s1", "x" };
    QTest::newRow("leading blanks go") << QByteArrayList { "", "", "a1", "x" } << QByteArrayList { "a1", "x" };
}

void tst_Records::removeBlankLines()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArrayList, kept);
    WorkingList list = listOf(lines);
    store::removeBlankLines(list);
    QCOMPARE(linesOf(list), kept);
}

void tst_Records::addRecordStoresEmptyValues()
{
    WorkingList list;
    store::addRecord(list, 3, { "Name\r\n"_ba, "one\r\ntwo"_ba, " "_ba, ""_ba, "\r\n\r\n"_ba, "s"_ba, "k"_ba });
    store::removeBlankLines(list);
    QCOMPARE(linesOf(list),
        (QByteArrayList { "a3", "Name", "s3", "one", "two", "d3", "", "f3", "", "h3", "", "j3", "s", "k3", "k" }));
}

void tst_Records::appendToEmptyStore()
{
    StoreFolder folder;
    writeFile(u"vit1"_s, QByteArray());
    WorkingList memo;
    store::appendRecordToFile(memo, u"vit1"_s, fields("Vitamin K"));
    QCOMPARE(readFile(u"vit1"_s),
        "a1\r\nVitamin K\r\ns1\r\neffect\r\nd1\r\nnorm\r\nf1\r\nmilk;eggs\r\nh1\r\n"
        "synergy\r\nj1\r\nsymptoms\r\nk1\r\nfactors\r\n"_ba);
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList { u"vit1"_s });
}

void tst_Records::appendKeepsEmptyFoodListAcrossAdds()
{
    StoreFolder folder;
    writeFile(u"vit1"_s, "a1\r\nA\r\n\r\n"_ba);
    WorkingList memo;
    store::RecordFields noFood = fields("B");
    noFood[3] = QByteArray();
    store::appendRecordToFile(memo, u"vit1"_s, noFood);
    store::appendRecordToFile(memo, u"vit1"_s, fields("C"));
    WorkingList reread;
    reread.LoadFromFile(u"vit1"_s);
    const QByteArrayList lines = linesOf(reread);
    QCOMPARE(lines.mid(0, 2), (QByteArrayList { "a1", "A" }));
    QCOMPARE(lines.mid(2, 14).mid(6, 4), (QByteArrayList { "f2", "", "h2", "synergy" }));
    QCOMPARE(lines.at(16), "a3"_ba);
    QCOMPARE(lines.size(), 2 + 14 + 14);
}

void tst_Records::appendToMissingStoreCreatesNothing()
{
    StoreFolder folder;
    WorkingList memo;
    try {
        store::appendRecordToFile(memo, u"vit1"_s, fields("A"));
        QFAIL("added");
    } catch (const store::Error &error) {
        QCOMPARE(error.text(), u"Cannot open file vit1"_s);
    }
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void tst_Records::appendKeepsEveryFieldAValue_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("kept"); // the old store's part of the result
    const QByteArray head = "a1\r\nA\r\ns1\r\nS\r\nd1\r\nD\r\nf1\r\nF\r\nh1\r\nH\r\nj1\r\nJ\r\n";
    QTest::newRow("bare last field") << head + "k1\r\n" << head + "k1\r\n\r\n";
    QTest::newRow("bare last field, no line break") << head + "k1" << head + "k1\r\n\r\n";
    QTest::newRow("bare food list at the end") << "a1\r\nA\r\nf1\r\n"_ba
                                               << "a1\r\nA\r\nf1\r\n\r\n"_ba;
    QTest::newRow("bare tag, then blank lines") << "a1\r\nA\r\nf1\r\n\r\n \r\n\r\n"_ba
                                                << "a1\r\nA\r\nf1\r\n\r\n"_ba;
    QTest::newRow("single space value at the end") << head + "k1\r\n \r\n" << head + "k1\r\n \r\n";
    QTest::newRow("touching tags written by an older version") << "a1\r\nA\r\ns1\r\nd1\r\nD\r\n"_ba
                                                               << "a1\r\nA\r\ns1\r\n\r\nd1\r\nD\r\n"_ba;
}

// Whatever the old store's last line, the new record's name line stays a tag
// line and every field has its value line.
void tst_Records::appendKeepsEveryFieldAValue()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, kept);
    StoreFolder folder;
    writeFile(u"vit1"_s, before);
    WorkingList memo;
    store::appendRecordToFile(memo, u"vit1"_s, fields("B"));
    QCOMPARE(readFile(u"vit1"_s),
        kept
            + "a2\r\nB\r\ns2\r\neffect\r\nd2\r\nnorm\r\nf2\r\nmilk;eggs\r\nh2\r\nsynergy\r\nj2\r\n"
              "symptoms\r\nk2\r\nfactors\r\n"_ba);
}

void tst_Records::refusedFields_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("refusal");

    const QString missing = u"Не заполнеы все необходимые поля!"_s;
    QTest::newRow("name of spaces") << 0 << "   "_ba << missing;
    QTest::newRow("name of one space") << 0 << " "_ba << missing;
    QTest::newRow("name of spaces, tabs and line breaks") << 0 << " \t\r\n \n"_ba << missing;
    QTest::newRow("name of a non-breaking space") << 0 << "\xa0"_ba << missing;
    QTest::newRow("NUL in the effect") << 1 << QByteArray("Immu\0nity", 10)
                                       << u"Символ U+0000 нельзя сохранить в базе данных."_s;
    QTest::newRow("controls, each named once")
        << 4 << "\x01zinc\x7f\x01\x98\x1f"_ba << u"Символы U+0001, U+007F, U+001F нельзя сохранить в базе данных."_s;
    QTest::newRow("escape in the name") << 0 << "Vitamin \x1b[1mC"_ba
                                        << u"Символ U+001B нельзя сохранить в базе данных."_s;
    // Tab and line breaks are text; so is a name with spaces around it.
    QTest::newRow("tab and line breaks") << 1 << "one\ttwo\r\nthree\rfour\n"_ba << QString();
    QTest::newRow("name in spaces") << 0 << "  C  "_ba << QString();
}

// The store itself refuses what no reader could use, before it reads the
// store: an add and an edit alike write nothing.
void tst_Records::refusedFields()
{
    QFETCH(int, field);
    QFETCH(QByteArray, text);
    QFETCH(QString, refusal);

    StoreFolder folder;
    const QByteArray before = "a1\r\nA\r\ns1\r\ne\r\nd1\r\nn\r\nf1\r\nm\r\nh1\r\ny\r\nj1\r\nx\r\nk1\r\nk\r\n"_ba;
    store::RecordFields record = fields("B");
    record[size_t(field)] = text;
    for (const bool edit : { false, true }) {
        writeFile(u"vit1"_s, before);
        WorkingList original;
        original.LoadFromFile(u"vit1"_s);
        const QByteArrayList lines = store::recordLines(original, store::RecordLayout(original), 1);
        WorkingList workingCopy;
        QString error;
        try {
            if (edit)
                store::editRecordInFile(workingCopy, u"vit1"_s, 1, lines, record);
            else
                store::appendRecordToFile(workingCopy, u"vit1"_s, record);
        } catch (const store::Error &e) {
            error = e.text();
        }
        QCOMPARE(error, refusal);
        if (!refusal.isEmpty())
            QCOMPARE(readFile(u"vit1"_s), before);
        else
            QVERIFY(readFile(u"vit1"_s) != before);
        QVERIFY(QFile::remove(u"vit1"_s));
        QFile::remove(u"vit1.bak"_s);
    }
}

void tst_Records::tagIndexFindsLastOccurrence()
{
    const WorkingList list
        = listOf({ "a1", "A", "s1", "first", "a2", "B", "s1", "second", "s2", "x", "s9", "far", "j2" });
    const store::TagIndex index(list, "sj", 2);
    QVERIFY(index.isCurrentFor(list));
    QCOMPARE(index.lastLine('s', 1), 6);
    QCOMPARE(index.lastLine('s', 2), 8);
    QCOMPARE(index.lastLine('j', 2), 12);
    QCOMPARE(index.lastLine('j', 1), -1);
    QCOMPARE(index.lastLine('s', 9), -1);
    QCOMPARE(index.lastLine('s', 0), -1);
    QCOMPARE(index.lastLine('d', 1), -1);
    QCOMPARE(store::valueAt(list, index.lastLine('j', 2)), QByteArray());

    WorkingList changed = list;
    QVERIFY(!index.isCurrentFor(changed));
}

void tst_Records::tagIndexFollowsAChangedRecord_data()
{
    QTest::addColumn<qint32>("number");
    // The record's new lines; none for a record removed.
    QTest::addColumn<std::optional<QByteArrayList>>("now");
    QTest::newRow("the first, more lines")
        << 1 << std::optional(QByteArrayList { "a1", "N", "s1", "x", "y", "z", "f1", "F" });
    QTest::newRow("the middle, fewer lines") << 2 << std::optional(QByteArrayList { "a2", "N", "s2", "f2" });
    QTest::newRow("the last, as many lines") << 3 << std::optional(QByteArrayList { "a3", "N", "s3", "x", "f3", "F" });
    QTest::newRow("the first removed") << 1 << std::optional<QByteArrayList>();
    QTest::newRow("the middle removed") << 2 << std::optional<QByteArrayList>();
    QTest::newRow("the last removed") << 3 << std::optional<QByteArrayList>();
}

// After a record's lines are replaced or removed in the list, the index
// changed with them finds every field's line as one built afresh does.
void tst_Records::tagIndexFollowsAChangedRecord()
{
    QFETCH(qint32, number);
    QFETCH(std::optional<QByteArrayList>, now);
    QByteArrayList lines;
    QList<qsizetype> starts;
    for (qint32 r = 1; r <= 3; ++r) {
        const QByteArray n = QByteArray::number(r);
        starts.append(lines.size());
        lines += { "a" + n, "name", "s" + n, "effect", "f" + n, "foods" };
    }
    starts.append(lines.size());
    WorkingList list = listOf(lines);
    store::TagIndex index(list, "sf", 3);
    const qsizetype first = starts[number - 1];
    const qsizetype end = starts[number];
    qint32 records = 3;
    if (now) {
        list.replaceLines(first, end - first, now->join("\r\n"));
        index.recordReplaced(list, number, first, end, first + now->size());
    } else {
        list.removeRenumbering(first, end);
        index.recordRemoved(list, number, first, end);
        --records;
    }
    QVERIFY(index.isCurrentFor(list));
    const store::TagIndex fresh(list, "sf", records);
    for (const char letter : { 's', 'f', 'a' }) {
        for (qint32 n = 0; n <= 4; ++n)
            QCOMPARE(index.lastLine(letter, n), fresh.lastLine(letter, n));
    }
}

QTEST_GUILESS_MAIN(tst_Records)
#include "tst_records.moc"
