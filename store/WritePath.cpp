// SPDX-License-Identifier: GPL-3.0-or-later
// The one write path: every write operation on the store, with its folder
// locked, its backup and the check that nobody changed it meanwhile.
#include "StoreFile.h"

#include "Backup.h"
#include "Error.h"
#include "StoreFileNames.h"
#include "WorkingList.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace store {

using namespace detail;

QByteArray backupName(const QByteArray &name)
{
    return name + ".bak";
}

namespace {

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Thrown inside a write operation when another program changed a file the
// operation read, not heeding the lock: the operation starts again.
struct ChangedMeanwhile { };

// How often a write operation starts again before it gives up.
constexpr int Attempts = 3;

// Whether `bytes` are the whole content of the open file `fd`.
bool holdsExactly(int fd, QByteArrayView bytes)
{
    qint64 at = 0;
    bool same = true;
    const bool read = readPieces(fd, [&](QByteArrayView piece) {
        same = at + piece.size() <= bytes.size() && piece == bytes.sliced(at, piece.size());
        at += piece.size();
        return same;
    });
    return read && same && at == bytes.size();
}

// Whether the file was changed so shortly before it was opened that a
// change since could share its times.
bool changedJustBefore(const OpenedFile &opened)
{
    const qint64 changed = qint64(opened.info.st_ctim.tv_sec) * 1'000'000'000 + opened.info.st_ctim.tv_nsec;
    return changed + WorkingList::SettleTimeNs > opened.openedNs;
}

// Throws ChangedMeanwhile unless `name` still leads to the file `opened`
// and that file has the size and times it had when it was opened.
void checkStillAsOpened(int folder, const QByteArray &name, const OpenedFile &opened)
{
    struct stat now { };
    if (::fstatat(folder, name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(now, opened.info)
        || !sameFileState(opened.fd.get(), opened.info))
        throw ChangedMeanwhile();
}

// Checks, right before a write operation puts its result in place, that the
// file `name` is still the file `opened` that the operation read whole into
// `bytes` (checkStillAsOpened), and, for a file changed so shortly before it
// was read that a change since could share its times, that it holds the same
// bytes. Throws ChangedMeanwhile when it is not.
void checkUnchanged(int folder, const QByteArray &name, const OpenedFile &opened, QByteArrayView bytes)
{
    checkStillAsOpened(folder, name, opened);
    if (changedJustBefore(opened) && !holdsExactly(opened.fd.get(), bytes))
        throw ChangedMeanwhile();
}

// The same for a file of which only its state was taken as it was read,
// its bytes hashed (ContentHash).
void checkUnchanged(int folder, const QByteArray &name, const OpenedFile &opened, const FileState &read)
{
    checkStillAsOpened(folder, name, opened);
    if (changedJustBefore(opened) && fileState(opened.fd.get(), QFile::decodeName(name)).hash != read.hash)
        throw ChangedMeanwhile();
}

// Checks, right before a write operation puts its result in place, that the
// store is still the file its working copy read: by its state when the copy
// reads from the file (its load waited until a change would show in the
// times), by its bytes too when it was read whole (checkUnchanged).
void checkAsRead(const TargetFolder &target, const OpenedFile &source, const WorkingList &workingCopy)
{
    if (!workingCopy.readsFromFile()) {
        checkUnchanged(target.folder(), target.name(), source, workingCopy.fileBytes());
        return;
    }
    checkStillAsOpened(target.folder(), target.name(), source);
    if (!workingCopy.fileUnchanged())
        throw ChangedMeanwhile();
}

// Removes what a write operation cut short by a kill left beside the store,
// with the folder locked so that no operation is under way: a new store, a
// new backup record or a copy that never got its place (no one was told of
// them), and a second name of the store or of its backup. A backup link that
// is neither, the store before a step back cut short between its renames,
// takes the backup's place when the backup is gone or is the store itself;
// any other such file stays.
void removeStrays(const TargetFolder &target)
{
    const int folder = target.folder();
    const QByteArray &name = target.name();
    const QByteArray backup = backupName(name);
    const QByteArray record = backupRecordName(name);
    const int listingFd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *listing = listingFd >= 0 ? ::fdopendir(listingFd) : nullptr;
    if (!listing) {
        if (listingFd >= 0)
            ::close(listingFd);
        return;
    }
    std::vector<QByteArray> unfinished;
    std::vector<QByteArray> links;
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArrayView entryName(entry->d_name);
        if (isTemporaryNameOf(entryName, name) || isTemporaryNameOf(entryName, record)
            || isTemporaryNameOf(entryName, record + ".old"))
            unfinished.push_back(entryName.toByteArray());
        else if (isTemporaryNameOf(entryName, backup))
            links.push_back(entryName.toByteArray());
    }
    ::closedir(listing);
    if (unfinished.empty() && links.empty())
        return;

    struct stat info { };
    for (const QByteArray &stray : unfinished) {
        if (::fstatat(folder, stray.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            ::unlinkat(folder, stray.constData(), 0);
    }
    struct stat store { };
    struct stat kept { };
    const bool haveStore = ::fstatat(folder, name.constData(), &store, AT_SYMLINK_NOFOLLOW) == 0;
    bool haveBackup = ::fstatat(folder, backup.constData(), &kept, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(kept.st_mode);
    for (const QByteArray &stray : links) {
        if (::fstatat(folder, stray.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        if ((haveStore && sameFile(info, store)) || (haveBackup && sameFile(info, kept))) {
            ::unlinkat(folder, stray.constData(), 0);
        } else if (!haveBackup || (haveStore && sameFile(kept, store))) {
            if (::renameat(folder, stray.constData(), folder, backup.constData()) == 0) {
                kept = info;
                haveBackup = true;
            }
        }
    }
    ::fsync(folder);
}

// Removes `name` from `folder` when it is a regular file: what is not one is
// no backup of ours.
void removeRegular(int folder, const QByteArray &name)
{
    struct stat info { };
    if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
        ::unlinkat(folder, name.constData(), 0);
}

// Writes `record` as the record beside the backup (its shown name
// `shownBackup`), replacing the one there; `beforeReplace` runs right before
// it takes its place (see replaceFile).
void writeBackupRecordAfter(const TargetFolder &target, const QString &shownBackup, const BackupRecord &record,
    const std::function<void()> &beforeReplace)
{
    const QByteArray text = record.text();
    replaceFile(
        target.folder(), backupRecordName(target.name()), shownBackup + u".info"_s,
        [&text](int fd) { writeAll(fd, text.constData(), text.size()); }, beforeReplace);
}

void writeBackupRecord(const TargetFolder &target, const QString &shownBackup, const BackupRecord &record)
{
    writeBackupRecordAfter(target, shownBackup, record, {});
}

// Makes the files `a` and `b` of `folder` trade names in one step
// (RENAME_EXCHANGE). Where the file system cannot, `a` first gets a second
// name of the backup's temporary kind, then `b` is renamed over `a` and that
// second name over `b`: a kill in between leaves `a`'s file under the second
// name, which the next write operation puts in `b`'s place (removeStrays).
// Fails with "Stream write error".
void exchangeFiles(int folder, const QByteArray &a, const QByteArray &b)
{
    if (::renameat2(folder, a.constData(), folder, b.constData(), RENAME_EXCHANGE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        const int error = errno;
        throw Error::streamWrite().because(error);
    }
    QByteArray second;
    for (int attempt = 0; second.isEmpty(); ++attempt) {
        const QByteArray candidate = temporaryName(b);
        if (::linkat(folder, a.constData(), folder, candidate.constData(), 0) == 0) {
            second = candidate;
        } else if (errno != EEXIST || attempt == 100) {
            const int error = errno;
            throw Error::streamWrite().because(error);
        }
    }
    if (::renameat(folder, b.constData(), folder, a.constData()) != 0) {
        const int error = errno;
        ::unlinkat(folder, second.constData(), 0);
        throw Error::streamWrite().because(error);
    }
    if (::renameat(folder, second.constData(), folder, b.constData()) != 0) {
        const int error = errno;
        throw Error::streamWrite().because(error);
    }
}

// Puts a write operation's backup of the store in place, with the record
// beside it, right before the new store replaces the old one, so that the
// backup is always a whole store: the old file linked under a name of its
// own and that link renamed over the backup, or, where the file system has
// no hard links or the folder keeps others' files (the sticky bit), a copy
// of the old bytes written in its place. A backup that cannot be made is no
// reason to keep the change from the store; the old backup and its record
// then go too (one more step back would skip a change), and failure() says
// why.
class PendingBackup {
public:
    // `oldState` is the state of `old` as it was read.
    PendingBackup(const TargetFolder &target, const QString &fileName, const OpenedFile &old, const FileState &oldState)
        : m_target(target)
        , m_backup(backupName(target.name()))
        , m_shownName(fileName + u".bak"_s)
        , m_old(old)
        , m_oldState(oldState)
    {
    }
    ~PendingBackup()
    {
        for (const QByteArray *name : { &m_link, &m_kept })
            if (!name->isEmpty())
                ::unlinkat(m_target.folder(), name->constData(), 0);
    }
    PendingBackup(const PendingBackup &) = delete;
    PendingBackup &operator=(const PendingBackup &) = delete;

    // `store` is the state of the new store, about to replace the old one.
    // The old backup and its record are kept aside until the new store is
    // in place (keep), so that a store that cannot be replaced after all
    // leaves them as they were (rollBack).
    void commit(const FileState &store) noexcept
    {
        const int folder = m_target.folder();
        keepOldBackup();
        try {
            place();
            writeBackupRecord(m_target, m_shownName, { store, m_oldState, false });
        } catch (const Error &error) {
            m_failure = error.message();
            removeRegular(folder, m_backup);
            removeRegular(folder, backupRecordName(m_target.name()));
        }
    }
    // Puts the old backup and its record back after the new store failed to
    // take the old one's place.
    void rollBack() noexcept
    {
        const int folder = m_target.folder();
        if (m_kept.isEmpty() || ::renameat(folder, m_kept.constData(), folder, m_backup.constData()) != 0) {
            removeRegular(folder, m_backup);
        } else {
            ::unlinkat(folder, m_kept.constData(), 0);
            m_kept.clear();
        }
        try {
            if (m_oldRecord)
                writeBackupRecord(m_target, m_shownName, *m_oldRecord);
            else
                removeRegular(folder, backupRecordName(m_target.name()));
        } catch (const Error &) {
            removeRegular(folder, backupRecordName(m_target.name()));
        }
    }
    // Why the backup could not be made; empty when it was.
    const QString &failure() const { return m_failure; }

private:
    // A second name for the old backup, of the kind a kill leaves to be
    // removed, and its record read.
    void keepOldBackup()
    {
        const int folder = m_target.folder();
        m_oldRecord = readBackupRecord(folder, m_target.name());
        struct stat there { };
        if (::fstatat(folder, m_backup.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(there.st_mode))
            return;
        // In a folder that keeps others' files, a second name of another
        // user's file could not be removed again.
        struct stat folderInfo { };
        if (::fstat(folder, &folderInfo) == 0 && (folderInfo.st_mode & S_ISVTX) && there.st_uid != ::geteuid()
            && folderInfo.st_uid != ::geteuid())
            return;
        for (int attempt = 0; attempt < 100 && m_kept.isEmpty(); ++attempt) {
            const QByteArray kept = temporaryName(backupRecordName(m_target.name()) + ".old");
            if (::linkat(folder, m_backup.constData(), folder, kept.constData(), 0) == 0)
                m_kept = kept;
            else if (errno != EEXIST)
                break;
        }
    }

    void place()
    {
        const int folder = m_target.folder();
        struct stat folderInfo { };
        const bool shared
            = ::fstat(folder, &folderInfo) == 0 && (folderInfo.st_mode & S_ISVTX) && m_old.info.st_uid != ::geteuid();
        // In a folder that keeps others' files, a link to a file of another
        // user could not be removed again if the rename then fails.
        bool copy = shared;
        for (int attempt = 0; !copy && m_link.isEmpty(); ++attempt) {
            const QByteArray link = temporaryName(m_backup);
            if (::linkat(folder, m_target.name().constData(), folder, link.constData(), 0) == 0) {
                m_link = link;
            } else if (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK) {
                copy = true;
            } else if (errno != EEXIST || attempt == 100) {
                const int error = errno;
                throw Error::cannotCreateFile(m_shownName).because(error);
            }
        }
        if (copy) {
            // The old file is still as it was read: the store's rename
            // follows only once that is checked.
            replaceFile(folder, m_backup, m_shownName,
                [this](int fd) { FileCopier(m_old.fd.get(), fd).copy(0, m_oldState.size, m_shownName); });
            return;
        }
        struct stat there { };
        if (::fstatat(folder, m_backup.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(there.st_mode))
            throw Error::cannotCreateFile(m_shownName);
        if (::renameat(folder, m_link.constData(), folder, m_backup.constData()) != 0) {
            const int error = errno;
            throw Error::cannotCreateFile(m_shownName).because(error);
        }
        // A rename between two names of one file (a backup that is the store
        // itself, left by a kill) changes nothing and leaves the link.
        ::unlinkat(folder, m_link.constData(), 0);
        m_link.clear();
    }

    const TargetFolder &m_target;
    QByteArray m_backup;
    QString m_shownName;
    const OpenedFile &m_old;
    FileState m_oldState;
    QByteArray m_link;
    QByteArray m_kept;
    std::optional<BackupRecord> m_oldRecord;
    QString m_failure;
};

// How a write operation reads the store into its working copy: only the
// places of its lines, reading the rest from the file when asked
// (WorkingList::loadForRewrite), or whole, or not at all.
enum class Reload { FromFile, Whole, Not };

// What every write operation does around its change: lock the folder,
// reload the store into the working copy, run `operation` on them, and free
// the working copy however the operation ends, since a store may be
// gigabytes. With `hash`, a reload from the file leaves the hash of the
// bytes it read there.
void lockedRewrite(WorkingList &workingCopy, const QString &fileName, Reload reload,
    const std::function<void(const TargetFolder &, const OpenedFile &)> &operation, quint64 *hash = nullptr)
{
    const TargetFolder target(fileName, TargetFolder::Use::Rewrite);
    target.lock();
    removeStrays(target);
    const OpenedFile source = openForReading(target.folder(), target.name(), fileName, false);
    if (reload == Reload::FromFile)
        workingCopy.loadForRewrite(source, fileName, hash);
    else if (reload == Reload::Whole)
        workingCopy.loadOpened(source, fileName);
    if (hash && reload == Reload::Whole)
        *hash = contentHash(workingCopy.fileBytes());
    struct Free {
        WorkingList &list;
        ~Free() { list.Clear(); }
    } const free { workingCopy };
    operation(target, source);
}

// Runs `operation` as one locked rewrite, first with the working copy
// reading from the file, then with the store read whole, for as long as
// another program changes the store meanwhile, not heeding the lock
// (ChangedMeanwhile, or a store error while the file turned out changed, as
// what was read of it may then not fit together); after three attempts it
// fails with Error::storeChangedMeanwhile. With `hash`, each reload leaves
// the hash of the store it read there.
void rewriteWhileUnchanged(WorkingList &workingCopy, const QString &fileName, quint64 *hash,
    const std::function<void(const TargetFolder &, const OpenedFile &)> &operation)
{
    for (int attempt = 1;; ++attempt) {
        bool again = false;
        try {
            lockedRewrite(
                workingCopy, fileName, attempt == 1 ? Reload::FromFile : Reload::Whole,
                [&](const TargetFolder &target, const OpenedFile &source) {
                    try {
                        operation(target, source);
                    } catch (const Error &) {
                        if (!workingCopy.readsFromFile() || workingCopy.fileUnchanged())
                            throw;
                        again = true;
                    }
                },
                hash);
        } catch (const ChangedMeanwhile &) {
            again = true;
        }
        if (!again)
            return;
        if (attempt == Attempts)
            throw Error::storeChangedMeanwhile();
    }
}

} // namespace

void rewriteStore(WorkingList &workingCopy, const QString &fileName, const std::function<void(WorkingList &)> &change)
{
    rewriteWhileUnchanged(workingCopy, fileName, nullptr, [&](const TargetFolder &target, const OpenedFile &source) {
        change(workingCopy);
        // A working copy that reads from the file copies from it; one read
        // whole is saved exactly as it was read. Either way the old file must
        // still be as it was read when the new one takes its place.
        replaceFile(
            target.folder(), target.name(), fileName, [&](int fd) { workingCopy.writeLines(fd); },
            [&] { checkAsRead(target, source, workingCopy); });
    });
}

QString rewriteStoreKeepingBackup(WorkingList &workingCopy, const QString &fileName,
    const std::function<void(const WorkingList &)> &check,
    const std::function<void(int fd, const WorkingList &, const OpenedFile &source)> &write)
{
    QString failure;
    quint64 hash = 0;
    rewriteWhileUnchanged(workingCopy, fileName, &hash, [&](const TargetFolder &target, const OpenedFile &source) {
        // The store as it was read, hashed in the same pass.
        FileState old = fileState(source.info, {});
        old.hash = hash;
        check(workingCopy);
        PendingBackup backup(target, fileName, source, old);
        int newFile = -1;
        struct stat written { };
        bool committed = false;
        try {
            replaceFile(
                target.folder(), target.name(), fileName,
                [&](int fd) {
                    newFile = fd;
                    write(fd, workingCopy, source);
                },
                [&] {
                    checkAsRead(target, source, workingCopy);
                    if (::fstat(newFile, &written) != 0) {
                        const int error = errno;
                        throw Error::streamWrite().because(error);
                    }
                    backup.commit(fileState(newFile, fileName));
                    committed = true;
                });
        } catch (const Error &) {
            // Unless the new store did take its place (the folder's sync
            // failed), the backup goes back to what it was.
            struct stat now { };
            const bool replaced = ::fstatat(target.folder(), target.name().constData(), &now, AT_SYMLINK_NOFOLLOW) == 0
                && sameFile(now, written);
            if (committed && !replaced)
                backup.rollBack();
            throw;
        }
        failure = backup.failure();
    });
    return failure;
}

void swapWithBackup(
    WorkingList &workingCopy, const QString &fileName, const std::function<void(const SwapView &)> &check)
{
    for (int attempt = 1;; ++attempt) {
        try {
            // Neither file is held: each is hashed as it is read, and the
            // backup's lines are read only when the check asks for them.
            lockedRewrite(
                workingCopy, fileName, Reload::Not, [&](const TargetFolder &target, const OpenedFile &source) {
                    const int folder = target.folder();
                    const QByteArray backupFile = backupName(target.name());
                    const QString shownBackup = fileName + u".bak"_s;
                    std::optional<OpenedFile> backup;
                    try {
                        backup.emplace(openForReading(folder, backupFile, shownBackup, false));
                    } catch (const Error &) {
                    }
                    if (!backup || sameFile(backup->info, source.info))
                        throw Error::noBackup(shownBackup);
                    const std::optional<BackupRecord> record = readBackupRecord(folder, target.name());
                    const FileState storeState = fileState(source.fd.get(), fileName);
                    const FileState backupState = fileState(backup->fd.get(), shownBackup);
                    bool linesRead = false;
                    const SwapView view { storeState, backupState, record, [&]() -> const WorkingList & {
                                             if (!std::exchange(linesRead, true))
                                                 workingCopy.loadForRewrite(*backup, shownBackup);
                                             return workingCopy;
                                         } };
                    check(view);

                    // Both files trade places, so both must be files this process
                    // may replace, in a folder it may write; the backup reaches
                    // the disk before it becomes the store.
                    if (::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0) {
                        const int error = errno;
                        throw Error::cannotCreateFile(fileName).because(error);
                    }
                    struct stat info { };
                    checkReplaceable(folder, target.name(), fileName, info);
                    checkReplaceable(folder, backupFile, shownBackup, info);
                    if (::fdatasync(backup->fd.get()) != 0) {
                        const int error = errno;
                        throw Error::streamWrite().because(error);
                    }
                    const BackupRecord next { backupState, storeState, !(record && record->undo) };
                    writeBackupRecordAfter(target, shownBackup, next, [&] {
                        checkUnchanged(folder, target.name(), source, storeState);
                        checkUnchanged(folder, backupFile, *backup, backupState);
                        exchangeFiles(folder, target.name(), backupFile);
                    });
                });
            return;
        } catch (const ChangedMeanwhile &) {
            if (attempt == Attempts)
                throw Error::storeChangedMeanwhile();
        }
    }
}

} // namespace store
