// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreFile.h"

#include "StoreFileNames.h"

#include "Backup.h"
#include "Error.h"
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
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace store {

using namespace detail;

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

// The new file of a save until it replaces the old one, open for reading too
// (its state is taken from its bytes): unnamed (O_TMPFILE)
// where the file system allows, so that a save cut short leaves nothing,
// otherwise under a temporary name that is removed again on failure.
class NewFile {
public:
    NewFile(int folder, const QByteArray &name, const QString &shownName)
        : m_folder(folder)
    {
        m_fd = Descriptor(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
        if (m_fd.get() >= 0)
            return;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            const int error = errno;
            throw Error::cannotCreateFile(shownName).because(error);
        }
        for (int attempt = 0; attempt < 100 && m_fd.get() < 0; ++attempt) {
            m_name = temporaryName(name);
            m_fd = Descriptor(::openat(folder, m_name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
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
    timespec clock {};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    file.openedNs = qint64(clock.tv_sec) * 1'000'000'000 + clock.tv_nsec;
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

bool readPieces(int fd, const std::function<bool(QByteArrayView)> &piece)
{
    QByteArray buffer(qsizetype(1) << 20, Qt::Uninitialized);
    for (qint64 at = 0;;) {
        const ssize_t got = ::pread(fd, buffer.data(), size_t(buffer.size()), off_t(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0 || !piece(QByteArrayView(buffer.constData(), got)))
            return true;
        at += got;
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
    struct stat old { };
    const bool exists = checkReplaceable(folder, name, shownName, old);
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

namespace detail {

// A name beside `name` that no file has yet, and that marks the file as a
// write operation's own: a dot, the name, ".~" and six letters or digits
// (".vit1.~x3Ab9Q").
QByteArray temporaryName(const QByteArray &name)
{
    static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray result = '.' + name + ".~";
    for (int i = 0; i < 6; ++i)
        result += Letters[QRandomGenerator::global()->bounded(int(sizeof Letters) - 1)];
    return result;
}

// Whether `candidate` is a name temporaryName(name) gives.
bool isTemporaryNameOf(QByteArrayView candidate, const QByteArray &name)
{
    const QByteArray prefix = '.' + name + ".~";
    if (candidate.size() != prefix.size() + 6 || !candidate.startsWith(prefix))
        return false;
    return std::all_of(candidate.end() - 6, candidate.end(),
        [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// A file that is there must be a regular file the process may write to, as
// when it is opened for writing; fails with "Cannot create file <shownName>"
// when it is not. Whether it is there, and what fstatat told of it in `old`.
bool checkReplaceable(int folder, const QByteArray &name, const QString &shownName, struct stat &old)
{
    const bool exists = ::fstatat(folder, name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && !S_ISREG(old.st_mode))
        throw Error::cannotCreateFile(shownName);
    if (exists && ::faccessat(folder, name.constData(), W_OK, AT_EACCESS) != 0) {
        const int error = errno;
        throw Error::cannotCreateFile(shownName).because(error);
    }
    return exists;
}

} // namespace detail

} // namespace store
