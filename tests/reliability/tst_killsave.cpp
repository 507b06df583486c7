#include "Child.h"
#include "StoreFixture.h"

#include "FolderLock.h"
#include "Records.h"
#include "WorkingList.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <ctime>
#include <random>

#include <sys/wait.h>
#include <unistd.h>

// A process killed at any moment of an add, an edit or a delete, above all in
// the middle of its save, leaves the store as it was before the change or as
// it is after it, never a mix or a truncation; and the backup an edit or a
// delete keeps is always a whole store.
class tst_KillSave : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void killedMidSave_data();
    void killedMidSave();
};

namespace {

const QString Vit1 = QStringLiteral("vit1");
constexpr char SaveStarts = 'S';
constexpr char SaveEnded = 'E';

// Adds records for ever, one whole add at a time as appendRecordToFile makes
// it, taken step by step so that the save can be marked on `marks`.
[[noreturn]] void addForever(int marks)
{
    const store::RecordFields fields = rel::recordFields("killed");
    store::WorkingList workingCopy;
    for (;;) {
        const store::FolderLock lock(Vit1);
        workingCopy.LoadFromFile(Vit1);
        store::addRecord(workingCopy, store::nextRecordNumber(workingCopy), fields);
        store::removeBlankLines(workingCopy);
        rel::writeAll(marks, QByteArray(1, SaveStarts));
        workingCopy.SaveToFile(Vit1);
        rel::writeAll(marks, QByteArray(1, SaveEnded));
    }
}

// Edits or deletes for ever, one whole change at a time, each marked on
// `marks` from its start to its end.
[[noreturn]] void changeForever(rel::Operation op, int marks)
{
    for (;;) {
        const QByteArray bytes = readFile(Vit1);
        rel::writeAll(marks, QByteArray(1, SaveStarts));
        rel::operate(op, bytes, "killed");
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
    QTest::addColumn<int>("operation");
    for (const rel::Operation op : rel::Operations)
        QTest::newRow(rel::nameOf(op)) << int(op);
}

void tst_KillSave::killedMidSave()
{
    QFETCH(int, operation);
    const auto op = rel::Operation(operation);
    constexpr int Rounds = 200;
    constexpr unsigned Seed = 20240611;
    std::mt19937 random(Seed);

    StoreFolder folder;
    QByteArray current = rel::makeStore(1000, 140);
    QVERIFY(current.size() > 1000000);
    writeFile(Vit1, current);
    // Every store the changes have made so far: a backup must be one of them.
    QList<QByteArray> stores { current };

    qint64 saveNs = 0; // the mean time from a save's start mark to its end mark
    int savesTimed = 0;
    int insideSave = 0;
    QStringList strays;
    const QRegularExpression StrayName(QStringLiteral("^vit1\\.[A-Za-z0-9]{6}$"));
    const QRegularExpression BackupLinkName(QStringLiteral("^vit1\\.bak\\.[a-z0-9]+$"));
    for (int round = 0; round < Rounds; ++round) {
        int marks[2];
        QVERIFY(::pipe(marks) == 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(marks[0]);
            try {
                if (op == rel::Operation::Add)
                    addForever(marks[1]);
                changeForever(op, marks[1]);
            } catch (...) {
            }
            ::_exit(1);
        }
        ::close(marks[1]);

        // Kill during the first or the second save, at a moment spread over
        // the time a save takes; the first round only measures it.
        const int targetSave = 1 + int(random() % 2);
        const double fraction = std::uniform_real_distribution<double>(0.0, 1.0)(random);
        int started = 0;
        int completed = 0;
        QElapsedTimer clock;
        char mark = 0;
        while (::read(marks[0], &mark, 1) == 1) {
            if (mark == SaveEnded) {
                ++completed;
                saveNs = (saveNs * savesTimed + clock.nsecsElapsed()) / (savesTimed + 1);
                ++savesTimed;
                continue;
            }
            clock.start();
            if (++started >= targetSave && savesTimed > 0)
                break;
        }
        QCOMPARE(mark, SaveStarts);
        sleepNanoseconds(qint64(fraction * double(saveNs)));
        ::kill(pid, SIGKILL);
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the adding child ended on its own");

        // Whatever the child marked before it died.
        bool saving = true;
        for (const char late : rel::readAll(marks[0])) {
            saving = late == SaveStarts;
            completed += late == SaveEnded ? 1 : 0;
        }
        ::close(marks[0]);
        insideSave += saving ? 1 : 0;

        // The store after exactly k changes: the k saves that ended, and one
        // more when the kill came after the rename but before the end mark.
        QByteArray expected = current;
        for (int k = 0; k < completed; ++k) {
            expected = rel::changed(op, expected, "killed");
            stores.append(expected);
        }
        const QByteArray unsaved = rel::changed(op, expected, "killed");
        const QByteArray found = readFile(Vit1);
        const int added = found == unsaved && saving ? completed + 1 : completed;
        QVERIFY2(found == expected || added > completed,
            qPrintable(QStringLiteral("round %1: the store of %2 bytes is no store after %3 adds")
                           .arg(round)
                           .arg(found.size())
                           .arg(completed)));

        // The save gives its finished temporary file a name and then renames
        // it over vit1; a kill between the two leaves that whole copy of the
        // new store beside the untouched vit1, and later adds go on past it.
        QStringList left = rel::listing(folder.path());
        QVERIFY(left.removeOne(Vit1));
        if (left.removeOne(QStringLiteral("vit1.bak")))
            QVERIFY2(stores.contains(readFile(QStringLiteral("vit1.bak"))), "the backup is no whole store");
        for (const QString &name : std::as_const(strays))
            QVERIFY(left.removeOne(name));
        // The backup is linked under a name of its own and renamed over
        // vit1.bak; a kill between the two leaves that link to the old store.
        for (const QString &name : QStringList(left)) {
            if (BackupLinkName.match(name).hasMatch()) {
                QVERIFY2(stores.contains(readFile(name)), "a backup link is no whole store");
                left.removeOne(name);
                strays += name;
            }
        }
        QVERIFY2(left.size() <= 1, qPrintable(left.join(u' ')));
        if (!left.isEmpty()) {
            QVERIFY2(saving, "a file was left by a kill outside a save");
            QVERIFY(StrayName.match(left.front()).hasMatch());
            QCOMPARE(added, completed);
            QVERIFY(readFile(left.front()) == unsaved);
            strays += left.front();
        }
        if (added > completed)
            stores.append(found);
        current = found;
    }
    qInfo("seed %u: %d of %d kills inside a save, a save taking %lld us on average, %lld temporary files left", Seed,
        insideSave, Rounds, saveNs / 1000, qlonglong(strays.size()));
    QVERIFY2(insideSave * 2 >= Rounds, "fewer than half of the kills landed inside a save");

    // After all those kills the next change still goes through.
    rel::operate(op, current, "killed");
    QCOMPARE(readFile(Vit1), rel::changed(op, current, "killed"));
}

QTEST_GUILESS_MAIN(tst_KillSave)
#include "tst_killsave.moc"
