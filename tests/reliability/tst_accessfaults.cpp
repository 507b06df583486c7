// SPDX-License-Identifier: GPL-3.0-or-later
#include "Child.h"
#include "StoreFixture.h"
#include "WriteOperations.h"

#include "RecordEdit.h"
#include "Records.h"
#include "WorkingList.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Permission faults met by one whole write operation. The tests run as root
// in CI, and root ignores permission bits, so each child first gives up the
// capabilities that let it, and checks that the fault is real before it
// writes.
class tst_AccessFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void permissions_data();
    void permissions();
    void stickyFolder_data();
    void stickyFolder();
    void foreignBackupInASharedFolder_data();
    void foreignBackupInASharedFolder();
};

using namespace Qt::StringLiterals;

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

void runWithoutOverride(int operation, const char *probe, int probeFlags)
{
    rel::dropFileCapabilities();
    if (!rel::isRefused(probe, probeFlags))
        throw rel::Skip(std::string("permission bits do not stop this process: ") + probe);
    rel::runOperation(operation);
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
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("probe");
    QTest::addColumn<int>("probeFlags");
    QTest::addColumn<QByteArray>("error");

    const int create = O_WRONLY | O_CREAT | O_EXCL;
    const QByteArray why = u"\nНет прав доступа к файлу или к его папке."_s.toUtf8();
    rel::forEachOperation([&](int operation, const char *name) {
        QTest::addRow("%s, folder not writable", name)
            << QByteArray(".") << 0555 << QByteArray("probe") << create << "Cannot create file vit1" + why << operation;
        QTest::addRow("%s, vit1 not writable", name) << QByteArray("vit1") << 0444 << QByteArray("vit1")
                                                     << int(O_WRONLY) << "Cannot create file vit1" + why << operation;
        QTest::addRow("%s, vit1 unreadable", name) << QByteArray("vit1") << 0200 << QByteArray("vit1") << int(O_RDONLY)
                                                   << "Cannot open file vit1" + why << operation;
        QTest::addRow("%s, folder not searchable", name) << QByteArray(".") << 0600 << QByteArray("vit1")
                                                         << int(O_RDONLY) << "Cannot open file vit1" + why << operation;
        // Write and search but no read: the folder cannot be opened, so it can
        // be neither locked nor synced, and nothing is written.
        QTest::addRow("%s, folder not readable", name)
            << QByteArray(".") << 0311 << QByteArray(".") << int(O_RDONLY | O_DIRECTORY)
            << "Cannot open file vit1" + why << operation;
    });
}

void tst_AccessFaults::permissions()
{
    QFETCH(QByteArray, path);
    QFETCH(int, mode);
    QFETCH(QByteArray, probe);
    QFETCH(int, probeFlags);
    QFETCH(QByteArray, error);
    QFETCH(int, operation);

    StoreFolder folder;
    const QByteArray before = rel::makeStore(4, 60);
    rel::writeStoreFor(operation, Vit1, before);
    const QStringList entries = rel::listing(folder.path());
    struct stat original { };
    QVERIFY(::stat(path.constData(), &original) == 0);

    ModeGuard fault(path, mode_t(mode), original.st_mode & 07777);
    QVERIFY(fault.ok());
    const rel::Outcome outcome = rel::runChild([&] { runWithoutOverride(operation, probe.constData(), probeFlags); });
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

    // With the permission back, the same unprivileged operation goes through.
    const rel::Outcome done = rel::runChild([&] {
        rel::dropFileCapabilities();
        rel::runOperation(operation);
    });
    QCOMPARE(done.exitCode, int(rel::Succeeded));
    QCOMPARE(readFile(Vit1), rel::writeOperations()[operation].after(before));
    QCOMPARE(rel::listing(folder.path()), rel::entriesAfter(operation, entries));
}

void tst_AccessFaults::stickyFolder_data()
{
    rel::forEachOperation([](int operation, const char *name) { QTest::addRow("%s", name) << operation; });
}

// A folder shared by all (mode 1777) whose vit1 belongs to another user and
// may be written by all: the store is read and its new file written, but the
// rename over another's file is refused. Needs root to give the files away.
void tst_AccessFaults::stickyFolder()
{
    QFETCH(int, operation);
    if (::geteuid() != 0)
        QSKIP("only root can give vit1 and its folder to another user");

    StoreFolder folder;
    QVERIFY(QDir().mkdir(u"shared"_s));
    const QByteArray before = rel::makeStore(4, 60);
    rel::writeStoreFor(operation, u"shared/vit1"_s, before);
    const QStringList entries = rel::listing(u"shared"_s);
    constexpr uid_t Other = 65534;
    QVERIFY(::chown("shared", Other, Other) == 0 && ::chmod("shared", 01777) == 0);
    QVERIFY(::chown("shared/vit1", Other, Other) == 0 && ::chmod("shared/vit1", 0666) == 0);

    const rel::Outcome outcome = rel::runChild([&] {
        rel::dropFileCapabilities(true);
        if (!QDir::setCurrent(u"shared"_s))
            throw std::runtime_error("cannot enter the folder");
        rel::runOperation(operation);
    });
    QCOMPARE(outcome.exitCode, int(rel::StoreFailed));
    QCOMPARE(QString::fromUtf8(outcome.report),
        u"Stream write error\nСистема не разрешает заменить файл: в общей папке он принадлежит другому пользователю."_s);
    QCOMPARE(readFile(u"shared/vit1"_s), before);
    QCOMPARE(rel::listing(u"shared"_s), entries);
    struct stat now { };
    QVERIFY(::stat("shared/vit1", &now) == 0);
    QCOMPARE(now.st_uid, Other);

    // With root's override back, the same operation goes through.
    const rel::Outcome done = rel::runChild([&] {
        if (!QDir::setCurrent(u"shared"_s))
            throw std::runtime_error("cannot enter the folder");
        rel::runOperation(operation);
    });
    QCOMPARE(done.exitCode, int(rel::Succeeded));
    QCOMPARE(readFile(u"shared/vit1"_s), rel::writeOperations()[operation].after(before));
}

void tst_AccessFaults::foreignBackupInASharedFolder_data()
{
    rel::forEachOperation([](int operation, const char *name) {
        if (rel::writeOperations()[operation].keepsBackup && !rel::writeOperations()[operation].undoes)
            QTest::addRow("%s", name) << operation;
    });
}

// In a shared folder, vit1 is this user's but vit1.bak another's: the
// change is saved, and the backup that could not replace the other's file
// is reported with the reason. Needs root to give the file away.
void tst_AccessFaults::foreignBackupInASharedFolder()
{
    QFETCH(int, operation);
    if (::geteuid() != 0)
        QSKIP("only root can give vit1.bak and its folder to another user");

    StoreFolder folder;
    QVERIFY(QDir().mkdir(u"shared"_s));
    const QByteArray before = rel::makeStore(4, 60);
    writeFile(u"shared/vit1"_s, before);
    writeFile(u"shared/vit1.bak"_s, "theirs");
    constexpr uid_t Other = 65534;
    QVERIFY(::chown("shared", Other, Other) == 0 && ::chmod("shared", 01777) == 0);
    QVERIFY(::chown("shared/vit1.bak", Other, Other) == 0 && ::chmod("shared/vit1.bak", 0666) == 0);

    const rel::Outcome outcome = rel::runChildReporting([&] {
        rel::dropFileCapabilities(true);
        if (!QDir::setCurrent(u"shared"_s))
            throw std::runtime_error("cannot enter the folder");
        store::WorkingList workingCopy;
        const QByteArrayList record = rel::firstRecord(Vit1);
        if (QByteArray(rel::writeOperations()[operation].name) == "delete")
            return store::deleteRecordFromFile(workingCopy, Vit1, 1, record).toUtf8();
        store::RecordFields edited;
        rel::firstRecord(Vit1, &edited);
        edited[0] += "-edited";
        return store::editRecordInFile(workingCopy, Vit1, 1, record, edited).toUtf8();
    });
    QCOMPARE(outcome.exitCode, int(rel::Succeeded));
    QCOMPARE(QString::fromUtf8(outcome.report),
        u"Cannot create file vit1.bak\nСистема не разрешает заменить файл: в общей папке он принадлежит другому "
        u"пользователю."_s);
    QCOMPARE(readFile(u"shared/vit1"_s), rel::writeOperations()[operation].after(before));
    QCOMPARE(readFile(u"shared/vit1.bak"_s), QByteArray("theirs"));
    QCOMPARE(rel::listing(u"shared"_s), (QStringList { Vit1, u"vit1.bak"_s }));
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
