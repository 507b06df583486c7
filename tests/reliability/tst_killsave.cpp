// SPDX-License-Identifier: GPL-3.0-or-later
#include "Child.h"
#include "StoreFixture.h"
#include "WriteOperations.h"

#include "Records.h"
#include "StoreFile.h"
#include "WorkingList.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <ctime>
#include <random>

#include <sys/wait.h>
#include <unistd.h>

// A process killed at any moment of a write operation, above all in the
// middle of its save, leaves the store as it was before the operation or as
// it is after it, never a mix or a truncation; the backup of an edit or a
// delete is always a whole earlier store.
class tst_KillSave : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void killedMidSave_data();
    void killedMidSave();
};

using namespace Qt::StringLiterals;

namespace {

const QString Vit1 = QStringLiteral("vit1");
constexpr char SaveStarts = 'S';
constexpr char SaveEnded = 'E';

// Runs the operation for ever, one whole operation at a time as the program
// makes it, with the save marked on `marks`: it starts when the change is
// done, or, for an operation without a change of its own, with the
// operation.
[[noreturn]] void runForever(const rel::WriteOperation &operation, int marks)
{
    store::WorkingList workingCopy;
    for (;;) {
        if (operation.change) {
            store::rewriteStore(workingCopy, Vit1, [&](store::WorkingList &list) {
                operation.change(list);
                rel::writeAll(marks, QByteArray(1, SaveStarts));
            });
        } else {
            rel::writeAll(marks, QByteArray(1, SaveStarts));
            operation.run(workingCopy, Vit1);
        }
        rel::writeAll(marks, QByteArray(1, SaveEnded));
    }
}

void sleepNanoseconds(qint64 ns)
{
    timespec wait { time_t(ns / 1000000000), long(ns % 1000000000) };
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) { }
}

} // namespace

void tst_KillSave::killedMidSave_data()
{
    rel::forEachOperation([](int operation, const char *name) { QTest::addRow("%s", name) << operation; });
}

void tst_KillSave::killedMidSave()
{
    QFETCH(int, operation);
    const rel::WriteOperation &run = rel::writeOperations()[operation];
    // The kills go on until this many have landed inside a save, and fail
    // only when the rounds run out first: a busy machine lands fewer of its
    // kills there, but never none.
    constexpr int KillsInsideSave = 100;
    constexpr int MaxRounds = 20 * KillsInsideSave;
    constexpr unsigned Seed = 20240611;
    std::mt19937 random(Seed);

    StoreFolder folder;
    QByteArray current = rel::makeStore(1000, 140);
    QVERIFY(current.size() > 1000000);
    rel::writeStoreFor(operation, Vit1, current);
    // Every store the operations have made so far: a backup must be one.
    QList<QByteArray> stores { current };
    if (const std::optional<QByteArray> backup = rel::backupFor(operation, current))
        stores.append(*backup);

    qint64 longestSaveNs = 0;
    int insideSave = 0;
    int round = 0;
    int straysLeft = 0;
    // The operations' own temporary files: a new store, a second name of the
    // store or of its backup, a new record beside the backup.
    const QRegularExpression NewStoreName(QStringLiteral("^\\.vit1\\.~[A-Za-z0-9]{6}$"));
    const QRegularExpression BackupLinkName(QStringLiteral("^\\.vit1\\.bak\\.~[A-Za-z0-9]{6}$"));
    const QRegularExpression RecordName(QStringLiteral("^\\.vit1\\.bak\\.info\\.~[A-Za-z0-9]{6}$"));
    // The old backup, kept under a second name until the new store is in
    // place.
    const QRegularExpression KeptBackupName(QStringLiteral("^\\.vit1\\.bak\\.info\\.old\\.~[A-Za-z0-9]{6}$"));
    for (; insideSave < KillsInsideSave && round < MaxRounds; ++round) {
        int marks[2];
        QVERIFY(::pipe(marks) == 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(marks[0]);
            try {
                runForever(run, marks[1]);
            } catch (...) {
            }
            ::_exit(1);
        }
        ::close(marks[1]);

        // The child's first save of the round is timed as it runs now; the
        // kill comes during its second, at a moment spread over that time.
        const double fraction = std::uniform_real_distribution<double>(0.0, 1.0)(random);
        int completed = 0;
        qint64 saveNs = -1;
        QElapsedTimer clock;
        char mark = 0;
        while (::read(marks[0], &mark, 1) == 1) {
            if (mark == SaveEnded) {
                ++completed;
                if (saveNs < 0)
                    saveNs = clock.nsecsElapsed();
                continue;
            }
            if (saveNs >= 0)
                break;
            clock.start();
        }
        QCOMPARE(mark, SaveStarts);
        longestSaveNs = std::max(longestSaveNs, saveNs);
        sleepNanoseconds(qint64(fraction * double(saveNs)));
        ::kill(pid, SIGKILL);
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the child ended on its own");

        // Whatever the child marked before it died.
        bool saving = true;
        for (const char late : rel::readAll(marks[0])) {
            saving = late == SaveStarts;
            completed += late == SaveEnded ? 1 : 0;
        }
        ::close(marks[0]);
        insideSave += saving ? 1 : 0;

        // The store after exactly k adds: the k saves that ended, and one more
        // when the kill came after the rename but before the end mark.
        QByteArray expected = current;
        for (int k = 0; k < completed; ++k) {
            expected = run.after(expected);
            stores.append(expected);
        }
        const QByteArray unsaved = run.after(expected);
        const QByteArray found = readFile(Vit1);
        const int added = found == unsaved && saving ? completed + 1 : completed;
        QVERIFY2(found == expected || added > completed,
            qPrintable(QStringLiteral("round %1: the store of %2 bytes is no store after %3 adds")
                           .arg(round)
                           .arg(found.size())
                           .arg(completed)));

        // The save gives its finished temporary file a name and then renames
        // it over vit1; a kill between the two leaves that whole copy of the
        // new store beside the untouched vit1. An edit or a delete links the
        // old store under a name of its own and renames that over vit1.bak
        // right before the store's rename; the step back swaps vit1 and
        // vit1.bak; the record beside the backup gets a temporary name too.
        // Each write operation removes what a kill left before it reads
        // the store, so only the last kill's files, or the one before's
        // when this kill came before that, are ever there.
        QStringList left = rel::listing(folder.path());
        QVERIFY(left.removeOne(Vit1));
        if (left.removeOne(u"vit1.bak"_s))
            QVERIFY2(stores.contains(readFile(u"vit1.bak"_s)), "the backup is no whole store");
        left.removeOne(u"vit1.bak.info"_s);
        for (const QString &name : std::as_const(left)) {
            if (BackupLinkName.match(name).hasMatch() || KeptBackupName.match(name).hasMatch())
                QVERIFY2(stores.contains(readFile(name)), "a backup link is no whole store");
            else if (NewStoreName.match(name).hasMatch())
                QVERIFY2(readFile(name) == unsaved || stores.contains(readFile(name)), "a new store is no whole store");
            else
                QVERIFY2(RecordName.match(name).hasMatch(), qPrintable(u"an unknown file left: "_s + name));
        }
        QVERIFY2(left.size() <= 2, qPrintable(left.join(u' ')));
        straysLeft = std::max(straysLeft, int(left.size()));
        if (added > completed)
            stores.append(found);
        current = found;
    }
    qInfo("seed %u: %d of %d kills inside a save, the longest save taking %lld us, at most %d temporary files left",
        Seed, insideSave, round, longestSaveNs / 1000, straysLeft);
    QVERIFY2(insideSave >= KillsInsideSave,
        qPrintable(QStringLiteral("only %1 of %2 kills landed inside a save").arg(insideSave).arg(round)));

    // After all those kills the next operation still goes through, and
    // removes whatever the last kill left.
    store::WorkingList workingCopy;
    run.run(workingCopy, Vit1);
    QCOMPARE(readFile(Vit1), run.after(current));
    QCOMPARE(rel::listing(folder.path()), rel::entriesAfter(operation, { Vit1 }));
}

QTEST_GUILESS_MAIN(tst_KillSave)
#include "tst_killsave.moc"
