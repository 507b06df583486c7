#include "Child.h"
#include "StoreFixture.h"

#include "FolderLock.h"
#include "RecordEdit.h"
#include "Records.h"
#include "WorkingList.h"

#include <QFileInfo>
#include <QTest>

#include <csignal>
#include <functional>
#include <stdexcept>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Faults met during one whole add, edit or delete, each in a forked child: a
// write stopped by a file size limit, a store that cannot be opened, a store
// behind a symbolic link, and two copies of the program changing the store at
// the same moment.
class tst_SaveFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void shortWrite_data();
    void shortWrite();
    void cannotOpen_data();
    void cannotOpen();
    void symbolicLink();
    void concurrentAdds_data();
    void concurrentAdds();
    void concurrentChanges_data();
    void concurrentChanges();
};

namespace {

const QString Vit1 = QStringLiteral("vit1");

void addOnce(const QByteArray &mark)
{
    store::WorkingList workingCopy;
    store::appendRecordToFile(workingCopy, Vit1, rel::recordFields(mark));
}

// Runs the two bodies in two forked children at once: both wait at a gate
// until the parent opens it, so that their work overlaps. Each must end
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
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("limitKind");
    QTest::addColumn<bool>("signalIgnored");

    // The new store is about 40 KB, so the limits fall around the 16 KiB of a
    // buffered write as well as at the very start and end.
    enum { Zero, One, Page, BelowBuffer, Buffer, Half, AllButOne };
    const char *names[] = { "0", "1", "4096", "16383", "16384", "half", "size-1" };
    for (const rel::Operation op : rel::Operations) {
        for (int kind = Zero; kind <= AllButOne; ++kind) {
            QTest::addRow("%s, limit %s, SIGXFSZ ignored", rel::nameOf(op), names[kind]) << int(op) << kind << true;
            QTest::addRow("%s, limit %s, SIGXFSZ default", rel::nameOf(op), names[kind]) << int(op) << kind << false;
        }
    }
}

void tst_SaveFaults::shortWrite()
{
    QFETCH(int, operation);
    QFETCH(int, limitKind);
    QFETCH(bool, signalIgnored);
    const auto op = rel::Operation(operation);

    StoreFolder folder;
    const QByteArray before = rel::makeStore(20, 260);
    writeFile(Vit1, before);
    const QByteArray after = rel::changed(op, before, "new");
    const qint64 limits[] = { 0, 1, 4096, 16383, 16384, after.size() / 2, after.size() - 1 };
    const qint64 limit = limits[limitKind];
    QVERIFY(after.size() > 2 * 16384);

    const rel::Outcome outcome = rel::runChild([&] {
        std::signal(SIGXFSZ, signalIgnored ? SIG_IGN : SIG_DFL);
        const rlimit fileSize { rlim_t(limit), rlim_t(limit) };
        if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
            throw rel::Skip("setrlimit failed");
        rel::operate(op, before, "new");
    });
    if (signalIgnored) {
        QCOMPARE(outcome.exitCode, int(rel::StoreFailed));
        QCOMPARE(outcome.report, QByteArray("Stream write error"));
    } else {
        QVERIFY2(outcome.killedBy(SIGXFSZ), qPrintable(outcome.describe()));
    }
    QCOMPARE(readFile(Vit1), before);
    QCOMPARE(rel::listing(folder.path()), QStringList { Vit1 });

    // Without the limit the next change goes through; an edit or a delete
    // keeps the store as it was before it.
    const rel::Outcome recovered = rel::runChild([&] { rel::operate(op, before, "new"); });
    QCOMPARE(recovered.exitCode, int(rel::Succeeded));
    QCOMPARE(readFile(Vit1), after);
    if (op == rel::Operation::Add) {
        QCOMPARE(rel::listing(folder.path()), QStringList { Vit1 });
    } else {
        QCOMPARE(rel::listing(folder.path()), (QStringList { Vit1, QStringLiteral("vit1.bak") }));
        QCOMPARE(readFile(QStringLiteral("vit1.bak")), before);
    }
}

void tst_SaveFaults::cannotOpen_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("vit1 missing") << QStringLiteral("missing");
    QTest::newRow("vit1 a folder") << QStringLiteral("folder");
    QTest::newRow("vit1 a dangling link") << QStringLiteral("dangling");
    QTest::newRow("vit1 a link to itself") << QStringLiteral("loop");
}

void tst_SaveFaults::cannotOpen()
{
    QFETCH(QString, kind);

    StoreFolder folder;
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(Vit1));
    else if (kind == QLatin1String("dangling"))
        QVERIFY(QFile::link(QStringLiteral("nowhere"), Vit1));
    else if (kind == QLatin1String("loop"))
        QVERIFY(QFile::link(Vit1, Vit1));
    const QStringList entries = rel::listing(folder.path());

    const rel::Outcome outcome = rel::runChild([] { addOnce("new"); });
    QCOMPARE(outcome.exitCode, int(rel::StoreFailed));
    QCOMPARE(outcome.report, QByteArray("Cannot open file vit1"));
    QCOMPARE(rel::listing(folder.path()), entries);
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir(Vit1).isEmpty());

    // Once there is a store, even an empty one, the add goes through.
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir().rmdir(Vit1));
    else if (kind != QLatin1String("missing"))
        QVERIFY(QFile::remove(Vit1));
    writeFile(Vit1, QByteArray());
    QCOMPARE(rel::runChild([] { addOnce("new"); }).exitCode, int(rel::Succeeded));
    QCOMPARE(readFile(Vit1), rel::withRecord(QByteArray(), 1, rel::recordFields("new")));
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
    QTest::newRow("edits beside adds") << int(rel::Operation::Edit);
    QTest::newRow("deletes beside adds") << int(rel::Operation::Delete);
}

// One copy edits or deletes the first record 50 times while another adds 50
// records: every change of both is in the store, and none is refused, as
// the adds never touch the first record.
void tst_SaveFaults::concurrentChanges()
{
    QFETCH(int, operation);
    const auto op = rel::Operation(operation);

    constexpr int Each = 50;
    constexpr int Records = 60;
    StoreFolder folder;
    const QByteArray start = rel::makeStore(Records, 40);
    writeFile(Vit1, start);

    runTogether(
        [op] {
            for (int i = 0; i < Each; ++i)
                rel::operate(op, readFile(Vit1), "!");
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
    const int kept = op == rel::Operation::Delete ? Records - Each : Records;
    QCOMPARE(layout.count(), kept + Each);
    for (int k = 0; k < Each; ++k)
        QCOMPARE(list.Get(layout.firstLine(kept + k + 1) + 1), 'q' + QByteArray::number(k) + "-a");
    if (op == rel::Operation::Edit) {
        QCOMPARE(list.Get(1), startLines[1] + QByteArray(Each, '!'));
    } else {
        for (int r = 1; r <= kept; ++r)
            QCOMPARE(list.Get(layout.firstLine(r) + 1), startLines[(Each + r - 1) * 14 + 1]);
    }
}

QTEST_GUILESS_MAIN(tst_SaveFaults)
#include "tst_savefaults.moc"
