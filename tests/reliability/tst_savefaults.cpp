// SPDX-License-Identifier: GPL-3.0-or-later
#include "Child.h"
#include "StoreFixture.h"
#include "WriteOperations.h"

#include "RecordEdit.h"
#include "Records.h"
#include "WorkingList.h"

#include <QFileInfo>
#include <QTest>

#include <csignal>
#include <functional>
#include <stdexcept>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Faults met during one whole write operation, each in a forked child: a
// write stopped by a file size limit, a store that cannot be opened or is no
// regular file, folders named in any encoding, a store behind a symbolic
// link, and two copies of the program adding at the same moment.
class tst_SaveFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void shortWrite_data();
    void shortWrite();
    void cannotOpen_data();
    void cannotOpen();
    void anyFolderName_data();
    void anyFolderName();
    void symbolicLink();
    void concurrentAdds_data();
    void concurrentAdds();
    void concurrentChanges_data();
    void concurrentChanges();
};

using namespace Qt::StringLiterals;

namespace {

const QString Vit1 = QStringLiteral("vit1");

void addOnce(const QByteArray &mark)
{
    store::WorkingList workingCopy;
    store::appendRecordToFile(workingCopy, Vit1, rel::recordFields(mark));
}

// Runs the two bodies in two forked children at once: both wait at a gate
// until the parent closes it, so that their work overlaps. Each must end
// without an error.
void runTogether(const std::function<void()> &first, const std::function<void()> &second)
{
    int gate[2];
    QVERIFY(::pipe(gate) == 0);
    const auto start = [&gate](const std::function<void()> &body) {
        const pid_t pid = ::fork();
        if (pid != 0)
            return pid;
        ::close(gate[1]);
        char byte;
        while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) { }
        int code = 0;
        try {
            body();
        } catch (...) {
            code = 1;
        }
        ::_exit(code);
    };
    const pid_t pids[] = { start(first), start(second) };
    ::close(gate[0]);
    ::close(gate[1]);
    for (const pid_t pid : pids) {
        int status = 0;
        QVERIFY(::waitpid(pid, &status, 0) == pid);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }
}

} // namespace

void tst_SaveFaults::shortWrite_data()
{
    QTest::addColumn<int>("limitKind");
    QTest::addColumn<bool>("signalIgnored");
    QTest::addColumn<QByteArray>("lineEnd");

    // The new store is about 40 KB, so the limits fall around the 16 KiB of a
    // buffered write as well as at the very start and end. A store with CR LF
    // is copied by the kernel up to its new lines; one with LF is written out
    // whole.
    enum { Zero, One, Page, BelowBuffer, Buffer, Half, AllButOne };
    const char *names[] = { "0", "1", "4096", "16383", "16384", "half", "size-1" };
    rel::forEachOperation([&](int operation, const char *name) {
        for (const char *lineEnd : { "\r\n", "\n" }) {
            const char *ends = lineEnd[0] == '\r' ? "CR LF" : "LF";
            // The step back writes only the record beside the backup, which a
            // limit past its few bytes does not stop.
            const int last = rel::writeOperations()[operation].undoes ? One : AllButOne;
            for (int kind = Zero; kind <= last; ++kind) {
                QTest::addRow("%s, %s, limit %s, SIGXFSZ ignored", name, ends, names[kind])
                    << kind << true << QByteArray(lineEnd) << operation;
                QTest::addRow("%s, %s, limit %s, SIGXFSZ default", name, ends, names[kind])
                    << kind << false << QByteArray(lineEnd) << operation;
            }
        }
    });
}

void tst_SaveFaults::shortWrite()
{
    QFETCH(int, limitKind);
    QFETCH(bool, signalIgnored);
    QFETCH(QByteArray, lineEnd);
    QFETCH(int, operation);

    StoreFolder folder;
    const QByteArray before = rel::makeStore(20, 260).replace("\r\n", lineEnd);
    rel::writeStoreFor(operation, Vit1, before);
    const QStringList entries = rel::listing(folder.path());
    const QByteArray after = rel::writeOperations()[operation].after(before);
    const qint64 limits[] = { 0, 1, 4096, 16383, 16384, after.size() / 2, after.size() - 1 };
    const qint64 limit = limits[limitKind];
    QVERIFY(after.size() > 2 * 16384);

    const rel::Outcome outcome = rel::runChild([&] {
        std::signal(SIGXFSZ, signalIgnored ? SIG_IGN : SIG_DFL);
        const rlimit fileSize { rlim_t(limit), rlim_t(limit) };
        if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
            throw rel::Skip("setrlimit failed");
        rel::runOperation(operation);
    });
    if (signalIgnored) {
        QCOMPARE(outcome.exitCode, int(rel::StoreFailed));
        QCOMPARE(outcome.report, QByteArray("Stream write error"));
    } else {
        QVERIFY2(outcome.killedBy(SIGXFSZ), qPrintable(outcome.describe()));
    }
    QCOMPARE(readFile(Vit1), before);
    QCOMPARE(rel::listing(folder.path()), entries);

    // Without the limit the next operation goes through; an edit or a delete
    // keeps the store as it was before it.
    const rel::Outcome recovered = rel::runChild([&] { rel::runOperation(operation); });
    QCOMPARE(recovered.exitCode, int(rel::Succeeded));
    QCOMPARE(readFile(Vit1), after);
    QCOMPARE(rel::listing(folder.path()), rel::entriesAfter(operation, entries));
    if (rel::writeOperations()[operation].keepsBackup)
        QCOMPARE(readFile(u"vit1.bak"_s), before);
}

void tst_SaveFaults::cannotOpen_data()
{
    QTest::addColumn<QString>("kind");
    rel::forEachOperation([](int operation, const char *name) {
        for (const char *kind : { "missing", "folder", "dangling link", "link to itself", "FIFO", "socket",
                 "link to /dev/null", "link to /dev/zero", "link to /dev/urandom" })
            QTest::addRow("%s, vit1 %s", name, kind) << QString::fromLatin1(kind) << operation;
    });
}

// Anything but a regular file is refused at once: the child would hang on a
// FIFO or read a device for ever, so an alarm ends it if it does.
void tst_SaveFaults::cannotOpen()
{
    QFETCH(QString, kind);
    QFETCH(int, operation);

    StoreFolder folder;
    if (kind == u"folder"_s)
        QVERIFY(QDir().mkdir(Vit1));
    else if (kind == u"dangling link"_s)
        QVERIFY(QFile::link(u"nowhere"_s, Vit1));
    else if (kind == u"link to itself"_s)
        QVERIFY(QFile::link(Vit1, Vit1));
    else if (kind == u"FIFO"_s)
        QVERIFY(::mkfifo("vit1", 0644) == 0);
    else if (kind.startsWith(u"link to /dev/"_s))
        QVERIFY(QFile::link(kind.sliced(8), Vit1));
    int socket = -1;
    if (kind == u"socket"_s) {
        socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address { AF_UNIX, "vit1" };
        QVERIFY(::bind(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    }
    struct stat original { };
    const bool exists = ::lstat("vit1", &original) == 0;
    const QStringList entries = rel::listing(folder.path());

    const rel::Outcome outcome = rel::runChild([&] {
        ::alarm(10);
        rel::runOperation(operation);
    });
    if (socket >= 0)
        ::close(socket);
    QCOMPARE(outcome.exitCode, int(rel::StoreFailed));
    QCOMPARE(outcome.report, QByteArray("Cannot open file vit1"));
    QCOMPARE(rel::listing(folder.path()), entries);
    struct stat now { };
    QCOMPARE(::lstat("vit1", &now) == 0, exists);
    if (exists) {
        QCOMPARE(now.st_ino, original.st_ino);
        QCOMPARE(now.st_mode, original.st_mode);
    }
    if (kind == u"folder"_s)
        QVERIFY(QDir(Vit1).isEmpty());

    // Once there is a store, even an empty one for an add, the operation goes
    // through; an edit or a delete needs a record.
    if (kind == u"folder"_s)
        QVERIFY(QDir().rmdir(Vit1));
    else if (exists)
        QVERIFY(::unlink("vit1") == 0);
    const QByteArray fresh = rel::writeOperations()[operation].keepsBackup ? rel::makeStore(2, 20) : QByteArray();
    rel::writeStoreFor(operation, Vit1, fresh);
    QCOMPARE(rel::runChild([&] { rel::runOperation(operation); }).exitCode, int(rel::Succeeded));
    QCOMPARE(readFile(Vit1), rel::writeOperations()[operation].after(fresh));
}

void tst_SaveFaults::anyFolderName_data()
{
    QTest::addColumn<QByteArray>("folderName");
    QTest::addColumn<QByteArray>("targetFolder");
    rel::forEachOperation([](int operation, const char *name) {
        // "папка" in Windows-1251 is no UTF-8; so is a lone 0xff.
        QTest::addRow("%s, Windows-1251 folder name", name)
            << QByteArray("\xef\xe0\xef\xea\xe0") << QByteArray() << operation;
        QTest::addRow("%s, link into a folder named 0xff", name)
            << QByteArray("\xef\xe0\xef\xea\xe0") << QByteArray("\xff") << operation;
        QTest::addRow("%s, UTF-8 folder name", name) << QByteArray("папка") << QByteArray() << operation;
    });
}

// The current folder's name is not UTF-8; the store's operations never build
// an absolute path from it, so they work there as anywhere.
void tst_SaveFaults::anyFolderName()
{
    QFETCH(QByteArray, folderName);
    QFETCH(QByteArray, targetFolder);
    QFETCH(int, operation);

    StoreFolder folder;
    QVERIFY(::mkdir(folderName.constData(), 0755) == 0);
    const QByteArray before = rel::makeStore(3, 40);
    QByteArray store = folderName + "/vit1";
    if (!targetFolder.isEmpty()) {
        QVERIFY(::mkdir(targetFolder.constData(), 0755) == 0);
        store = targetFolder + "/store";
        QVERIFY(::symlink(("../" + store).constData(), (folderName + "/vit1").constData()) == 0);
    }
    const auto writeRaw = [](const QByteArray &path, const QByteArray &bytes) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        rel::writeAll(fd, bytes);
        ::close(fd);
    };
    writeRaw(store, before);
    if (const std::optional<QByteArray> backup = rel::backupFor(operation, before))
        writeRaw(store + ".bak", *backup);

    const rel::Outcome outcome = rel::runChild([&] {
        if (::chdir(folderName.constData()) != 0)
            throw std::runtime_error("cannot enter the folder");
        rel::runOperation(operation);
    });
    QCOMPARE(outcome.exitCode, int(rel::Succeeded));
    const int saved = ::open(store.constData(), O_RDONLY);
    QVERIFY(saved >= 0);
    QCOMPARE(rel::readAll(saved), rel::writeOperations()[operation].after(before));
    ::close(saved);
    if (!targetFolder.isEmpty()) {
        struct stat link { };
        QVERIFY(::lstat((folderName + "/vit1").constData(), &link) == 0 && S_ISLNK(link.st_mode));
    }
    QByteArrayList expected { folderName };
    if (!targetFolder.isEmpty())
        expected << targetFolder;
    std::sort(expected.begin(), expected.end());
    QCOMPARE(rel::rawListing("."), expected);
    // An edit or a delete keeps its backup beside the store itself.
    const bool backupHere = rel::writeOperations()[operation].keepsBackup && targetFolder.isEmpty();
    const QByteArrayList names
        = backupHere ? QByteArrayList { "vit1", "vit1.bak", "vit1.bak.info" } : QByteArrayList { "vit1" };
    QCOMPARE(rel::rawListing(folderName), names);
    if (rel::writeOperations()[operation].keepsBackup) {
        const int backup = ::open((store + ".bak").constData(), O_RDONLY);
        QVERIFY(backup >= 0);
        QCOMPARE(rel::readAll(backup), before);
        ::close(backup);
    }

    // Qt cannot remove what it cannot name.
    ::unlink((store + ".bak").constData());
    ::unlink((store + ".bak.info").constData());
    ::unlink(store.constData());
    ::unlink((folderName + "/vit1").constData());
    ::rmdir(folderName.constData());
    if (!targetFolder.isEmpty())
        ::rmdir(targetFolder.constData());
}

void tst_SaveFaults::symbolicLink()
{
    StoreFolder folder;
    QVERIFY(QDir().mkdir(QStringLiteral("here")));
    QVERIFY(QDir().mkdir(QStringLiteral("there")));
    const QByteArray before = rel::makeStore(3, 40);
    writeFile(QStringLiteral("there/store"), before);
    QVERIFY(::chmod("there/store", 0640) == 0);
    QVERIFY(QFile::link(QStringLiteral("../there/store"), QStringLiteral("here/vit1")));

    const rel::Outcome outcome = rel::runChild([] {
        if (!QDir::setCurrent(QStringLiteral("here")))
            throw std::runtime_error("cannot enter the folder");
        addOnce("new");
    });
    QCOMPARE(outcome.exitCode, int(rel::Succeeded));

    const QFileInfo link(QStringLiteral("here/vit1"));
    QVERIFY(link.isSymLink());
    QCOMPARE(QFile::symLinkTarget(link.filePath()), QFileInfo(QStringLiteral("there/store")).absoluteFilePath());
    QCOMPARE(readFile(QStringLiteral("there/store")), rel::withRecord(before, 4, rel::recordFields("new")));
    struct stat info { };
    QVERIFY(::stat("there/store", &info) == 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0640));
    QCOMPARE(rel::listing(QStringLiteral("here")), QStringList { Vit1 });
    QCOMPARE(rel::listing(QStringLiteral("there")), QStringList { QStringLiteral("store") });
}

void tst_SaveFaults::concurrentAdds_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("same folder") << false;
    // One copy runs where the store is, the other in a folder whose vit1 is a
    // link to it: both must take the same lock.
    QTest::newRow("one through a link") << true;
}

void tst_SaveFaults::concurrentAdds()
{
    QFETCH(bool, throughLink);

    constexpr int AddsEach = 50;
    StoreFolder folder;
    QVERIFY(QDir().mkdir(QStringLiteral("other")));
    writeFile(Vit1, QByteArray());
    if (throughLink)
        QVERIFY(QFile::link(QStringLiteral("../vit1"), QStringLiteral("other/vit1")));

    const auto adder = [&](char who, bool inOther) {
        return [who, inOther] {
            if (inOther && !QDir::setCurrent(QStringLiteral("other")))
                throw std::runtime_error("cannot enter the folder");
            for (int i = 0; i < AddsEach; ++i)
                addOnce(who + QByteArray::number(i));
        };
    };
    runTogether(adder('p', false), adder('q', throughLink));
    if (QTest::currentTestFailed())
        return;

    // Records 1 to 100 in order, each child's own adds in the order it made them.
    store::WorkingList list;
    list.LoadFromFile(Vit1);
    QCOMPARE(list.Count(), qsizetype(2 * AddsEach * 14));
    int next[2] = { 0, 0 };
    for (int record = 0; record < 2 * AddsEach; ++record) {
        const qsizetype at = record * 14;
        QCOMPARE(list.Get(at), "a" + QByteArray::number(record + 1));
        const QByteArray name = list.Get(at + 1);
        const int who = name.startsWith('p') ? 0 : 1;
        QCOMPARE(name, "pq"[who] + QByteArray::number(next[who]++) + "-a");
    }
    QCOMPARE(next[0], AddsEach);
    QCOMPARE(next[1], AddsEach);
    QCOMPARE(rel::listing(folder.path()), (QStringList { QStringLiteral("other"), Vit1 }));
}

void tst_SaveFaults::concurrentChanges_data()
{
    QTest::addColumn<int>("operation");
    for (int index = 0; index < rel::writeOperations().size(); ++index) {
        if (rel::writeOperations()[index].keepsBackup && !rel::writeOperations()[index].undoes)
            QTest::addRow("%s beside adds", rel::writeOperations()[index].name) << index;
    }
}

// One copy edits or deletes the first record 50 times while another adds 50
// records: every change of both is in the store, and none is refused, as the
// adds never touch the first record.
void tst_SaveFaults::concurrentChanges()
{
    QFETCH(int, operation);
    const bool deleting = QByteArray(rel::writeOperations()[operation].name) == "delete";

    constexpr int Each = 50;
    constexpr int Records = 60;
    StoreFolder folder;
    const QByteArray start = rel::makeStore(Records, 40);
    writeFile(Vit1, start);

    runTogether(
        [operation] {
            for (int i = 0; i < Each; ++i)
                rel::runOperation(operation);
        },
        [] {
            for (int i = 0; i < Each; ++i)
                addOnce('q' + QByteArray::number(i));
        });
    if (QTest::currentTestFailed())
        return;

    // Records numbered 1 … n in order, the adds last and in their order.
    store::WorkingList list;
    list.LoadFromFile(Vit1);
    const store::RecordLayout layout(list);
    const QByteArrayList startLines = rel::linesOf(start);
    const int kept = deleting ? Records - Each : Records;
    QCOMPARE(layout.count(), kept + Each);
    for (int k = 0; k < Each; ++k)
        QCOMPARE(list.Get(layout.firstLine(kept + k + 1) + 1), 'q' + QByteArray::number(k) + "-a");
    if (!deleting)
        QCOMPARE(list.Get(1), startLines[1] + QByteArray("-edited").repeated(Each));
    for (int r = deleting ? 1 : 2; r <= kept; ++r)
        QCOMPARE(list.Get(layout.firstLine(r) + 1), startLines[((deleting ? Each : 0) + r - 1) * 14 + 1]);
}

QTEST_GUILESS_MAIN(tst_SaveFaults)
#include "tst_savefaults.moc"
