#include "Child.h"
#include "StoreFixture.h"

#include "Records.h"
#include "WorkingList.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Permission faults met by one whole add, edit or delete. The tests run as root in CI, and
// root ignores permission bits, so each child first gives up the capabilities
// that let it, and checks that the fault is real before it adds.
class tst_AccessFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void permissions_data();
    void permissions();
};

namespace {

const QString Vit1 = QStringLiteral("vit1");

// Puts a mode back when the test ends, whatever happened.
class ModeGuard {
public:
    ModeGuard(const QByteArray &path, mode_t mode, mode_t restore)
        : m_path(path)
        , m_restore(restore)
    {
        m_ok = ::chmod(m_path.constData(), mode) == 0;
    }
    ~ModeGuard() { restore(); }
    bool ok() const { return m_ok; }
    void restore() { ::chmod(m_path.constData(), m_restore); }

private:
    QByteArray m_path;
    mode_t m_restore;
    bool m_ok = false;
};

void operateWithoutOverride(rel::Operation op, const QByteArray &before, const char *probe, int probeFlags)
{
    rel::dropFileCapabilities();
    if (!rel::isRefused(probe, probeFlags))
        throw rel::Skip(std::string("permission bits do not stop this process: ") + probe);
    rel::operate(op, before, "new");
}

// Why permission faults cannot be made real here, or an empty text.
QString permissionFaultsUnavailable()
{
    QTemporaryDir dir;
    if (!dir.isValid() || ::chmod(QFile::encodeName(dir.path()).constData(), 0555) != 0)
        return QStringLiteral("no temporary folder to test in");
    const QByteArray probe = QFile::encodeName(dir.filePath(QStringLiteral("probe")));
    const rel::Outcome outcome = rel::runChild([&] {
        rel::dropFileCapabilities();
        if (!rel::isRefused(probe.constData(), O_WRONLY | O_CREAT | O_EXCL))
            throw rel::Skip("a folder without write permission still takes new files");
    });
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    if (outcome.exitCode == rel::Succeeded)
        return QString();
    return QString::fromUtf8(outcome.report);
}

} // namespace

void tst_AccessFaults::permissions_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("probe");
    QTest::addColumn<int>("probeFlags");
    QTest::addColumn<QByteArray>("error");

    const int create = O_WRONLY | O_CREAT | O_EXCL;
    for (const rel::Operation op : rel::Operations) {
        const char *name = rel::nameOf(op);
        QTest::addRow("%s, folder not writable", name) << int(op) << QByteArray(".") << 0555 << QByteArray("probe")
                                                       << create << QByteArray("Cannot create file vit1");
        QTest::addRow("%s, vit1 not writable", name) << int(op) << QByteArray("vit1") << 0444 << QByteArray("vit1")
                                                     << int(O_WRONLY) << QByteArray("Cannot create file vit1");
        QTest::addRow("%s, vit1 unreadable", name) << int(op) << QByteArray("vit1") << 0200 << QByteArray("vit1")
                                                   << int(O_RDONLY) << QByteArray("Cannot open file vit1");
        QTest::addRow("%s, folder not searchable", name) << int(op) << QByteArray(".") << 0600 << QByteArray("vit1")
                                                         << int(O_RDONLY) << QByteArray("Cannot open file vit1");
    }
}

void tst_AccessFaults::permissions()
{
    QFETCH(int, operation);
    QFETCH(QByteArray, path);
    QFETCH(int, mode);
    QFETCH(QByteArray, probe);
    QFETCH(int, probeFlags);
    QFETCH(QByteArray, error);
    const auto op = rel::Operation(operation);

    StoreFolder folder;
    const QByteArray before = rel::makeStore(4, 60);
    writeFile(Vit1, before);
    const QStringList entries = rel::listing(folder.path());
    struct stat original { };
    QVERIFY(::stat(path.constData(), &original) == 0);

    ModeGuard fault(path, mode_t(mode), original.st_mode & 07777);
    QVERIFY(fault.ok());
    const rel::Outcome outcome
        = rel::runChild([&] { operateWithoutOverride(op, before, probe.constData(), probeFlags); });
    fault.restore();
    if (outcome.exitCode == rel::Skipped)
        QSKIP(outcome.report.constData());

    QCOMPARE(outcome.exitCode, int(rel::StoreFailed));
    QCOMPARE(outcome.report, error);
    QCOMPARE(readFile(Vit1), before);
    QCOMPARE(rel::listing(folder.path()), entries);
    struct stat now { };
    QVERIFY(::stat("vit1", &now) == 0);
    QCOMPARE(now.st_mode & 07777, mode_t(0644));

    // With the permission back, the same unprivileged change goes through.
    const rel::Outcome done = rel::runChild([&] {
        rel::dropFileCapabilities();
        rel::operate(op, before, "new");
    });
    QCOMPARE(done.exitCode, int(rel::Succeeded));
    QCOMPARE(readFile(Vit1), rel::changed(op, before, "new"));
    QStringList withBackup = entries;
    if (op != rel::Operation::Add) {
        withBackup.append(QStringLiteral("vit1.bak"));
        QCOMPARE(readFile(QStringLiteral("vit1.bak")), before);
    }
    QCOMPARE(rel::listing(folder.path()), withBackup);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (const QString reason = permissionFaultsUnavailable(); !reason.isEmpty()) {
        std::fprintf(stderr, "Skipped: permission faults cannot be made real: %s\n", qPrintable(reason));
        return 77;
    }
    tst_AccessFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_accessfaults.moc"
