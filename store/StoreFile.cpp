#include "StoreFile.h"

#include "Error.h"
#include "WorkingList.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace store {

namespace {

// The final target of `path` as bytes: each symbolic link is read and its
// target taken relative to the link's own folder. Stops after 40 links, as
// the kernel does; the open that follows then fails.
QByteArray finalTarget(QByteArray path)
{
    for (int depth = 0; depth < 40; ++depth) {
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.constData(), target, sizeof target);
        if (length < 0 || length == ssize_t(sizeof target))
            return path;
        const qsizetype slash = path.lastIndexOf('/');
        if (target[0] == '/' || slash < 0)
            path = QByteArray(target, length);
        else
            path = path.first(slash + 1) + QByteArray(target, length);
    }
    return path;
}

// A name beside `name` that no file has yet: the name, a dot and six letters
// or digits.
QByteArray temporaryName(const QByteArray &name)
{
    static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray result = name + '.';
    for (int i = 0; i < 6; ++i)
        result += Letters[QRandomGenerator::global()->bounded(int(sizeof Letters) - 1)];
    return result;
}

// The new file of a save until it replaces the old one: unnamed (O_TMPFILE)
// where the file system allows, so that a save cut short leaves nothing,
// otherwise under a temporary name that is removed again on failure.
class NewFile {
public:
    NewFile(int folder, const QByteArray &name, const QString &shownName)
        : m_folder(folder)
    {
        m_fd = Descriptor(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        if (m_fd.get() >= 0)
            return;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            const int error = errno;
            throw Error::cannotCreateFile(shownName).because(error);
        }
        for (int attempt = 0; attempt < 100 && m_fd.get() < 0; ++attempt) {
            m_name = temporaryName(name);
            m_fd = Descriptor(::openat(folder, m_name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            if (m_fd.get() < 0 && errno != EEXIST)
                break;
        }
        if (m_fd.get() < 0) {
            const int error = errno;
            m_name.clear();
            throw Error::cannotCreateFile(shownName).because(error);
        }
    }
    ~NewFile()
    {
        if (!m_name.isEmpty())
            ::unlinkat(m_folder, m_name.constData(), 0);
    }
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    int fd() const { return m_fd.get(); }

    // Gives the finished file its temporary name, then renames it over `name`.
    void replace(const QByteArray &name)
    {
        if (m_name.isEmpty()) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd.get());
            int result = -1;
            for (int attempt = 0; attempt < 100 && result != 0; ++attempt) {
                const QByteArray candidate = temporaryName(name);
                result = ::linkat(AT_FDCWD, self.constData(), m_folder, candidate.constData(), AT_SYMLINK_FOLLOW);
                if (result != 0 && errno == ENOENT) // no /proc: the descriptor itself, which needs privileges
                    result = ::linkat(m_fd.get(), "", m_folder, candidate.constData(), AT_EMPTY_PATH);
                if (result == 0)
                    m_name = candidate;
                else if (errno != EEXIST)
                    break;
            }
            if (result != 0) {
                const int error = errno;
                throw Error::streamWrite().because(error);
            }
        }
        if (::renameat(m_folder, m_name.constData(), m_folder, name.constData()) != 0) {
            const int error = errno;
            throw Error::streamWrite().because(error);
        }
        m_name.clear();
    }

private:
    int m_folder;
    Descriptor m_fd;
    QByteArray m_name;
};

} // namespace

void Descriptor::reset()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

OpenedFile openForReading(int folder, const QByteArray &name, const QString &shownName, bool followLinks)
{
    // Without O_NONBLOCK the open of a FIFO would wait for a writer. A regular
    // file's reads never wait, so the flag changes nothing for it.
    OpenedFile file;
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    file.fd = Descriptor(::openat(folder, name.constData(), flags));
    if (file.fd.get() < 0) {
        const int error = errno;
        throw Error::cannotOpenFile(shownName).because(error);
    }
    if (::fstat(file.fd.get(), &file.info) != 0 || !S_ISREG(file.info.st_mode))
        throw Error::cannotOpenFile(shownName);
    return file;
}

TargetFolder::TargetFolder(const QString &fileName, Use use)
    : m_fileName(fileName)
{
    const QByteArray target = finalTarget(QFile::encodeName(fileName));
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.first(slash);
    m_name = target.sliced(slash + 1);
    m_folder = Descriptor(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (m_folder.get() < 0) {
        const int error = errno;
        if (use == Use::Save)
            throw Error::cannotCreateFile(fileName).because(error);
        throw Error::cannotOpenFile(fileName).because(error);
    }
}

void TargetFolder::lock() const
{
    while (::flock(m_folder.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            throw Error::cannotOpenFile(m_fileName).becauseNotLocked();
    }
}

void writeAll(int fd, const char *bytes, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int error = written < 0 ? errno : ENOSPC;
            throw Error::streamWrite().because(error);
        }
        bytes += written;
        size -= written;
    }
}

bool sameFileState(int fd, const struct stat &before)
{
    struct stat now { };
    return ::fstat(fd, &now) == 0 && now.st_size == before.st_size && now.st_mtim.tv_sec == before.st_mtim.tv_sec
        && now.st_mtim.tv_nsec == before.st_mtim.tv_nsec && now.st_ctim.tv_sec == before.st_ctim.tv_sec
        && now.st_ctim.tv_nsec == before.st_ctim.tv_nsec;
}

ChunkedWriter::ChunkedWriter(int fd, qint64 skip)
    : m_fd(fd)
    , m_skip(skip)
{
}

void ChunkedWriter::write(QByteArrayView bytes)
{
    if (m_skip > 0) {
        const qint64 skipped = std::min<qint64>(m_skip, bytes.size());
        m_skip -= skipped;
        bytes = bytes.sliced(skipped);
    }
    if (bytes.size() >= ChunkSize) {
        flush();
        writeAll(m_fd, bytes.data(), bytes.size());
        return;
    }
    std::memcpy(append(bytes.size()), bytes.data(), size_t(bytes.size()));
}

char *ChunkedWriter::append(qsizetype size)
{
    if (m_chunk.size() + size > ChunkSize)
        flush();
    // The chunk takes its room once, at its first piece.
    if (m_chunk.capacity() < ChunkSize)
        m_chunk.reserve(std::max(ChunkSize, size));
    const qsizetype at = m_chunk.size();
    m_chunk.resize(at + size);
    return m_chunk.data() + at;
}

void ChunkedWriter::flush()
{
    writeAll(m_fd, m_chunk.constData(), m_chunk.size());
    m_chunk.resize(0);
}

void FileCopier::copy(qint64 offset, qint64 size, const QString &shownName)
{
    loff_t from = offset;
    const qint64 end = offset + size;
    while (m_byKernel && from < end) {
        const ssize_t copied = ::copy_file_range(m_from, &from, m_to, nullptr, size_t(end - from), 0);
        if (copied > 0 || (copied < 0 && errno == EINTR))
            continue;
        // Nothing copied or no copying here (another file system, an old
        // kernel): the rest goes through the buffer, which tells a file that
        // ends too soon.
        const int error = copied == 0 ? 0 : errno;
        if (error != 0 && error != EXDEV && error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
            throw Error::streamWrite().because(error);
        m_byKernel = false;
    }
    constexpr qint64 BufferSize = qint64(1) << 20;
    while (from < end) {
        if (m_buffer.isEmpty())
            m_buffer.resize(qsizetype(BufferSize));
        const ssize_t got = ::pread(m_from, m_buffer.data(), size_t(std::min(end - from, BufferSize)), off_t(from));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            const int error = got < 0 ? errno : 0;
            throw Error::cannotOpenFile(shownName).because(error);
        }
        writeAll(m_to, m_buffer.constData(), got);
        from += got;
    }
}

void replaceFile(int folder, const QByteArray &name, const QString &shownName, const std::function<void(int fd)> &write,
    const std::function<void()> &beforeReplace)
{
    // A file that is there must be a regular file the process may write to,
    // as when it is opened for writing.
    struct stat old { };
    const bool exists = ::fstatat(folder, name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && !S_ISREG(old.st_mode))
        throw Error::cannotCreateFile(shownName);
    if (exists && ::faccessat(folder, name.constData(), W_OK, AT_EACCESS) != 0) {
        const int error = errno;
        throw Error::cannotCreateFile(shownName).because(error);
    }

    NewFile file(folder, name, shownName);
    if (exists && ::fchmod(file.fd(), old.st_mode & 07777) != 0) {
        const int error = errno;
        throw Error::cannotCreateFile(shownName).because(error);
    }
    write(file.fd());
    if (::fdatasync(file.fd()) != 0) {
        const int error = errno;
        throw Error::streamWrite().because(error);
    }
    if (beforeReplace)
        beforeReplace();
    file.replace(name);
    if (::fsync(folder) != 0) {
        const int error = errno;
        throw Error::streamWrite().because(error);
    }
}

QByteArray backupName(const QByteArray &name)
{
    return name + ".bak";
}

namespace {

// Keeps the store a write operation replaces as its backup. Before the
// rename, prepare links the old file under a name of its own; once the new
// store is in place, commit renames that link over the backup, so that the
// backup is always a whole store and a failed operation leaves the last one
// as it was. Where the file system has no hard links, commit writes a copy of
// the old bytes instead.
class PendingBackup {
public:
    PendingBackup(const TargetFolder &target, const QString &fileName, QByteArrayView oldBytes)
        : m_target(target)
        , m_backup(backupName(target.name()))
        , m_shownName(fileName + u".bak"_s)
        , m_oldBytes(oldBytes)
    {
    }
    ~PendingBackup()
    {
        if (!m_link.isEmpty())
            ::unlinkat(m_target.folder(), m_link.constData(), 0);
    }
    PendingBackup(const PendingBackup &) = delete;
    PendingBackup &operator=(const PendingBackup &) = delete;

    void prepare()
    {
        // In a folder that keeps others' files (the sticky bit), a link to a
        // file of another user could not be removed again if the rename then
        // fails: such a store is copied once it is replaced.
        struct stat folder { };
        struct stat file { };
        if (::fstat(m_target.folder(), &folder) == 0 && (folder.st_mode & S_ISVTX)
            && ::fstatat(m_target.folder(), m_target.name().constData(), &file, AT_SYMLINK_NOFOLLOW) == 0
            && file.st_uid != ::geteuid()) {
            m_copy = true;
            return;
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray link = temporaryName(m_backup);
            if (::linkat(m_target.folder(), m_target.name().constData(), m_target.folder(), link.constData(), 0) == 0) {
                m_link = link;
                return;
            }
            if (errno == EEXIST)
                continue;
            if (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK) {
                m_copy = true;
                return;
            }
            const int error = errno;
            throw Error::cannotCreateFile(m_shownName).because(error);
        }
        throw Error::cannotCreateFile(m_shownName);
    }

    // The new store is in place by now, so nothing is reported: a backup that
    // cannot be made is removed rather than left a generation behind.
    void commit() noexcept
    {
        try {
            if (m_copy) {
                replaceFile(m_target.folder(), m_backup, m_shownName,
                    [this](int fd) { writeAll(fd, m_oldBytes.data(), m_oldBytes.size()); });
                return;
            }
            if (::renameat(m_target.folder(), m_link.constData(), m_target.folder(), m_backup.constData()) == 0) {
                m_link.clear();
                ::fsync(m_target.folder());
                return;
            }
        } catch (const Error &) {
        }
        ::unlinkat(m_target.folder(), m_backup.constData(), 0);
    }

private:
    const TargetFolder &m_target;
    QByteArray m_backup;
    QString m_shownName;
    QByteArrayView m_oldBytes;
    QByteArray m_link;
    bool m_copy = false;
};

// What every write operation does around its change: lock the folder,
// reload the store into the working copy (only its line places when
// `fromFile`: WorkingList::loadForRewrite), run `operation` on them, and free
// the working copy however the operation ends, since a store may be
// gigabytes.
void lockedRewrite(WorkingList &workingCopy, const QString &fileName, bool fromFile,
    const std::function<void(const TargetFolder &, const OpenedFile &)> &operation)
{
    const TargetFolder target(fileName, TargetFolder::Use::Rewrite);
    target.lock();
    const OpenedFile source = openForReading(target.folder(), target.name(), fileName, false);
    if (fromFile)
        workingCopy.loadForRewrite(source, fileName);
    else
        workingCopy.loadOpened(source, fileName);
    struct Free {
        WorkingList &list;
        ~Free() { list.Clear(); }
    } const free { workingCopy };
    operation(target, source);
}

} // namespace

void rewriteStore(WorkingList &workingCopy, const QString &fileName, const std::function<void(WorkingList &)> &change)
{
    for (const bool fromFile : { true, false }) {
        bool again = false;
        lockedRewrite(workingCopy, fileName, fromFile, [&](const TargetFolder &target, const OpenedFile &) {
            try {
                change(workingCopy);
                // A working copy that reads from the file copies from it; one
                // read whole is saved exactly as it was read.
                replaceFile(target.folder(), target.name(), fileName, [&](int fd) { workingCopy.writeLines(fd); });
            } catch (const Error &) {
                // Another program changed the store, not heeding the lock:
                // what was read of it may not fit together.
                if (!workingCopy.readsFromFile() || workingCopy.fileUnchanged())
                    throw;
                again = true;
            }
        });
        if (!again)
            return;
    }
}

void rewriteStoreKeepingBackup(WorkingList &workingCopy, const QString &fileName,
    const std::function<void(const WorkingList &)> &check,
    const std::function<void(int fd, const WorkingList &, const OpenedFile &source)> &write)
{
    // The backup and the writer take the old bytes from the working copy, so
    // it holds them.
    lockedRewrite(workingCopy, fileName, false, [&](const TargetFolder &target, const OpenedFile &source) {
        check(workingCopy);
        PendingBackup backup(target, fileName, workingCopy.fileBytes());
        replaceFile(
            target.folder(), target.name(), fileName, [&](int fd) { write(fd, workingCopy, source); },
            [&backup] { backup.prepare(); });
        backup.commit();
    });
}

} // namespace store
