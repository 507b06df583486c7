#include "Child.h"
#include "StoreFixture.h"
#include "WriteOperations.h"

#include "Error.h"
#include "WorkingList.h"

#include <QTest>

#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The store's calls to read, fdatasync, fsync, renameat and copy_file_range
// go through the wrappers below (the test is linked with --wrap), which
// record them, can make reads of one file fail part-way through and can make
// the kernel's copying unavailable. So the test sees that a write operation
// makes its new file durable before the rename and the rename durable after
// it, that a load cut short by a read error keeps what the list held and
// never lets part of a store be saved, and that the old file's bytes reach
// the new one also where the kernel cannot copy them.
class tst_Durability : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void syncOrder_data();
    void syncOrder();
    void readErrorMidLoad_data();
    void readErrorMidLoad();
    void noKernelCopy_data();
    void noKernelCopy();
};

extern "C" {
ssize_t __real_read(int fd, void *buffer, size_t size);
int __real_fdatasync(int fd);
int __real_fsync(int fd);
int __real_renameat(int oldFolder, const char *oldName, int newFolder, const char *newName);
ssize_t __real_copy_file_range(int from, loff_t *fromOffset, int to, loff_t *toOffset, size_t size, unsigned flags);
}

namespace {

const QString Vit1 = QStringLiteral("vit1");

struct Call {
    QByteArray what;
    ino_t inode; // of the descriptor synced, or of the folder renamed into
    QByteArray name; // the new name of a rename
};

bool tracing = false;
std::vector<Call> calls;
ino_t failingInode = 0;
qint64 readableBytes = 0;
// What copy_file_range gives after `copyableBytes` bytes: -1 with this errno,
// or 0 when it is 0; copying works as ever while it is -1.
int copyError = -1;
qint64 copyableBytes = 0;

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

} // namespace

extern "C" {

ssize_t __wrap_read(int fd, void *buffer, size_t size)
{
    if (failingInode != 0 && inodeOf(fd) == failingInode) {
        if (readableBytes <= 0) {
            errno = EIO;
            return -1;
        }
        const ssize_t got = __real_read(fd, buffer, std::min<size_t>(size, size_t(readableBytes)));
        if (got > 0)
            readableBytes -= got;
        return got;
    }
    return __real_read(fd, buffer, size);
}

int __wrap_fdatasync(int fd)
{
    if (tracing)
        calls.push_back({ "fdatasync", inodeOf(fd), {} });
    return __real_fdatasync(fd);
}

int __wrap_fsync(int fd)
{
    if (tracing)
        calls.push_back({ "fsync", inodeOf(fd), {} });
    return __real_fsync(fd);
}

int __wrap_renameat(int oldFolder, const char *oldName, int newFolder, const char *newName)
{
    if (tracing)
        calls.push_back({ "renameat", inodeOf(newFolder), newName });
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
    rel::forEachOperation([](int operation, const char *name) {
        QTest::addRow("%s", name) << false << operation;
        // The folder to sync is the target's, not the link's.
        QTest::addRow("%s, vit1 a link into another folder", name) << true << operation;
    });
}

void tst_Durability::syncOrder()
{
    QFETCH(bool, throughLink);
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
    writeFile(QString::fromLatin1(store), before);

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
    const size_t synced = find(0, "fdatasync", file, {});
    QVERIFY2(synced < calls.size(), qPrintable(seen.join(u' ')));
    const size_t renamed = find(synced + 1, "renameat", target, name);
    QVERIFY2(renamed < calls.size(), qPrintable(seen.join(u' ')));
    QVERIFY2(find(0, "renameat", target, name) == renamed, "renamed before the new file was on disk");
    QVERIFY2(find(renamed + 1, "fsync", target, {}) < calls.size(), qPrintable(seen.join(u' ')));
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
    writeFile(Vit1, before);
    writeFile(QStringLiteral("other"), "a1\r\nkept\r\n");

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
    QCOMPARE(rel::listing(folder.path()), (QStringList { QStringLiteral("other"), Vit1 }));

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
    writeFile(Vit1, before);
    copyError = error;
    copyableBytes = copyable;
    rel::runOperation(operation);
    copyError = -1;
    QVERIFY(readFile(Vit1) == rel::writeOperations()[operation].after(before));
}

QTEST_GUILESS_MAIN(tst_Durability)
#include "tst_durability.moc"
