// SPDX-License-Identifier: GPL-3.0-or-later
#include "Backup.h"
#include "Error.h"
#include "Records.h"
#include "StoreFile.h"
#include "StoreFixture.h"

#include <QTest>

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using store::WorkingList;

// How the store's file is reached: the writer and the copier every save goes
// through, the check that a file is as it was, and the one write path.
class tst_StoreFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void chunkedWriterKeepsOrder_data();
    void chunkedWriterKeepsOrder();
    void fileCopierCopiesPiecesInOrder();
    void fileCopierRefusesAFileThatEndsTooSoon();
    void sameFileStateSeesAWriteInPlace();
    void rewriteOfAStoreChangedMeanwhileStartsAgain_data();
    void rewriteOfAStoreChangedMeanwhileStartsAgain();
    void contentHashOfPieces_data();
    void contentHashOfPieces();
};

namespace {

// A new file `name` open for writing.
store::Descriptor created(const char *name)
{
    return store::Descriptor(::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
}

} // namespace

// Pieces given one after another come out as one run of bytes, whatever
// their sizes: small ones gathered, one of a chunk or more written as it is,
// the first `skip` bytes left out even across pieces, room taken with append
// filled in place.
void tst_StoreFile::chunkedWriterKeepsOrder_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<qint64>("skip");
    const qsizetype chunk = store::ChunkedWriter::ChunkSize;
    const QByteArray big(chunk, 'x');
    QTest::newRow("nothing") << QByteArrayList {} << qint64(0);
    QTest::newRow("small pieces") << QByteArrayList { "a1", "\r\n", "Name", "\r\n" } << qint64(0);
    QTest::newRow("a piece of a whole chunk between small ones") << QByteArrayList { "ab", big, "cd" } << qint64(0);
    QTest::newRow("pieces that fill a chunk exactly")
        << QByteArrayList { QByteArray(chunk - 2, 'y'), "zz", "w" } << qint64(0);
    QTest::newRow("skip within the first piece") << QByteArrayList { "abcdef", "gh" } << qint64(2);
    QTest::newRow("skip across pieces") << QByteArrayList { "ab", "cd", "ef" } << qint64(3);
    QTest::newRow("skip into a big piece") << QByteArrayList { "ab", big, "cd" } << qint64(chunk);
    QTest::newRow("append for a piece") << QByteArrayList { "append:line read in place", "\r\n", "append:more", "tail" }
                                        << qint64(0);
}

void tst_StoreFile::chunkedWriterKeepsOrder()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(qint64, skip);
    StoreFolder folder;
    QByteArray expected;
    {
        const store::Descriptor fd = created("out");
        QVERIFY(fd.get() >= 0);
        store::ChunkedWriter out(fd.get(), skip);
        for (const QByteArray &piece : std::as_const(pieces)) {
            if (piece.startsWith("append:")) {
                const QByteArray text = piece.sliced(7);
                std::memcpy(out.append(text.size()), text.constData(), size_t(text.size()));
                expected += text;
                continue;
            }
            out.write(piece);
            expected += piece;
        }
        out.flush();
    }
    QCOMPARE(readFile(u"out"_s), expected.sliced(std::min<qint64>(skip, expected.size())));
}

void tst_StoreFile::fileCopierCopiesPiecesInOrder()
{
    StoreFolder folder;
    QByteArray bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += "line " + QByteArray::number(i) + "\r\n";
    writeFile(u"in"_s, bytes);
    const store::OpenedFile in = store::openForReading(AT_FDCWD, "in", u"in"_s);
    {
        const store::Descriptor out = created("out");
        store::FileCopier copier(in.fd.get(), out.get());
        copier.copy(100, 9000, u"in"_s);
        copier.copy(0, 100, u"in"_s);
        copier.copy(bytes.size() - 1, 1, u"in"_s);
    }
    QCOMPARE(readFile(u"out"_s), bytes.sliced(100, 9000) + bytes.first(100) + bytes.last(1));
}

void tst_StoreFile::fileCopierRefusesAFileThatEndsTooSoon()
{
    StoreFolder folder;
    writeFile(u"in"_s, "abcdef"_ba);
    const store::OpenedFile in = store::openForReading(AT_FDCWD, "in", u"in"_s);
    const store::Descriptor out = created("out");
    store::FileCopier copier(in.fd.get(), out.get());
    try {
        copier.copy(2, 10, u"vit1"_s);
        QFAIL("a copy past the end of the file went through");
    } catch (const store::Error &error) {
        QCOMPARE(error.text(), u"Cannot open file vit1"_s);
    }
}

// A file written in place keeps its name and may keep its size; its times
// tell. One whose times are put back as they were cannot be told, which is
// why the save compares the change time too, which no program can set.
void tst_StoreFile::sameFileStateSeesAWriteInPlace()
{
    StoreFolder folder;
    writeFile(u"vit1"_s, "a1\r\nname\r\n"_ba);
    const store::OpenedFile file = store::openForReading(AT_FDCWD, "vit1", u"vit1"_s);
    QVERIFY(store::sameFileState(file.fd.get(), file.info));
    struct stat before { };
    QCOMPARE(::fstat(file.fd.get(), &before), 0);
    // The same size, other bytes, the modification time put back: the
    // change time still moves on.
    const auto writtenInPlace = [&] {
        writeFile(u"vit1"_s, "a1\r\nnamE\r\n"_ba);
        const timespec times[2] = { before.st_atim, before.st_mtim };
        return ::futimens(file.fd.get(), times) == 0 && !store::sameFileState(file.fd.get(), file.info);
    };
    QTRY_VERIFY(writtenInPlace());
}

void tst_StoreFile::rewriteOfAStoreChangedMeanwhileStartsAgain_data()
{
    QTest::addColumn<bool>("keepingBackup");
    QTest::addColumn<bool>("renamedOver");
    for (const bool keepingBackup : { false, true }) {
        for (const bool renamedOver : { false, true })
            QTest::addRow("%s, %s", keepingBackup ? "with a backup" : "an add",
                renamedOver ? "another file renamed over it" : "written in place")
                << keepingBackup << renamedOver;
    }
}

void tst_StoreFile::rewriteOfAStoreChangedMeanwhileStartsAgain()
{
    QFETCH(bool, keepingBackup);
    QFETCH(bool, renamedOver);
    StoreFolder folder;
    writeFile(u"vit1"_s, "a1\r\nA\r\n\r\ns1\r\nS\r\n"_ba);
    QList<bool> fromFile;
    // The first time the store is read, another program changes it: the same
    // size, written in place or saved under another name and renamed over it.
    const auto changeOnce = [&](const WorkingList &list) {
        fromFile.append(list.readsFromFile());
        if (fromFile.size() > 1)
            return;
        const QByteArray other = "a1\r\nBBBBBBBBBB\r\n"_ba;
        if (!renamedOver) {
            writeFile(u"vit1"_s, other);
            return;
        }
        writeFile(u"other"_s, other);
        QCOMPARE(::rename("other", "vit1"), 0);
    };
    WorkingList memo;
    if (keepingBackup) {
        store::rewriteStoreKeepingBackup(
            memo, u"vit1"_s, changeOnce, [](int fd, const WorkingList &list, const store::OpenedFile &) {
                store::ChunkedWriter out(fd);
                for (qsizetype i = 0; i < list.Count(); ++i)
                    out.write(list.line(i).toByteArray() + "\r\n");
                out.write("d1\r\n\r\n");
                out.flush();
            });
    } else {
        store::rewriteStore(memo, u"vit1"_s, [&](WorkingList &list) {
            changeOnce(list);
            list.Add("d1");
            store::removeBlankLines(list);
        });
    }
    QCOMPARE(fromFile, (QList<bool> { true, false }));
    QCOMPARE(readFile(u"vit1"_s), "a1\r\nBBBBBBBBBB\r\nd1\r\n\r\n"_ba);
}

// The hash the backup's record keeps is XXH64 (seed 0): the values xxhsum -H1
// gives, whatever pieces the bytes come in, across the four-lane stripes of
// 32 bytes and the tails of 8, 4 and 1 byte.
void tst_StoreFile::contentHashOfPieces_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<quint64>("expected");
    QByteArray letters;
    for (int i = 0; i < 1000; ++i)
        letters.append(char('A' + i % 26));
    QTest::newRow("nothing") << QByteArray() << quint64(0xef46db3751d8e999ULL);
    QTest::newRow("one byte") << QByteArray("a") << quint64(0xd24ec4f1a98c6e5bULL);
    QTest::newRow("three bytes") << QByteArray("abc") << quint64(0x44bc2cf5ad770999ULL);
    QTest::newRow("39 bytes") << QByteArray("Nobody inspects the spammish repetition")
                              << quint64(0xfbcea83c8a378bf1ULL);
    QTest::newRow("1000 bytes") << letters << quint64(0x69f8ef7a9b517decULL);
}

void tst_StoreFile::contentHashOfPieces()
{
    QFETCH(QByteArray, bytes);
    QFETCH(quint64, expected);
    QCOMPARE(store::contentHash(bytes), expected);
    for (const qsizetype piece : { 1, 5, 31, 33, 64 }) {
        store::ContentHash hash;
        for (qsizetype at = 0; at < bytes.size(); at += piece)
            hash.add(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
        QCOMPARE(hash.value(), expected);
    }
}

QTEST_GUILESS_MAIN(tst_StoreFile)
#include "tst_storefile.moc"
