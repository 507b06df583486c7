// SPDX-License-Identifier: GPL-3.0-or-later
#include "Child.h"
#include "StoreFixture.h"
#include "WriteOperations.h"

#include "Error.h"
#include "WorkingList.h"

#include <QTest>

#include <cstdarg>
#include <cstdlib>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// The store's calls to read, fdatasync, fsync, renameat, copy_file_range,
// openat and flock go through the wrappers below (the test is linked with
// --wrap), which record them, can make reads of one file fail part-way
// through, can make the kernel's copying or unnamed files unavailable, and
// can make a lock or a sync fail. So the test sees that a write operation
// locks the folder before anything else, makes its new file durable before
// the rename and the rename durable after it, that a load cut short by a read
// error keeps what the list held and never lets part of a store be saved,
// that the old file's bytes reach the new one also where the kernel cannot
// copy them, that a file system without unnamed files gets a named temporary
// file that never stays, and that a lock that cannot be taken stops the
// operation.
class tst_Durability : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void syncOrder_data();
    void syncOrder();
    void readErrorMidLoad_data();
    void readErrorMidLoad();
    void noKernelCopy_data();
    void noKernelCopy();
    void noUnnamedFile_data();
    void noUnnamedFile();
    void lockFailure_data();
    void lockFailure();
    void noHardLinks_data();
    void noHardLinks();
    void noExchange_data();
    void noExchange();
    void writtenInPlaceDuringTheSave_data();
    void writtenInPlaceDuringTheSave();
};

extern "C" {
ssize_t __real_read(int fd, void *buffer, size_t size);
ssize_t __real_pread(int fd, void *buffer, size_t size, off_t offset);
ssize_t __real_pread64(int fd, void *buffer, size_t size, off_t offset);
int __real_fdatasync(int fd);
int __real_fsync(int fd);
int __real_renameat(int oldFolder, const char *oldName, int newFolder, const char *newName);
ssize_t __real_copy_file_range(int from, loff_t *fromOffset, int to, loff_t *toOffset, size_t size, unsigned flags);
int __real_openat(int folder, const char *name, int flags, ...);
int __real_flock(int fd, int operation);
int __real_renameat2(int oldFolder, const char *oldName, int newFolder, const char *newName, unsigned flags);
int __real_linkat(int oldFolder, const char *oldName, int newFolder, const char *newName, int flags);
}

using namespace Qt::StringLiterals;

namespace {

const QString Vit1 = QStringLiteral("vit1");

struct Call {
    QByteArray what;
    ino_t inode; // of the descriptor synced, or of the folder renamed into
    QByteArray name; // the new name of a rename
    bool replaces = false; // whether a file had that name right before the rename
};

bool tracing = false;
std::vector<Call> calls;
ino_t failingInode = 0;
qint64 readableBytes = 0;
// What copy_file_range gives after `copyableBytes` bytes: -1 with this errno,
// or 0 when it is 0; copying works as ever while it is -1.
int copyError = -1;
qint64 copyableBytes = 0;
// What an open for an unnamed file (O_TMPFILE) fails with, 0 for none; how
// many opens of a new named file (O_EXCL) fail next, and with what; how
// many opens of a new named file there were.
int unnamedError = 0;
int exclusiveFailures = 0;
int exclusiveError = 0;
int exclusiveOpens = 0;
// What the fdatasync after the next `syncsPassed` fails with, 0 for none.
int syncError = 0;
int syncsPassed = 0;
// What linkat from one name to another fails with, 0 for none: EPERM where
// the file system has no hard links.
int linkError = 0;
// Bytes written in place at the end of the file `inPlaceInode` (another
// program, heeding no lock) at the first fdatasync of any other file; empty
// for none.
QByteArray inPlace;
ino_t inPlaceInode = 0;
// What renameat2 fails with, 0 for none: EINVAL where the file system
// cannot exchange two names.
int exchangeError = 0;
// How many flock calls fail next, and with what; once one has failed with
// anything but EINTR, whether the file `unlockedInode` was read after it.
int lockFailures = 0;
int lockError = 0;
bool lockRefused = false;
ino_t unlockedInode = 0;
bool readUnlocked = false;

ino_t inodeOf(int fd)
{
    struct stat info { };
    return ::fstat(fd, &info) == 0 ? info.st_ino : 0;
}

ino_t inodeOf(const char *path)
{
    struct stat info { };
    return ::stat(path, &info) == 0 ? info.st_ino : 0;
}

// The message of the error operation `index` fails with in the current
// folder, or an empty text when it goes through.
QString errorOf(int index)
{
    try {
        rel::runOperation(index);
    } catch (const store::Error &error) {
        return error.message();
    }
    return QString();
}

// Writes a small store for operation `index` in the current folder, with
// what the operation needs beside it; `entries` gets the folder's names.
QByteArray smallStore(int index, QStringList &entries)
{
    const QByteArray before = rel::makeStore(20, 60);
    rel::writeStoreFor(index, Vit1, before);
    entries = rel::listing(u"."_s);
    return before;
}

// The operation ended with `error` (an empty text for none) and left the
// folder as it should: the store after it, or the folder as it was with
// `entries` and the store `before`.
void checkOutcome(
    int index, const QByteArray &before, const QStringList &entries, const QString &found, const QString &error)
{
    QCOMPARE(found, error);
    if (error.isEmpty()) {
        QVERIFY(readFile(Vit1) == rel::writeOperations()[index].after(before));
        QCOMPARE(rel::listing(u"."_s), rel::entriesAfter(index, entries));
    } else {
        QVERIFY(readFile(Vit1) == before);
        QCOMPARE(rel::listing(u"."_s), entries);
    }
}

// Reads of the store, whether one after another or at an offset, go through
// the same faults.
template<typename Read> ssize_t faultyRead(int fd, size_t size, Read read)
{
    if (lockRefused && inodeOf(fd) == unlockedInode)
        readUnlocked = true;
    if (failingInode != 0 && inodeOf(fd) == failingInode) {
        if (readableBytes <= 0) {
            errno = EIO;
            return -1;
        }
        const ssize_t got = read(std::min<size_t>(size, size_t(readableBytes)));
        if (got > 0)
            readableBytes -= got;
        return got;
    }
    return read(size);
}

} // namespace

extern "C" {

ssize_t __wrap_read(int fd, void *buffer, size_t size)
{
    return faultyRead(fd, size, [&](size_t n) { return __real_read(fd, buffer, n); });
}

ssize_t __wrap_pread(int fd, void *buffer, size_t size, off_t offset)
{
    return faultyRead(fd, size, [&](size_t n) { return __real_pread(fd, buffer, n, offset); });
}

ssize_t __wrap_pread64(int fd, void *buffer, size_t size, off_t offset)
{
    return faultyRead(fd, size, [&](size_t n) { return __real_pread64(fd, buffer, n, offset); });
}

int __wrap_fdatasync(int fd)
{
    if (tracing)
        calls.push_back({ "fdatasync", inodeOf(fd), {} });
    if (!inPlace.isEmpty() && inodeOf(fd) != inPlaceInode) {
        const int store = ::open("vit1", O_WRONLY | O_CLOEXEC);
        struct stat info { };
        // The change written in place is what the test is about: without it
        // the child has nothing to show and stops at once.
        if (store >= 0 && ::fstat(store, &info) == 0 && info.st_ino == inPlaceInode
            && ::pwrite(store, inPlace.constData(), size_t(inPlace.size()), info.st_size - inPlace.size())
                != ssize_t(inPlace.size()))
            std::abort();
        if (store >= 0)
            ::close(store);
        inPlace.clear();
    }
    if (syncError != 0 && syncsPassed-- <= 0) {
        syncsPassed = 0;
        errno = std::exchange(syncError, 0);
        return -1;
    }
    return __real_fdatasync(fd);
}

int __wrap_openat(int folder, const char *name, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    if ((flags & O_TMPFILE) == O_TMPFILE && unnamedError != 0) {
        errno = unnamedError;
        return -1;
    }
    if (flags & O_EXCL) {
        ++exclusiveOpens;
        if (exclusiveFailures > 0) {
            --exclusiveFailures;
            errno = exclusiveError;
            return -1;
        }
    }
    return __real_openat(folder, name, flags, mode);
}

// An exchange gives both files a name in the folder: each is traced as a
// rename to it.
int __wrap_renameat2(int oldFolder, const char *oldName, int newFolder, const char *newName, unsigned flags)
{
    if (tracing) {
        calls.push_back({ "renameat", inodeOf(newFolder), newName });
        calls.push_back({ "renameat", inodeOf(oldFolder), oldName });
    }
    if (exchangeError != 0) {
        errno = exchangeError;
        return -1;
    }
    return __real_renameat2(oldFolder, oldName, newFolder, newName, flags);
}

int __wrap_linkat(int oldFolder, const char *oldName, int newFolder, const char *newName, int flags)
{
    // A new file given its name through /proc (AT_SYMLINK_FOLLOW) is no
    // second name of a file.
    if (linkError != 0 && !(flags & (AT_SYMLINK_FOLLOW | AT_EMPTY_PATH))) {
        errno = linkError;
        return -1;
    }
    return __real_linkat(oldFolder, oldName, newFolder, newName, flags);
}

int __wrap_flock(int fd, int operation)
{
    if (tracing)
        calls.push_back({ "flock", inodeOf(fd), {} });
    if (lockFailures > 0) {
        --lockFailures;
        lockRefused = lockError != EINTR;
        errno = lockError;
        return -1;
    }
    return __real_flock(fd, operation);
}

int __wrap_fsync(int fd)
{
    if (tracing)
        calls.push_back({ "fsync", inodeOf(fd), {} });
    return __real_fsync(fd);
}

int __wrap_renameat(int oldFolder, const char *oldName, int newFolder, const char *newName)
{
    if (tracing) {
        struct stat there { };
        calls.push_back({ "renameat", inodeOf(newFolder), newName,
            ::fstatat(newFolder, newName, &there, AT_SYMLINK_NOFOLLOW) == 0 });
    }
    return __real_renameat(oldFolder, oldName, newFolder, newName);
}

ssize_t __wrap_copy_file_range(int from, loff_t *fromOffset, int to, loff_t *toOffset, size_t size, unsigned flags)
{
    if (copyError >= 0 && copyableBytes <= 0) {
        errno = copyError;
        return copyError == 0 ? 0 : -1;
    }
    if (copyError >= 0)
        size = std::min<size_t>(size, size_t(copyableBytes));
    const ssize_t copied = __real_copy_file_range(from, fromOffset, to, toOffset, size, flags);
    if (copied > 0)
        copyableBytes -= copied;
    return copied;
}
}

void tst_Durability::syncOrder_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<bool>("earlierBackup");
    rel::forEachOperation([](int operation, const char *name) {
        QTest::addRow("%s", name) << false << false << operation;
        // The folder to sync is the target's, not the link's.
        QTest::addRow("%s, vit1 a link into another folder", name) << true << false << operation;
        if (rel::writeOperations()[operation].keepsBackup && !rel::writeOperations()[operation].undoes)
            QTest::addRow("%s, an earlier backup there", name) << false << true << operation;
    });
}

void tst_Durability::syncOrder()
{
    QFETCH(bool, throughLink);
    QFETCH(bool, earlierBackup);
    QFETCH(int, operation);

    StoreFolder folder;
    const QByteArray before = rel::makeStore(5, 50);
    QByteArray store = "vit1";
    QByteArray storeFolder = ".";
    if (throughLink) {
        QVERIFY(QDir().mkdir(QStringLiteral("there")));
        store = "there/store";
        storeFolder = "there";
        QVERIFY(::symlink(store.constData(), "vit1") == 0);
    }
    rel::writeStoreFor(operation, QString::fromLatin1(store), before);
    if (earlierBackup)
        writeFile(u"vit1.bak"_s, rel::toggledFirstName(before));

    calls.clear();
    tracing = true;
    rel::runOperation(operation);
    tracing = false;
    QCOMPARE(readFile(QString::fromLatin1(store)), rel::writeOperations()[operation].after(before));

    // The new file on disk, then renamed into the store's folder under the
    // store's name, then that folder on disk.
    const ino_t file = inodeOf(store.constData());
    const ino_t target = inodeOf(storeFolder.constData());
    const QByteArray name = store.sliced(store.lastIndexOf('/') + 1);
    QStringList seen;
    for (const Call &call : calls)
        seen << QString::fromLatin1(call.what);
    const auto find = [&](size_t from, const char *what, ino_t inode, const QByteArray &newName) {
        for (size_t i = from; i < calls.size(); ++i) {
            if (calls[i].what == what && calls[i].inode == inode && calls[i].name == newName)
                return i;
        }
        return calls.size();
    };
    // The folder is locked before anything is written or renamed.
    QVERIFY2(
        !calls.empty() && calls.front().what == "flock" && calls.front().inode == target, qPrintable(seen.join(u' ')));
    const size_t synced = find(0, "fdatasync", file, {});
    QVERIFY2(synced < calls.size(), qPrintable(seen.join(u' ')));
    const size_t renamed = find(synced + 1, "renameat", target, name);
    QVERIFY2(renamed < calls.size(), qPrintable(seen.join(u' ')));
    QVERIFY2(find(0, "renameat", target, name) == renamed, "renamed before the new file was on disk");
    QVERIFY2(find(renamed + 1, "fsync", target, {}) < calls.size(), qPrintable(seen.join(u' ')));
    // The new backup takes the old one's place in one rename before the new
    // store takes the store's, so that a kill never leaves no backup at all.
    if (rel::writeOperations()[operation].keepsBackup && !rel::writeOperations()[operation].undoes) {
        const size_t backedUp = find(0, "renameat", target, name + ".bak");
        QVERIFY2(backedUp < renamed, qPrintable(seen.join(u' ')));
        QCOMPARE(calls[backedUp].replaces, earlierBackup);
    }
}

void tst_Durability::readErrorMidLoad_data()
{
    QTest::addColumn<qint64>("readable");
    rel::forEachOperation([](int operation, const char *name) {
        for (const qint64 readable : { 0, 1, 262144, 500000, 1000000 })
            QTest::addRow("%s, error after %lld bytes", name, qlonglong(readable)) << readable << operation;
    });
}

void tst_Durability::readErrorMidLoad()
{
    QFETCH(qint64, readable);
    QFETCH(int, operation);

    StoreFolder folder;
    const QByteArray before = rel::makeStore(1000, 140);
    QVERIFY(before.size() > readable);
    rel::writeStoreFor(operation, Vit1, before);
    writeFile(QStringLiteral("other"), "a1\r\nkept\r\n");
    const QStringList entries = rel::listing(folder.path());

    const auto failure = [&](const std::function<void()> &work) {
        failingInode = inodeOf("vit1");
        readableBytes = readable;
        QString text;
        try {
            work();
        } catch (const store::Error &error) {
            text = error.message();
        }
        failingInode = 0;
        return text;
    };

    // A load keeps what the list held.
    store::WorkingList list;
    list.LoadFromFile(QStringLiteral("other"));
    QCOMPARE(failure([&] { list.LoadFromFile(Vit1); }), QStringLiteral("Cannot open file vit1"));
    QCOMPARE(linesOf(list), (QByteArrayList { "a1", "kept" }));

    // A write operation writes nothing.
    QCOMPARE(failure([&] { rel::runOperation(operation); }), QStringLiteral("Cannot open file vit1"));
    QVERIFY(readFile(Vit1) == before);
    QCOMPARE(rel::listing(folder.path()), entries);

    // Once reads work again, so does the operation.
    rel::runOperation(operation);
    QVERIFY(readFile(Vit1) == rel::writeOperations()[operation].after(before));
}

void tst_Durability::noKernelCopy_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<qint64>("copyable");
    rel::forEachOperation([](int operation, const char *name) {
        QTest::addRow("%s, another file system", name) << EXDEV << qint64(0) << operation;
        QTest::addRow("%s, no such call", name) << ENOSYS << qint64(0) << operation;
        QTest::addRow("%s, not supported after 100000 bytes", name) << EOPNOTSUPP << qint64(100000) << operation;
        QTest::addRow("%s, nothing copied", name) << 0 << qint64(0) << operation;
    });
}

void tst_Durability::noKernelCopy()
{
    QFETCH(int, error);
    QFETCH(qint64, copyable);
    QFETCH(int, operation);

    StoreFolder folder;
    // Larger than the buffer the bytes then go through.
    const QByteArray before = rel::makeStore(10000, 140);
    QVERIFY(before.size() > (1 << 20));
    rel::writeStoreFor(operation, Vit1, before);
    copyError = error;
    copyableBytes = copyable;
    rel::runOperation(operation);
    copyError = -1;
    QVERIFY(readFile(Vit1) == rel::writeOperations()[operation].after(before));
}

void tst_Durability::noUnnamedFile_data()
{
    QTest::addColumn<int>("unnamed");
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("failure");
    QTest::addColumn<int>("sync");
    QTest::addColumn<QString>("error");
    const QString noSpace = u"\nНа диске не осталось места."_s;
    rel::forEachOperation([&](int operation, const char *name) {
        QTest::addRow("%s, not supported", name) << EOPNOTSUPP << 0 << 0 << 0 << QString() << operation;
        // What kernels before unnamed files give.
        QTest::addRow("%s, an old kernel", name) << EISDIR << 0 << 0 << 0 << QString() << operation;
        QTest::addRow("%s, three names taken", name) << EOPNOTSUPP << 3 << EEXIST << 0 << QString() << operation;
        QTest::addRow("%s, every name taken", name)
            << EOPNOTSUPP << 1000 << EEXIST << 0 << u"Cannot create file vit1"_s << operation;
        QTest::addRow("%s, no space for the named file", name)
            << EOPNOTSUPP << 1 << ENOSPC << 0 << QString(u"Cannot create file vit1"_s + noSpace) << operation;
        QTest::addRow("%s, the named file not synced", name)
            << EOPNOTSUPP << 0 << 0 << EIO << u"Stream write error"_s << operation;
        // Any other failure of the unnamed file is the save's failure.
        QTest::addRow("%s, no space for the unnamed file", name)
            << ENOSPC << 0 << 0 << 0 << QString(u"Cannot create file vit1"_s + noSpace) << operation;
    });
}

// Where the file system has no unnamed files, the new store gets a name of
// its own that no file has, and a failed save leaves nothing behind.
void tst_Durability::noUnnamedFile()
{
    QFETCH(int, unnamed);
    QFETCH(int, failures);
    QFETCH(int, failure);
    QFETCH(int, sync);
    QFETCH(QString, error);
    QFETCH(int, operation);

    StoreFolder folder;
    QStringList entries;
    const QByteArray before = smallStore(operation, entries);
    unnamedError = unnamed;
    exclusiveFailures = failures;
    exclusiveError = failure;
    exclusiveOpens = 0;
    syncError = sync;
    const QString text = errorOf(operation);
    unnamedError = exclusiveFailures = syncError = 0;
    // The step back makes no new store, only the record beside the backup.
    const rel::WriteOperation &run = rel::writeOperations()[operation];
    checkOutcome(operation, before, entries, text, run.undoes ? error.replace(u"vit1"_s, u"vit1.bak.info"_s) : error);
    // Each name taken was tried once, then one more, for the new store and
    // the backup's record.
    if (error.isEmpty())
        QCOMPARE(exclusiveOpens, unnamed == ENOSPC ? 0 : failures + (run.keepsBackup && !run.undoes ? 2 : 1));
}

void tst_Durability::lockFailure_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("message");
    rel::forEachOperation([](int operation, const char *name) {
        QTest::addRow("%s, no locks here", name)
            << 1 << ENOLCK << u"Cannot open file vit1\nПапку файла не удалось заблокировать от одновременной записи."_s
            << operation;
        QTest::addRow("%s, interrupted twice", name) << 2 << EINTR << QString() << operation;
    });
}

// A folder that cannot be locked stops the operation before the store is
// read: it never goes on unlocked. An interrupted wait for the lock waits
// again.
void tst_Durability::lockFailure()
{
    QFETCH(int, failures);
    QFETCH(int, error);
    QFETCH(QString, message);
    QFETCH(int, operation);

    StoreFolder folder;
    QStringList entries;
    const QByteArray before = smallStore(operation, entries);
    lockFailures = failures;
    lockError = error;
    unlockedInode = inodeOf("vit1");
    readUnlocked = false;
    const QString text = errorOf(operation);
    lockFailures = 0;
    lockRefused = false;
    QVERIFY2(!readUnlocked, "the store was read without the lock");
    checkOutcome(operation, before, entries, text, message);
}

void tst_Durability::noHardLinks_data()
{
    QTest::addColumn<bool>("copyFails");
    QTest::addColumn<bool>("oldBackup");
    rel::forEachOperation([](int operation, const char *name) {
        if (!rel::writeOperations()[operation].keepsBackup || rel::writeOperations()[operation].undoes)
            return;
        QTest::addRow("%s, a copy", name) << false << true << operation;
        QTest::addRow("%s, a copy, no backup before", name) << false << false << operation;
        QTest::addRow("%s, no room for the copy", name) << true << true << operation;
    });
}

// Without hard links the backup is a copy of the old store's bytes, a new
// file in the backup's place: another name of the old backup keeps the old
// backup, so it was never written in place. A copy that cannot be made is
// reported, the change saved, and the old backup gone, as one more step
// back would skip a change.
void tst_Durability::noHardLinks()
{
    QFETCH(bool, copyFails);
    QFETCH(bool, oldBackup);
    QFETCH(int, operation);

    StoreFolder folder;
    const QByteArray before = rel::makeStore(20, 60);
    const QByteArray earlier = rel::toggledFirstName(before);
    writeFile(Vit1, before);
    if (oldBackup) {
        writeFile(u"vit1.bak"_s, earlier);
        QVERIFY(::link("vit1.bak", "kept") == 0);
    }
    linkError = EPERM;
    // The new store's sync, then the copy's.
    syncError = copyFails ? ENOSPC : 0;
    syncsPassed = 1;
    QString failure;
    try {
        store::WorkingList workingCopy;
        const QByteArrayList record = rel::firstRecord(Vit1);
        failure = QByteArray(rel::writeOperations()[operation].name) == "edit"
            ? store::editRecordInFile(workingCopy, Vit1, 1, record,
                [] {
                    store::RecordFields edited;
                    rel::firstRecord(Vit1, &edited);
                    edited[0] += "-edited";
                    return edited;
                }())
            : store::deleteRecordFromFile(workingCopy, Vit1, 1, record);
    } catch (const store::Error &error) {
        QFAIL(qPrintable(error.message()));
    }
    linkError = syncError = syncsPassed = 0;
    QVERIFY(readFile(Vit1) == rel::writeOperations()[operation].after(before));
    if (oldBackup)
        QVERIFY2(readFile(u"kept"_s) == earlier, "the old backup was written in place");
    QStringList expected { Vit1 };
    if (oldBackup)
        expected.prepend(u"kept"_s);
    if (copyFails) {
        QCOMPARE(failure, u"Stream write error\nНа диске не осталось места."_s);
        QCOMPARE(rel::listing(u"."_s), expected);
        QVERIFY(!store::hasBackup(Vit1));
    } else {
        QCOMPARE(failure, QString());
        QVERIFY(readFile(u"vit1.bak"_s) == before);
        QCOMPARE(rel::listing(u"."_s), rel::entriesAfter(operation, expected));
    }
}

void tst_Durability::noExchange_data()
{
    rel::forEachOperation([](int operation, const char *name) {
        if (rel::writeOperations()[operation].undoes)
            QTest::addRow("%s", name) << operation;
    });
}

// Where the file system cannot exchange two names, the step back swaps the
// store and its backup in three steps and leaves nothing beside them.
void tst_Durability::noExchange()
{
    QFETCH(int, operation);

    StoreFolder folder;
    QStringList entries;
    const QByteArray before = smallStore(operation, entries);
    exchangeError = EINVAL;
    const QString text = errorOf(operation);
    exchangeError = 0;
    checkOutcome(operation, before, entries, text, QString());
    QVERIFY(readFile(u"vit1.bak"_s) == before);
    // And back again.
    checkOutcome(operation, rel::writeOperations()[operation].after(before), rel::listing(folder.path()),
        errorOf(operation), QString());
}

void tst_Durability::writtenInPlaceDuringTheSave_data()
{
    rel::forEachOperation([](int operation, const char *name) { QTest::addRow("%s", name) << operation; });
}

// Another program writes the store in place while the operation saves it,
// heeding no lock, and within the same tick of the file system's clock: the
// operation notices before the rename and starts again, so the change
// survives in the store, not only in the backup. The step back, asked about
// the store as it was, is refused instead.
void tst_Durability::writtenInPlaceDuringTheSave()
{
    QFETCH(int, operation);
    const rel::WriteOperation &run = rel::writeOperations()[operation];

    StoreFolder folder;
    const QByteArray before = rel::makeStore(20, 60);
    rel::writeStoreFor(operation, Vit1, before);
    // The last value line, changed but as long as it was.
    QByteArray changed = before;
    const QByteArray Mark = "CHANGED!";
    changed.replace(changed.size() - 2 - Mark.size(), Mark.size(), Mark);
    inPlace = Mark + "\r\n";
    inPlaceInode = inodeOf("vit1");
    const QString text = errorOf(operation);
    const bool written = inPlace.isEmpty();
    inPlace.clear();
    QVERIFY2(written, "nothing was synced during the operation");
    if (run.undoes) {
        // The store is no longer the one the user was asked about: the step
        // back is refused and swaps nothing.
        QCOMPARE(
            text, u"Файл vit1 изменился, пока шёл вопрос об отмене. Ничего не изменено: выберите пункт меню ещё раз"_s);
        QVERIFY2(readFile(Vit1) == changed, "the change in place is lost");
        QVERIFY(readFile(u"vit1.bak"_s) == rel::backupFor(operation, before));
    } else {
        QCOMPARE(text, QString());
        QVERIFY2(readFile(Vit1) == run.after(changed), "the change in place is lost");
        if (run.keepsBackup)
            QVERIFY(readFile(u"vit1.bak"_s) == changed);
    }
}

QTEST_GUILESS_MAIN(tst_Durability)
#include "tst_durability.moc"
