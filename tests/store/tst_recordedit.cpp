// SPDX-License-Identifier: GPL-3.0-or-later
#include "Error.h"
#include "RecordEdit.h"
#include "StoreFixture.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using store::RecordFields;
using store::WorkingList;

namespace {

const QString Vit1 = u"vit1"_s;

// The lines of a record as the add window writes it: every field one value
// line, `mark` and the tag letter, with Cyrillic bytes after it.
QByteArrayList record(int number, const QByteArray &mark)
{
    QByteArrayList lines;
    for (const char tag : QByteArrayView("asdfhjk")) {
        lines << tag + QByteArray::number(number);
        lines << mark + '-' + tag + " \xe2\xe8\xf2\xe0\xec\xe8\xed";
    }
    return lines;
}

// A store of records 1 … marks.size(), each line followed by `end`.
QByteArray storeOf(const QByteArrayList &marks, const QByteArray &end = "\r\n")
{
    QByteArray bytes;
    for (qsizetype r = 0; r < marks.size(); ++r) {
        for (const QByteArray &line : record(int(r) + 1, marks[r]))
            bytes += line + end;
    }
    return bytes;
}

// The names in a folder, hidden ones included, sorted.
QStringList listing(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray joined(const QByteArrayList &lines)
{
    QByteArray bytes;
    for (const QByteArray &line : lines)
        bytes += line + "\r\n";
    return bytes;
}

WorkingList loaded(const QString &name = Vit1)
{
    WorkingList list;
    list.LoadFromFile(name);
    return list;
}

// The lines of record `number` of the store file, as an edit window would
// have read them when it opened.
QByteArrayList snapshot(qint32 number)
{
    const WorkingList list = loaded();
    return store::recordLines(list, store::RecordLayout(list), number);
}

RecordFields newFields()
{
    return { "New name"_ba, "effect\nsecond line"_ba, "norm"_ba, "milk;eggs"_ba, "synergy"_ba, "symptoms"_ba,
        "factors"_ba };
}

// What newFields() is stored as for record `number`.
QByteArrayList newLines(int number)
{
    const QByteArray n = QByteArray::number(number);
    return { "a" + n, "New name", "s" + n, "effect", "second line", "d" + n, "norm", "f" + n, "milk;eggs", "h" + n,
        "synergy", "j" + n, "symptoms", "k" + n, "factors" };
}

} // namespace

class tst_RecordEdit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fieldsOfRecord();
    void edit_data();
    void edit();
    void editKeepsOtherBytes_data();
    void editKeepsOtherBytes();
    void remove_data();
    void remove();
    void irregularStoreRefused_data();
    void irregularStoreRefused();
    void changedRecordRefused_data();
    void changedRecordRefused();
    void backupKeptAndRestored();
    void backupBesideLinkTarget();
    void restoreWithoutBackup();
    void undoRefusesWhatIsNoStore_data();
    void undoRefusesWhatIsNoStore();
    void undoOfAStoreEmptiedByADelete();
    void undoAfterTheStoreChangedSinceTheQuestion();
    void backupThatCannotBeMade_data();
    void backupThatCannotBeMade();
    void deleteFromAStaleView_data();
    void deleteFromAStaleView();
    void straysOfAKilledOperation();
};

// A value kept over several lines gives all of them; an empty food list is
// an empty field.
void tst_RecordEdit::fieldsOfRecord()
{
    WorkingList list;
    list.Add("a1\r\nVitamin A\r\ns1\r\nline one\r\nline two\r\nd1\r\n1 mg\r\nf1\r\n\r\nh1\r\nh\r\nj1\r\nj\r\nk1\r\nk");
    const RecordFields fields = store::fieldsOf(list, store::RecordLayout(list), 1);
    QCOMPARE(fields, (RecordFields { "Vitamin A", "line one\nline two", "1 mg", "", "h", "j", "k" }));
}

void tst_RecordEdit::edit_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<RecordFields>("fields");
    QTest::addColumn<QByteArrayList>("lines");

    for (const int number : { 1, 3, 5 })
        QTest::addRow("record %d of 5, a value over two lines", number) << number << newFields() << newLines(number);
    RecordFields noFoods = newFields();
    noFoods[3] = "";
    QByteArrayList noFoodLines = newLines(2);
    noFoodLines[8] = "";
    QTest::newRow("empty food list") << 2 << noFoods << noFoodLines;
    // As in the add: blank lines and a trailing line break are not stored.
    RecordFields blanks = newFields();
    blanks[1] = "effect\n\n \nsecond line\n";
    QTest::newRow("blank lines left out") << 4 << blanks << newLines(4);
}

// The record's lines are replaced in place under their number; the records
// before and after it keep every byte.
void tst_RecordEdit::edit()
{
    QFETCH(int, number);
    QFETCH(RecordFields, fields);
    QFETCH(QByteArrayList, lines);

    StoreFolder folder;
    const QByteArrayList marks { "one", "two", "three", "four", "five" };
    const QByteArray before = storeOf(marks);
    writeFile(Vit1, before);
    const QByteArrayList old = snapshot(number);

    WorkingList workingCopy;
    store::editRecordInFile(workingCopy, Vit1, number, old, fields);

    QByteArray expected;
    for (qsizetype r = 0; r < marks.size(); ++r)
        expected += r + 1 == number ? joined(lines) : joined(record(int(r) + 1, marks[r]));
    QCOMPARE(readFile(Vit1), expected);
    QCOMPARE(readFile(u"vit1.bak"_s), before);
    QCOMPARE(workingCopy.Count(), 0);
}

void tst_RecordEdit::editKeepsOtherBytes_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    const QByteArray one = joined(record(1, "one"));
    const QByteArray newTwo = joined(newLines(2));
    // Line ends other than CR LF, bytes the code page leaves undefined, NUL,
    // a long line and no line break at the end all stay where they are.
    const QByteArray odd
        = "a1\nname\x98\ns1\r\n\0x\r\nd1\r"_ba + QByteArray(5000, 'n') + "\r\nf1\n\nh1\nh\nj1\nj\nk1\nk\n"_ba;
    const QByteArray oddThird = QByteArray(odd).replace("1", "3");
    const QByteArray oneLf = QByteArray(one).replace("\r\n", "\n");
    QTest::newRow("LF and CR, before") << odd + joined(record(2, "two")) << odd + newTwo;
    QTest::newRow("LF and CR, after") << oneLf + joined(record(2, "two")) + oddThird << oneLf + newTwo + oddThird;
    QByteArray lastWithoutBreak = one + joined(record(2, "two"));
    lastWithoutBreak.chop(2);
    QTest::newRow("last record without a final break") << lastWithoutBreak << one + newTwo;
}

void tst_RecordEdit::editKeepsOtherBytes()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    StoreFolder folder;
    writeFile(Vit1, before);
    WorkingList workingCopy;
    store::editRecordInFile(workingCopy, Vit1, 2, snapshot(2), newFields());
    QCOMPARE(readFile(Vit1), after);
    QCOMPARE(readFile(u"vit1.bak"_s), before);
}

void tst_RecordEdit::remove_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("records");
    QTest::newRow("first") << 1 << 5;
    QTest::newRow("middle") << 3 << 5;
    QTest::newRow("last") << 5 << 5;
    // The later records are read through a window of a megabyte.
    QTest::newRow("first of a store of megabytes") << 1 << 40000;
    QTest::newRow("middle of a store of megabytes") << 20000 << 40000;
}

// The record's lines go; every later tag line counts one lower, and every
// value line keeps its bytes.
void tst_RecordEdit::remove()
{
    QFETCH(int, number);
    QFETCH(int, records);

    StoreFolder folder;
    QByteArrayList marks { "one", "two", "three", "four", "five" };
    while (marks.size() < records)
        marks.append("record " + QByteArray::number(marks.size() + 1));
    // LF after the first records, so that the kept line ends show.
    const QByteArray before = storeOf(marks.first(2), "\n") + storeOf(marks).sliced(storeOf(marks.first(2)).size());
    writeFile(Vit1, before);

    WorkingList workingCopy;
    store::deleteRecordFromFile(workingCopy, Vit1, number, snapshot(number));

    const QByteArrayList oldLines = linesOf(loaded(u"vit1.bak"_s));
    const QByteArrayList newLines = linesOf(loaded());
    QCOMPARE(newLines.size(), oldLines.size() - 14);
    for (qsizetype i = 0; i < newLines.size(); ++i) {
        const qsizetype oldIndex = i < (number - 1) * 14 ? i : i + 14;
        const QByteArray &old = oldLines[oldIndex];
        const int oldRecord = int(oldIndex / 14) + 1;
        const QByteArray expected
            = i % 2 == 0 ? old.first(1) + QByteArray::number(oldRecord - (oldRecord > number)) : old;
        QCOMPARE(newLines[i], expected);
    }
    // Line ends stay: the two LF records are still LF records unless one of
    // them went.
    const qsizetype lfRecords = number <= 2 ? 1 : 2;
    QCOMPARE(readFile(Vit1).count('\n') - readFile(Vit1).count("\r\n"), lfRecords * 14);
    QCOMPARE(readFile(u"vit1.bak"_s), before);
}

void tst_RecordEdit::irregularStoreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");

    const QByteArray four = storeOf({ "1", "2", "3", "4" });
    QByteArrayList fifth = record(5, "5");
    fifth.remove(4, 2); // no d5
    QTest::newRow("field missing") << four + joined(fifth) << u"Запись 5: ожидалась строка «d5», найдено «f5»"_s;
    QTest::newRow("out of order") << storeOf({ "1" }) + joined(record(3, "3")) + joined(record(2, "2"))
                                  << u"Запись 2: ожидалась строка «a2», найдено «a3»"_s;
    QTest::newRow("duplicate") << storeOf({ "1", "2" }) + joined(record(2, "2"))
                               << u"Запись 3: ожидалась строка «a3», найдено «a2»"_s;
    QTest::newRow("fields swapped") << joined(record(1, "1")).replace("h1", "x").replace("j1", "h1").replace("x", "j1")
                                    << u"Запись 1: ожидалась строка «h1», найдено «j1»"_s;
    QTest::newRow("tag-like value") << joined(record(1, "1")).replace("1-k", "b7\r\n1-k")
                                    << u"Запись 2: ожидалась строка «a2», найдено «b7»"_s;
    QTest::newRow("text before the first record")
        << "\xc2\xe8\xf2\xe0\xec\xe8\xed\r\n"_ba + four << u"Запись 1: ожидалась строка «a1», найдено «Витамин»"_s;
    QTest::newRow("long text quoted in part") << QByteArray(70, 'x') + "\r\n"
            + four << u"Запись 1: ожидалась строка «a1», найдено «"_s + QString(60, u'x') + u"…»"_s;
    QByteArray cut = storeOf({ "1", "2" });
    cut.truncate(cut.indexOf("f2"));
    QTest::newRow("cut short") << cut << u"Запись 2: ожидалась строка «f2», найден конец файла"_s;
}

// Neither an edit nor a delete touches a store that is not regular; both name
// the record and the line that break the form.
void tst_RecordEdit::irregularStoreRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);

    StoreFolder folder;
    writeFile(Vit1, bytes);
    WorkingList list;
    list.LoadFromFile(Vit1);
    try {
        const store::RecordLayout layout(list);
        QFAIL("the store was taken for a regular one");
    } catch (const store::Error &error) {
        QCOMPARE(error.text(), message);
    }
    const QByteArrayList anyLines = linesOf(list).first(14);
    for (const bool edit : { true, false }) {
        WorkingList workingCopy;
        try {
            if (edit)
                store::editRecordInFile(workingCopy, Vit1, 1, anyLines, newFields());
            else
                store::deleteRecordFromFile(workingCopy, Vit1, 1, anyLines);
            QFAIL("the change went through");
        } catch (const store::Error &error) {
            QCOMPARE(error.text(), message);
            QVERIFY(!error.isRecordChanged());
        }
        QCOMPARE(readFile(Vit1), bytes);
        QCOMPARE(listing(folder.path()), QStringList { Vit1 });
    }
}

void tst_RecordEdit::changedRecordRefused_data()
{
    QTest::addColumn<QByteArray>("changed");
    QTest::addColumn<bool>("refused");

    const QByteArray before = storeOf({ "one", "two", "three" });
    QTest::newRow("its value changed") << QByteArray(before).replace("two-d", "TWO-d") << true;
    QTest::newRow("an earlier record deleted") << storeOf({ "two", "three" }) << true;
    QTest::newRow("the record deleted, as the last") << storeOf({ "one" }) << true;
    QTest::newRow("another record changed") << QByteArray(before).replace("three-d", "THREE-d") << false;
    QTest::newRow("a record added") << storeOf({ "one", "two", "three", "four" }) << false;
}

// Another writer changes the store between the snapshot and the save: a
// change to the record itself (or its place) refuses the edit and the delete
// and writes nothing; a change elsewhere is kept.
void tst_RecordEdit::changedRecordRefused()
{
    QFETCH(QByteArray, changed);
    QFETCH(bool, refused);

    for (const bool edit : { true, false }) {
        StoreFolder folder;
        writeFile(Vit1, storeOf({ "one", "two", "three" }));
        const QByteArrayList old = snapshot(2);
        writeFile(Vit1, changed);

        WorkingList workingCopy;
        try {
            if (edit)
                store::editRecordInFile(workingCopy, Vit1, 2, old, newFields());
            else
                store::deleteRecordFromFile(workingCopy, Vit1, 2, old);
            QVERIFY(!refused);
        } catch (const store::Error &error) {
            QVERIFY2(refused, qPrintable(error.text()));
            QVERIFY(error.isRecordChanged());
            QCOMPARE(error.text(),
                u"Запись 2 изменилась в файле, пока её правили: файл записала другая программа или другая копия "
                u"справочника. Ничего не записано"_s);
            QCOMPARE(readFile(Vit1), changed);
            QCOMPARE(listing(folder.path()), QStringList { Vit1 });
            continue;
        }
        QCOMPARE(readFile(u"vit1.bak"_s), changed);
        const QByteArray after = readFile(Vit1);
        QCOMPARE(after.contains("THREE-d") || after.contains("four-d"), true);
        QCOMPARE(after.contains("two-d"), false);
    }
}

namespace {

// The step back as the menu takes it: asked about the store as it is now.
void undo()
{
    WorkingList workingCopy;
    store::undoLastChange(workingCopy, Vit1, store::checkUndo(Vit1).store);
    QCOMPARE(workingCopy.Count(), 0);
}

// What undo() fails with, or an empty text.
QString undoError()
{
    try {
        undo();
    } catch (const store::Error &error) {
        return error.text();
    }
    return QString();
}

} // namespace

// One generation: each change replaces the backup with the store as it was
// just before it; the step back swaps the store and its backup, so that a
// second step back brings back what the first took away.
void tst_RecordEdit::backupKeptAndRestored()
{
    StoreFolder folder;
    const QByteArray first = storeOf({ "one", "two", "three" });
    writeFile(Vit1, first);
    QVERIFY(!store::hasBackup(Vit1));
    QVERIFY(::chmod("vit1", 0640) == 0);

    WorkingList workingCopy;
    QCOMPARE(store::editRecordInFile(workingCopy, Vit1, 1, snapshot(1), newFields()), QString());
    const QByteArray second = readFile(Vit1);
    QCOMPARE(store::deleteRecordFromFile(workingCopy, Vit1, 3, snapshot(3)), QString());
    const QByteArray third = readFile(Vit1);
    QVERIFY(store::hasBackup(Vit1));
    QCOMPARE(readFile(u"vit1.bak"_s), second);
    QCOMPARE(listing(folder.path()), (QStringList { Vit1, u"vit1.bak"_s, u"vit1.bak.info"_s }));
    QVERIFY(!store::checkUndo(Vit1).changedSince);
    QVERIFY(!store::undoState(Vit1).redo);

    // An add keeps no backup of its own; the step back then says so.
    store::appendRecordToFile(workingCopy, Vit1, newFields());
    const QByteArray added = readFile(Vit1);
    QCOMPARE(readFile(u"vit1.bak"_s), second);
    QVERIFY(store::checkUndo(Vit1).changedSince);

    undo();
    QCOMPARE(readFile(Vit1), second);
    QCOMPARE(readFile(u"vit1.bak"_s), added);
    QVERIFY(store::undoState(Vit1).redo);
    QVERIFY(!store::checkUndo(Vit1).changedSince);
    QCOMPARE(listing(folder.path()), (QStringList { Vit1, u"vit1.bak"_s, u"vit1.bak.info"_s }));
    struct stat info { };
    QVERIFY(::stat("vit1", &info) == 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0640));

    // The step back taken back, and taken again.
    undo();
    QCOMPARE(readFile(Vit1), added);
    QCOMPARE(readFile(u"vit1.bak"_s), second);
    QVERIFY(!store::undoState(Vit1).redo);
    undo();
    QCOMPARE(readFile(Vit1), second);
    QVERIFY(third != second);
}

// Through a symbolic link the backup stands beside the store itself, and the
// step back swaps them there: the link stays a link.
void tst_RecordEdit::backupBesideLinkTarget()
{
    StoreFolder folder;
    QVERIFY(QDir().mkdir(u"there"_s));
    const QByteArray before = storeOf({ "one", "two" });
    writeFile(u"there/store"_s, before);
    QVERIFY(QFile::link(u"there/store"_s, Vit1));

    WorkingList workingCopy;
    store::deleteRecordFromFile(workingCopy, Vit1, 1, snapshot(1));
    QCOMPARE(readFile(u"there/store.bak"_s), before);
    QCOMPARE(readFile(Vit1), storeOf({ "two" }));
    undo();
    QVERIFY(QFileInfo(Vit1).isSymLink());
    QCOMPARE(readFile(u"there/store"_s), before);
    QCOMPARE(readFile(u"there/store.bak"_s), storeOf({ "two" }));
    QCOMPARE(listing(u"there"_s), (QStringList { u"store"_s, u"store.bak"_s, u"store.bak.info"_s }));
    QCOMPARE(listing(u"."_s), (QStringList { u"there"_s, Vit1 }));
}

void tst_RecordEdit::restoreWithoutBackup()
{
    StoreFolder folder;
    const QByteArray before = storeOf({ "one" });
    writeFile(Vit1, before);
    QCOMPARE(undoError(), u"Предыдущей версии vit1.bak нет: отменять нечего"_s);
    // A backup that is the store itself has nothing to go back to either.
    QVERIFY(::link("vit1", "vit1.bak") == 0);
    QVERIFY(!store::hasBackup(Vit1));
    QCOMPARE(undoError(), u"Предыдущей версии vit1.bak нет: отменять нечего"_s);
    QCOMPARE(readFile(Vit1), before);
    // The next change makes a backup of its own and leaves no second name.
    WorkingList workingCopy;
    store::editRecordInFile(workingCopy, Vit1, 1, snapshot(1), newFields());
    QCOMPARE(readFile(u"vit1.bak"_s), before);
    QCOMPARE(listing(folder.path()), (QStringList { Vit1, u"vit1.bak"_s, u"vit1.bak.info"_s }));
}

void tst_RecordEdit::undoRefusesWhatIsNoStore_data()
{
    QTest::addColumn<QByteArray>("backup");
    QTest::addColumn<QString>("why");
    QByteArray noise(3000, Qt::Uninitialized);
    QRandomGenerator random(22);
    for (char &c : noise)
        c = char(random.bounded(256));
    QTest::newRow("3000 random bytes") << noise << QString();
    QByteArrayList marks;
    for (int i = 1; i <= 60; ++i)
        marks << "record " + QByteArray::number(i);
    const QByteArray longer = storeOf(marks);
    QVERIFY(longer.size() > 8192);
    QTest::newRow("half of a store, cut at 4 KB") << longer.first(4096) << QString();
    QTest::newRow("an empty file") << QByteArray() << u"в ней нет ни одной записи"_s;
    QTest::newRow("records out of order") << storeOf({ "one", "two" }).replace("a2\r\n", "a3\r\n") << QString();
}

// A backup that is not the file its record describes must be a store of
// whole records; else the step back is refused, says why, and writes nothing.
void tst_RecordEdit::undoRefusesWhatIsNoStore()
{
    QFETCH(QByteArray, backup);
    QFETCH(QString, why);

    StoreFolder folder;
    writeFile(Vit1, storeOf({ "one", "two" }));
    WorkingList workingCopy;
    store::editRecordInFile(workingCopy, Vit1, 2, snapshot(2), newFields());
    const QByteArray edited = readFile(Vit1);
    writeFile(u"vit1.bak"_s, backup);
    const QStringList entries = listing(folder.path());

    const QString error = undoError();
    QVERIFY2(error.startsWith(u"Резервная копия vit1.bak — не справочник из целых записей ("_s), qPrintable(error));
    QVERIFY(error.endsWith(u"). Ничего не изменено"_s));
    if (!why.isEmpty())
        QCOMPARE(
            error, u"Резервная копия vit1.bak — не справочник из целых записей (%1). Ничего не изменено"_s.arg(why));
    QCOMPARE(readFile(Vit1), edited);
    QCOMPARE(readFile(u"vit1.bak"_s), backup);
    QCOMPARE(listing(folder.path()), entries);
}

// A store emptied by deleting its only record is a backup like any other
// once the step back has made it one: its record tells it is that file.
void tst_RecordEdit::undoOfAStoreEmptiedByADelete()
{
    StoreFolder folder;
    const QByteArray one = storeOf({ "one" });
    writeFile(Vit1, one);
    WorkingList workingCopy;
    store::deleteRecordFromFile(workingCopy, Vit1, 1, snapshot(1));
    QCOMPARE(readFile(Vit1), QByteArray());
    undo();
    QCOMPARE(readFile(Vit1), one);
    QCOMPARE(readFile(u"vit1.bak"_s), QByteArray());
    undo();
    QCOMPARE(readFile(Vit1), QByteArray());
    QCOMPARE(readFile(u"vit1.bak"_s), one);
}

// The user was asked about the store as it was; a store written since (an
// add in another window) is not swapped away unasked.
void tst_RecordEdit::undoAfterTheStoreChangedSinceTheQuestion()
{
    StoreFolder folder;
    writeFile(Vit1, storeOf({ "one", "two" }));
    WorkingList workingCopy;
    store::editRecordInFile(workingCopy, Vit1, 1, snapshot(1), newFields());
    const store::UndoCheck asked = store::checkUndo(Vit1);
    QVERIFY(!asked.changedSince);
    store::appendRecordToFile(workingCopy, Vit1, newFields());
    const QByteArray added = readFile(Vit1);
    const QByteArray backup = readFile(u"vit1.bak"_s);
    try {
        store::undoLastChange(workingCopy, Vit1, asked.store);
        QFAIL("the step back swapped a store it was not asked about");
    } catch (const store::Error &error) {
        QCOMPARE(error.text(),
            u"Файл vit1 изменился, пока шёл вопрос об отмене. Ничего не изменено: выберите пункт меню ещё раз"_s);
    }
    QCOMPARE(readFile(Vit1), added);
    QCOMPARE(readFile(u"vit1.bak"_s), backup);
    // Asked again, the question says the store has changed since.
    QVERIFY(store::checkUndo(Vit1).changedSince);
}

void tst_RecordEdit::backupThatCannotBeMade_data()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind : { "vit1.bak a folder", "vit1.bak a FIFO", "vit1.bak.info a folder" })
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

// The change is saved all the same; the caller is told why there is no
// backup, and no backup of an earlier change is left to go back to.
void tst_RecordEdit::backupThatCannotBeMade()
{
    QFETCH(QString, kind);

    StoreFolder folder;
    writeFile(Vit1, storeOf({ "one", "two" }));
    if (kind == u"vit1.bak a folder"_s)
        QVERIFY(QDir().mkdir(u"vit1.bak"_s));
    else if (kind == u"vit1.bak a FIFO"_s)
        QVERIFY(::mkfifo("vit1.bak", 0644) == 0);
    else
        QVERIFY(QDir().mkdir(u"vit1.bak.info"_s));
    QVERIFY(!store::hasBackup(Vit1));

    WorkingList workingCopy;
    const QString failure = store::deleteRecordFromFile(workingCopy, Vit1, 1, snapshot(1));
    QCOMPARE(readFile(Vit1), storeOf({ "two" }));
    QCOMPARE(failure,
        kind.endsWith(u".info a folder"_s) ? u"Cannot create file vit1.bak.info"_s : u"Cannot create file vit1.bak"_s);
    QVERIFY(!store::hasBackup(Vit1));
    // What stood in the way stays; nothing of the backup's is left.
    const QStringList left = kind.endsWith(u".info a folder"_s) ? QStringList { Vit1, u"vit1.bak.info"_s }
                                                                : QStringList { Vit1, u"vit1.bak"_s };
    QCOMPARE(listing(folder.path()), left);
    QCOMPARE(undoError(), u"Предыдущей версии vit1.bak нет: отменять нечего"_s);
}

void tst_RecordEdit::deleteFromAStaleView_data()
{
    QTest::addColumn<QByteArrayList>("marks");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<QByteArrayList>("left");
    // Both views delete the first of the twins: the second delete would
    // find the other twin in its place.
    QTest::newRow("a record entered twice")
        << QByteArrayList { "one", "two", "two", "three" } << 2 << 2 << QByteArrayList { "one", "two", "three" };
    QTest::newRow("the twin after it deleted")
        << QByteArrayList { "one", "two", "two", "three" } << 3 << 2 << QByteArrayList { "one", "two", "three" };
    // A record that is where the view saw it, between the neighbours it saw.
    QTest::newRow("another record far off")
        << QByteArrayList { "one", "two", "three", "four" } << 4 << 1 << QByteArrayList { "two", "three" };
}

// Two views loaded before either delete: the second delete is refused as a
// changed record unless the record still stands between the neighbours its
// view showed.
void tst_RecordEdit::deleteFromAStaleView()
{
    QFETCH(QByteArrayList, marks);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(QByteArrayList, left);

    StoreFolder folder;
    writeFile(Vit1, storeOf(marks));
    const WorkingList view = loaded();
    const store::RecordLayout layout(view);
    const auto remove = [&](int number) {
        WorkingList workingCopy;
        return store::deleteRecordFromFile(workingCopy, Vit1, number, store::recordLines(view, layout, number),
            store::neighboursOf(view, layout, number));
    };
    remove(first);
    const bool refused = left.size() == marks.size() - 1;
    try {
        remove(second);
        QVERIFY2(!refused, "both deletes went through");
    } catch (const store::Error &error) {
        QVERIFY2(refused && error.isRecordChanged(), qPrintable(error.text()));
    }
    QCOMPARE(readFile(Vit1), storeOf(left));
}

// What a kill left in the middle of an operation is gone after the next
// one: a new store never renamed in, a second name of the store; a second
// name of an earlier store that a step back cut short left as the only one
// takes the backup's place. A user's file of a name like them stays.
void tst_RecordEdit::straysOfAKilledOperation()
{
    StoreFolder folder;
    const QByteArray store = storeOf({ "one", "two" });
    const QByteArray earlier = storeOf({ "zero" });
    writeFile(Vit1, store);
    writeFile(u".vit1.~Ab12Cd"_s, storeOf({ "new" }));
    writeFile(u".vit1.bak.info.~Zz9Yy8"_s, "half a record");
    QVERIFY(::link("vit1", ".vit1.bak.~Qw3Er4") == 0);
    writeFile(u".vit1.bak.~Ty5Ui6"_s, earlier);
    writeFile(u"vit1.Ab12Cd"_s, "mine");
    writeFile(u".vit1.~toolong1"_s, "mine too");

    WorkingList workingCopy;
    store::appendRecordToFile(workingCopy, Vit1, newFields());
    QCOMPARE(listing(folder.path()), (QStringList { u".vit1.~toolong1"_s, Vit1, u"vit1.Ab12Cd"_s, u"vit1.bak"_s }));
    QCOMPARE(readFile(u"vit1.bak"_s), earlier);
}

QTEST_GUILESS_MAIN(tst_RecordEdit)
#include "tst_recordedit.moc"
