// SPDX-License-Identifier: GPL-3.0-or-later
#include "Error.h"
#include "Records.h"
#include "StoreFile.h"
#include "StoreFixture.h"
#include "WorkingList.h"

#include <QDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using store::WorkingList;

namespace {

QString errorOf(const std::function<void()> &operation)
{
    try {
        operation();
    } catch (const store::Error &error) {
        return error.text();
    }
    return QString();
}

// What a list keeps of each line, beside its text: a list changed in place
// must keep what a load of its new lines would.
QByteArrayList keptOf(const WorkingList &list)
{
    QByteArrayList kept;
    for (qsizetype i = 0; i < list.Count(); ++i) {
        kept.append(list.line(i).toByteArray() + " | " + QByteArray::number(list.lineLength(i)) + ' '
            + QByteArray::number(list.tagNumber(i)) + ' ' + (list.hasTagShape(i) ? "tag " : "- ")
            + QByteArray::number(uchar(list.firstByte(i))));
    }
    return kept;
}

// A list loaded from `bytes`, as the main window loads the store.
WorkingList loaded(const QByteArray &bytes)
{
    writeFile(u"lines"_s, bytes);
    WorkingList list;
    list.LoadFromFile(u"lines"_s);
    return list;
}

// Records numbered from `from` on, with the letters "asf" and values that
// name `values`' item, CR LF after each line.
QByteArray records(qint32 from, const QList<int> &values)
{
    QByteArray bytes;
    for (qsizetype r = 0; r < values.size(); ++r) {
        const QByteArray number = QByteArray::number(from + qint32(r));
        const QByteArray value = QByteArray::number(values[r]);
        bytes += "a" + number + "\r\nname " + value + "\r\ns" + number + "\r\nline one\r\nline two " + value + "\r\nf"
            + number + "\r\nfood " + value + "\r\n";
    }
    return bytes;
}

} // namespace

class tst_WorkingList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void loadLineEnds_data();
    void loadLineEnds();
    void loadBreaksAtReadBoundaries_data();
    void loadBreaksAtReadBoundaries();
    void getEdges();
    void getCutsLongLinesButKeepsThemWhole();
    void listBoxGetFails();
    void add_data();
    void add();
    void deleteEdges();
    void replaceLines_data();
    void replaceLines();
    void removeRenumbering_data();
    void removeRenumbering();
    void roundTripIsByteForByte();
    void saveWritesCrLf();
    void loadErrorsKeepPreviousContent();
    void saveErrors();
    void clearEmpties();
    void unchangedFileIsReadOnce_data();
    void unchangedFileIsReadOnce();
    void rewriteLoadMatchesWholeLoad_data();
    void rewriteLoadMatchesWholeLoad();
    void rewriteLoadRefusesAChangedFile_data();
    void rewriteLoadRefusesAChangedFile();
};

void tst_WorkingList::loadLineEnds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<bool>("readAgain");
    QTest::newRow("empty file") << ""_ba << QByteArrayList();
    QTest::newRow("CR LF") << "a1\r\nname\r\n"_ba << QByteArrayList { "a1", "name" };
    QTest::newRow("no final break") << "a1\r\nname"_ba << QByteArrayList { "a1", "name" };
    QTest::newRow("LF only") << "a1\nname\n"_ba << QByteArrayList { "a1", "name" };
    QTest::newRow("CR only") << "a1\rname\r"_ba << QByteArrayList { "a1", "name" };
    QTest::newRow("mixed") << "a\r\nb\nc\rd"_ba << QByteArrayList { "a", "b", "c", "d" };
    QTest::newRow("LF CR is two breaks") << "a\n\rb"_ba << QByteArrayList { "a", "", "b" };
    QTest::newRow("blank lines") << "\r\n\r\nx\r\n\r\n"_ba << QByteArrayList { "", "", "x", "" };
    QTest::newRow("only a break") << "\r\n"_ba << QByteArrayList { "" };
    QTest::newRow("NUL is a character") << "a\0b\r\nc"_ba << QByteArrayList { "a\0b"_ba, "c" };
    QTest::newRow("final CR before end") << "x\r"_ba << QByteArrayList { "x" };
}

void tst_WorkingList::loadLineEnds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArrayList, lines);
    StoreFolder folder;
    writeFile(u"vit1"_s, bytes);
    WorkingList list;
    list.Add("left over");
    list.LoadFromFile(u"vit1"_s);
    QCOMPARE(linesOf(list), lines);
    QCOMPARE(list.Count(), lines.size());
}

void tst_WorkingList::loadBreaksAtReadBoundaries_data()
{
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<int>("offset");
    for (const auto &[name, lineEnd] : { std::pair { "CR LF", "\r\n"_ba }, { "LF", "\n"_ba }, { "CR", "\r"_ba } }) {
        for (const int offset : { -2, -1, 0 })
            QTest::addRow("%s at boundary %+d", name, offset) << lineEnd << offset;
    }
}

// A large file is read in pieces: a line end next to or across the end of a
// piece must still be one line end, whatever the piece size (any power of two
// from 4 KiB to 2 MiB here).
void tst_WorkingList::loadBreaksAtReadBoundaries()
{
    QFETCH(QByteArray, lineEnd);
    QFETCH(int, offset);
    QByteArray bytes;
    QByteArrayList lines;
    for (qsizetype boundary = 4096; boundary <= (qsizetype(1) << 21); boundary *= 2) {
        lines.append(QByteArray(boundary + offset - bytes.size() - 1, 'x') + char('a' + lines.size()));
        bytes += lines.last() + lineEnd;
    }
    lines.append("last");
    bytes += lines.last();
    StoreFolder folder;
    writeFile(u"vit1"_s, bytes);
    WorkingList list;
    list.LoadFromFile(u"vit1"_s);
    QCOMPARE(list.Count(), lines.size());
    QVERIFY(linesOf(list) == lines);
}

void tst_WorkingList::getEdges()
{
    WorkingList list;
    list.Add("one\r\ntwo");
    QCOMPARE(list.Get(0), "one"_ba);
    QCOMPARE(list.Get(1), "two"_ba);
    QCOMPARE(list.Get(2), QByteArray());
    QCOMPARE(list.Get(100), QByteArray());
    QCOMPARE(list.Get(-1), QByteArray());
}

void tst_WorkingList::getCutsLongLinesButKeepsThemWhole()
{
    StoreFolder folder;
    const QByteArray longLine(5000, '\xe0');
    writeFile(u"vit1"_s, "a1\r\n" + longLine + "\r\n");
    WorkingList list;
    list.LoadFromFile(u"vit1"_s);
    QCOMPARE(list.Get(1), longLine.first(4096));
    QCOMPARE(list.line(1).size(), 5000);
    list.Add("s1");
    list.SaveToFile(u"vit1"_s);
    QCOMPARE(readFile(u"vit1"_s), "a1\r\n" + longLine + "\r\ns1\r\n");
}

void tst_WorkingList::listBoxGetFails()
{
    WorkingList list(WorkingList::OutOfRange::Fails);
    list.Add("7");
    QCOMPARE(list.Get(0), "7"_ba);
    QCOMPARE(errorOf([&] { list.Get(-1); }), u"List index out of bounds (-1)"_s);
    QCOMPARE(errorOf([&] { list.Get(1); }), u"List index out of bounds (1)"_s);
}

void tst_WorkingList::add_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<bool>("readAgain");
    QTest::newRow("one line") << "Витамин"_ba << QByteArrayList { "Витамин" };
    QTest::newRow("empty adds one empty line") << ""_ba << QByteArrayList { "" };
    QTest::newRow("CR LF splits") << "a\r\nb"_ba << QByteArrayList { "a", "b" };
    QTest::newRow("trailing break adds an empty line") << "K\r\n"_ba << QByteArrayList { "K", "" };
    QTest::newRow("only a break") << "\r\n"_ba << QByteArrayList { "", "" };
    QTest::newRow("LF splits like a file") << "a\nb"_ba << QByteArrayList { "a", "b" };
    QTest::newRow("CR splits like a file") << "a\rb"_ba << QByteArrayList { "a", "b" };
    QTest::newRow("double break") << "a\r\n\r\nb"_ba << QByteArrayList { "a", "", "b" };
}

void tst_WorkingList::add()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArrayList, lines);
    WorkingList list;
    list.Add("first");
    list.Add(text);
    QCOMPARE(linesOf(list), QByteArrayList { "first" } + lines);
}

void tst_WorkingList::deleteEdges()
{
    WorkingList list;
    list.Add("a\r\nb\r\nc");
    list.Delete(3);
    list.Delete(-1);
    QCOMPARE(linesOf(list), (QByteArrayList { "a", "b", "c" }));
    list.Delete(1);
    QCOMPARE(linesOf(list), (QByteArrayList { "a", "c" }));
    list.Delete(0);
    list.Delete(0);
    QCOMPARE(list.Count(), 0);
    list.Delete(0);
    QCOMPARE(list.Count(), 0);
}

void tst_WorkingList::replaceLines_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<qsizetype>("first");
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("after");

    const QByteArray two = "a1\r\nA\r\ns1\r\nx\r\na2\r\nB\r\n";
    QTest::newRow("as many lines, in the middle") << two << qsizetype(2) << qsizetype(2) << "s1\r\ny"_ba
                                                  << "a1\r\nA\r\ns1\r\ny\r\na2\r\nB\r\n"_ba;
    QTest::newRow("more lines, at the start") << two << qsizetype(0) << qsizetype(2) << "a1\nA1\nA2"_ba
                                              << "a1\r\nA1\r\nA2\r\ns1\r\nx\r\na2\r\nB\r\n"_ba;
    QTest::newRow("fewer lines, at the end") << two << qsizetype(3) << qsizetype(3) << "z"_ba
                                             << "a1\r\nA\r\ns1\r\nz\r\n"_ba;
    QTest::newRow("an empty text is one empty line")
        << two << qsizetype(1) << qsizetype(1) << QByteArray() << "a1\r\n\r\ns1\r\nx\r\na2\r\nB\r\n"_ba;
    QTest::newRow("a tag past the kept numbers") << two << qsizetype(4) << qsizetype(1) << "a5000000"_ba
                                                 << "a1\r\nA\r\ns1\r\nx\r\na5000000\r\nB\r\n"_ba;
    const QByteArray longLine(300000, 'x');
    QTest::newRow("a line longer than a word holds")
        << two << qsizetype(3) << qsizetype(1) << longLine << "a1\r\nA\r\ns1\r\n" + longLine + "\r\na2\r\nB\r\n";
    QTest::newRow("LF line ends") << "a1\nA\ns1\nx\n"_ba << qsizetype(1) << qsizetype(1) << "A2"_ba
                                  << "a1\nA2\ns1\nx\n"_ba;
}

// The lines replaced are as the new text, the lines around them as loaded,
// and the list keeps of each what a load of the result keeps.
void tst_WorkingList::replaceLines()
{
    QFETCH(QByteArray, before);
    QFETCH(qsizetype, first);
    QFETCH(qsizetype, count);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, after);
    StoreFolder folder;
    WorkingList list = loaded(before);
    const quint64 revision = list.revision();
    list.replaceLines(first, count, text);
    QVERIFY(list.revision() != revision);
    QVERIFY(!list.heldFile());
    QCOMPARE(keptOf(list), keptOf(loaded(after)));
}

void tst_WorkingList::removeRenumbering_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<qint32>("removed");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<bool>("addedLines");

    // Records of seven lines each, numbered from 1 unless said.
    QTest::newRow("the first of eleven: a10 becomes a9") << records(1, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }) << 1
                                                         << records(1, { 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }) << false;
    QTest::newRow("the first of ten") << records(1, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }) << 1
                                      << records(1, { 2, 3, 4, 5, 6, 7, 8, 9, 10 }) << false;
    QTest::newRow("the middle one") << records(1, { 1, 2, 3 }) << 2 << records(1, { 1, 3 }) << false;
    QTest::newRow("the last one") << records(1, { 1, 2, 3 }) << 3 << records(1, { 1, 2 }) << false;
    QTest::newRow("the only one") << records(1, { 1 }) << 1 << QByteArray() << false;
    QTest::newRow("numbers across the kept ones' end")
        << records(4194302, { 1, 2, 3, 4 }) << 1 << records(4194302, { 2, 3, 4 }) << false;
    QTest::newRow("added lines, not loaded") << records(1, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }) << 2
                                             << records(1, { 1, 3, 4, 5, 6, 7, 8, 9, 10, 11 }) << true;
}

// Removing a record's lines from a list of numbered records leaves the
// lines and what the list keeps of them as a load of the renumbered records.
void tst_WorkingList::removeRenumbering()
{
    QFETCH(QByteArray, before);
    QFETCH(qint32, removed);
    QFETCH(QByteArray, after);
    QFETCH(bool, addedLines);
    StoreFolder folder;
    WorkingList list;
    if (addedLines) {
        for (const QByteArray &line : before.split('\n').mid(0, before.count('\n')))
            list.Add(line.chopped(1));
    } else {
        list = loaded(before);
    }
    const quint64 revision = list.revision();
    list.removeRenumbering((removed - 1) * 7, removed * 7);
    QVERIFY(list.revision() != revision);
    QCOMPARE(keptOf(list), keptOf(loaded(after)));
}

void tst_WorkingList::roundTripIsByteForByte()
{
    StoreFolder folder;
    // Every byte value, the undefined 0x98 and NUL among them, inside lines.
    QByteArray odd;
    for (int b = 0; b < 256; ++b) {
        if (b != '\r' && b != '\n')
            odd.append(char(b));
    }
    const QByteArray bytes = "a1\r\n" + odd + "\r\n\x98\r\n \r\n\r\nlast\r\n";
    writeFile(u"vit1"_s, bytes);
    WorkingList list;
    list.LoadFromFile(u"vit1"_s);
    QCOMPARE(list.Count(), 6);
    list.SaveToFile(u"vit1"_s);
    QCOMPARE(readFile(u"vit1"_s), bytes);
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList { u"vit1"_s });
}

void tst_WorkingList::saveWritesCrLf()
{
    StoreFolder folder;
    writeFile(u"vit1"_s, "a1\nx\ry"_ba);
    WorkingList list;
    list.LoadFromFile(u"vit1"_s);
    list.Add("s1\r\n");
    list.SaveToFile(u"vit1"_s);
    QCOMPARE(readFile(u"vit1"_s), "a1\r\nx\r\ny\r\ns1\r\n\r\n"_ba);

    WorkingList empty;
    empty.SaveToFile(u"vit1"_s);
    QCOMPARE(readFile(u"vit1"_s), QByteArray());
}

void tst_WorkingList::loadErrorsKeepPreviousContent()
{
    StoreFolder folder;
    WorkingList list(WorkingList::OutOfRange::EmptyText, 10);
    writeFile(u"vit1"_s, "a1\r\nname"_ba);
    list.LoadFromFile(u"vit1"_s);

    QCOMPARE(errorOf([&] { list.LoadFromFile(u"missing"_s); }), u"Cannot open file missing"_s);
    QCOMPARE(linesOf(list), (QByteArrayList { "a1", "name" }));

    writeFile(u"big"_s, "0123456789A"_ba);
    QCOMPARE(errorOf([&] { list.LoadFromFile(u"big"_s); }), u"Text exceeds memo capacity"_s);
    QCOMPARE(linesOf(list), (QByteArrayList { "a1", "name" }));

    QVERIFY(QDir().mkdir(u"folder"_s));
    QCOMPARE(errorOf([&] { list.LoadFromFile(u"folder"_s); }), u"Cannot open file folder"_s);
    QCOMPARE(linesOf(list), (QByteArrayList { "a1", "name" }));

    // Special files are refused at once: a FIFO is never waited on, a device
    // never read.
    QVERIFY(::mkfifo("fifo", 0644) == 0);
    QCOMPARE(errorOf([&] { list.LoadFromFile(u"fifo"_s); }), u"Cannot open file fifo"_s);
    QVERIFY(QFile::link(u"/dev/zero"_s, u"zero"_s));
    QCOMPARE(errorOf([&] { list.LoadFromFile(u"zero"_s); }), u"Cannot open file zero"_s);
    QCOMPARE(linesOf(list), (QByteArrayList { "a1", "name" }));

    writeFile(u"fits"_s, "0123456789"_ba);
    list.LoadFromFile(u"fits"_s);
    QCOMPARE(linesOf(list), QByteArrayList { "0123456789" });
}

void tst_WorkingList::saveErrors()
{
    StoreFolder folder;
    WorkingList list;
    list.Add("a1");
    QVERIFY(QDir().mkdir(u"vit1"_s));
    QCOMPARE(errorOf([&] { list.SaveToFile(u"vit1"_s); }), u"Cannot create file vit1"_s);
    QCOMPARE(errorOf([&] { list.SaveToFile(u"no/such/folder/vit1"_s); }), u"Cannot create file no/such/folder/vit1"_s);
    QCOMPARE(QDir(u"vit1"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void tst_WorkingList::clearEmpties()
{
    StoreFolder folder;
    writeFile(u"vit1"_s, "a1\r\nb\r\n"_ba);
    WorkingList list;
    list.LoadFromFile(u"vit1"_s);
    list.Add("c");
    list.Clear();
    QCOMPARE(list.Count(), 0);
    QCOMPARE(list.Get(0), QByteArray());
    list.Add("d");
    QCOMPARE(linesOf(list), QByteArrayList { "d" });
}

using FileChange = std::function<void(WorkingList &)>;

void tst_WorkingList::unchangedFileIsReadOnce_data()
{
    QTest::addColumn<FileChange>("change");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<bool>("readAgain");

    const QByteArrayList same { "a1", "name" };
    QTest::newRow("nothing changed") << FileChange([](WorkingList &) {}) << same << false;
    QTest::newRow("replaced by a new file") << FileChange([](WorkingList &) {
        writeFile(u"vit1.new"_s, "a1\r\nNAME"_ba);
        QCOMPARE(::rename("vit1.new", "vit1"), 0);
    }) << QByteArrayList { "a1", "NAME" } << true;
    // The same size, and the modification time put back: only the change
    // time tells.
    QTest::newRow("rewritten in place, times put back") << FileChange([](WorkingList &) {
        struct stat before { };
        QCOMPARE(::stat("vit1", &before), 0);
        writeFile(u"vit1"_s, "a1\r\nnamE"_ba);
        const timespec times[2] = { before.st_atim, before.st_mtim };
        QCOMPARE(::utimensat(AT_FDCWD, "vit1", times, 0), 0);
    }) << QByteArrayList { "a1", "namE" } << true;
    QTest::newRow("grown") << FileChange([](WorkingList &) {
        QFile file(u"vit1"_s);
        QVERIFY(file.open(QIODevice::Append));
        file.write("\r\ns1");
    }) << QByteArrayList { "a1", "name", "s1" }
                           << true;
    QTest::newRow("list changed since") << FileChange([](WorkingList &list) { list.Add("added"); }) << same << true;
}

// A load of the file the list holds, unchanged, keeps the lines (and the
// indexes built over them); any change to the file or the list reads it again.
void tst_WorkingList::unchangedFileIsReadOnce()
{
    QFETCH(FileChange, change);
    QFETCH(QByteArrayList, lines);
    QFETCH(bool, readAgain);
    StoreFolder folder;
    writeFile(u"vit1"_s, "a1\r\nname"_ba);
    WorkingList list;
    // A file changed just now is read every time, until it has stood still
    // for longer than a tick of the file system's clock.
    const auto loadKeepsRevision = [&list] {
        const quint64 before = list.revision();
        list.LoadFromFile(u"vit1"_s);
        return list.revision() == before;
    };
    list.LoadFromFile(u"vit1"_s);
    QTRY_VERIFY(loadKeepsRevision());
    QCOMPARE(linesOf(list), (QByteArrayList { "a1", "name" }));

    QVERIFY(list.holdsFile(u"vit1"_s));
    change(list);
    QCOMPARE(list.holdsFile(u"vit1"_s), !readAgain);
    const quint64 before = list.revision();
    list.LoadFromFile(u"vit1"_s);
    QCOMPARE(list.revision() != before, readAgain);
    QCOMPARE(linesOf(list), lines);
}

void tst_WorkingList::rewriteLoadMatchesWholeLoad_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray record = "a1\r\nA\r\ns1\r\nS\r\n";
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("CR LF") << record;
    QTest::newRow("no final break") << record + "f1\r\nmilk";
    QTest::newRow("mixed breaks") << "a1\r\nb\nc\rd\r\n\n\r\r\ne"_ba;
    QTest::newRow("blank lines") << "\r\n\r\nx\r\n\r\n"_ba;
    QTest::newRow("final CR") << "x\r"_ba;
    QTest::newRow("tag lines the list cannot number") << "a99999999\r\nA\r\ns12345678901\r\napple\r\nf0\r\n"_ba;
    // Longer than the buffer the file is read through (256 KiB), and than
    // the chunks it is written in (1 MiB); the first with a CR LF split
    // across the buffer's end.
    QTest::newRow("long lines") << record + QByteArray((qsizetype(256) << 10) - record.size() - 1, 'x') + "\r\n"
            + QByteArray(3 << 20, 'y') + "\r\n" + QByteArray(3 << 20, 'z') + "\nlast";
}

// A list loaded for a write operation keeps only its lines' places, yet
// tells and saves the same as one that holds the bytes, also after lines are
// removed and added.
void tst_WorkingList::rewriteLoadMatchesWholeLoad()
{
    QFETCH(QByteArray, bytes);
    StoreFolder folder;
    writeFile(u"vit1"_s, bytes);
    WorkingList whole;
    whole.LoadFromFile(u"vit1"_s);
    WorkingList places;
    places.Add("left over");
    places.loadForRewrite(store::openForReading(AT_FDCWD, "vit1", u"vit1"_s), u"vit1"_s);
    QVERIFY(places.readsFromFile());
    QCOMPARE(places.Count(), whole.Count());
    for (qsizetype i = 0; i < whole.Count(); ++i) {
        QCOMPARE(places.lineLength(i), whole.lineLength(i));
        QCOMPARE(places.firstByte(i), whole.firstByte(i));
        QCOMPARE(places.tagNumber(i), whole.tagNumber(i));
        QCOMPARE(places.hasTagShape(i), store::isAnyTagLine(whole.line(i)));
    }
    QVERIFY(linesOf(places) == linesOf(whole));
    QCOMPARE(places.Get(0), whole.Get(0));

    const auto saved = [](WorkingList &list, const QString &name) {
        list.SaveToFile(name);
        return readFile(name);
    };
    QCOMPARE(saved(places, u"same"_s), saved(whole, u"expected"_s));
    for (WorkingList *list : { &whole, &places }) {
        list->Delete(1);
        list->Delete(list->Count() - 2);
        list->retainLines([list](qsizetype i) { return list->lineLength(i) != 1; });
        list->Add("added\r\nlines");
    }
    QVERIFY(saved(places, u"changed"_s) == saved(whole, u"expected"_s));
    QVERIFY(places.fileUnchanged());
    places.Clear();
    QVERIFY(!places.readsFromFile());
}

void tst_WorkingList::rewriteLoadRefusesAChangedFile_data()
{
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("rewritten in place, same size") << "a1\r\nB\r\ns1\r\nT\r\n"_ba;
    QTest::newRow("cut short") << "a1\r\n"_ba;
    QTest::newRow("grown") << "a1\r\nA\r\ns1\r\nS\r\nd1\r\nD\r\n"_ba;
}

// Another program that writes the file in place after the load, heeding no
// lock: the save fails rather than put what the load found and what is
// there now together.
void tst_WorkingList::rewriteLoadRefusesAChangedFile()
{
    QFETCH(QByteArray, after);
    StoreFolder folder;
    writeFile(u"vit1"_s, "a1\r\nA\r\ns1\r\nS\r\n"_ba);
    WorkingList list;
    list.loadForRewrite(store::openForReading(AT_FDCWD, "vit1", u"vit1"_s), u"vit1"_s);
    list.Delete(1);
    writeFile(u"vit1"_s, after);
    QVERIFY(!list.fileUnchanged());
    QCOMPARE(errorOf([&] { list.SaveToFile(u"out"_s); }), u"Cannot open file vit1"_s);
    QVERIFY(!QFile::exists(u"out"_s));
}

QTEST_GUILESS_MAIN(tst_WorkingList)
#include "tst_workinglist.moc"
