#include "WorkingList.h"

#include "Error.h"
#include "FolderLock.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store {

namespace {

// Closes a file descriptor when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Reads the whole file into `buffer`, which keeps its capacity from earlier
// loads. Returns the number of bytes read, or -1 on a read error.
qint64 readWhole(int fd, qint64 expected, qint64 capacity, QByteArray &buffer)
{
    qint64 size = 0;
    qint64 room = std::max<qint64>(expected + 1, 4096);
    buffer.resize(room);
    for (;;) {
        if (size == room) {
            if (room > capacity)
                throw Error::textExceedsCapacity();
            room = std::min(room * 2, capacity + 1);
            buffer.resize(room);
        }
        const ssize_t got = ::read(fd, buffer.data() + size, size_t(std::min<qint64>(room - size, qint64(1) << 30)));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        size += got;
    }
    if (size > capacity)
        throw Error::textExceedsCapacity();
    return size;
}

// Makes a finished rename durable: the folder's entry is on disk too.
void syncFolderOf(const QString &fileName)
{
    const QString folder = QFileInfo(fileName).absolutePath();
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

WorkingList::WorkingList(OutOfRange policy, qint64 capacity)
    : m_policy(policy)
    , m_capacity(capacity)
{
}

void WorkingList::LoadFromFile(const QString &name)
{
    const Descriptor fd(::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode))
        throw Error::cannotOpenFile(name);
    if (S_ISREG(info.st_mode) && info.st_size > m_capacity)
        throw Error::textExceedsCapacity();

    // From here the old lines are gone: the buffer is read in place so that a
    // load never needs the store twice in memory.
    m_lines.clear();
    m_added.clear();
    ++m_revision;
    qint64 size = -1;
    try {
        size = readWhole(fd.get(), S_ISREG(info.st_mode) ? info.st_size : 0, m_capacity, m_bytes);
    } catch (...) {
        m_bytes.clear();
        throw;
    }
    if (size < 0) {
        m_bytes.clear();
        throw Error::cannotOpenFile(name);
    }
    splitLoaded(size);
}

void WorkingList::splitLoaded(qint64 size)
{
    const char *data = m_bytes.constData();
    const char *const end = data + size;
    const char *start = data;
    const char *nextCr = static_cast<const char *>(std::memchr(start, '\r', size_t(end - start)));
    const char *nextLf = static_cast<const char *>(std::memchr(start, '\n', size_t(end - start)));
    while (start < end) {
        if (nextCr && nextCr < start)
            nextCr = static_cast<const char *>(std::memchr(start, '\r', size_t(end - start)));
        if (nextLf && nextLf < start)
            nextLf = static_cast<const char *>(std::memchr(start, '\n', size_t(end - start)));
        const char *stop = !nextCr ? nextLf : !nextLf ? nextCr : std::min(nextCr, nextLf);
        if (!stop) {
            m_lines.push_back({start - data, end - start});
            break;
        }
        m_lines.push_back({start - data, stop - start});
        start = stop + ((*stop == '\r' && stop + 1 < end && stop[1] == '\n') ? 2 : 1);
    }
}

QByteArray WorkingList::Get(qsizetype i) const
{
    if (i < 0 || i >= Count()) {
        if (m_policy == OutOfRange::Fails)
            throw Error::listIndexOutOfBounds(i);
        return QByteArray();
    }
    const QByteArrayView whole = line(i);
    return whole.first(std::min(whole.size(), GetLimit)).toByteArray();
}

void WorkingList::Add(QByteArrayView text)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool atEnd = i == text.size();
        if (!atEnd && text[i] != '\r' && text[i] != '\n')
            continue;
        const qint64 begin = m_added.size();
        m_added.append(text.sliced(start, i - start));
        m_lines.push_back({-begin - 1, i - start});
        if (!atEnd && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    ++m_revision;
}

void WorkingList::Delete(qsizetype i)
{
    if (i < 0 || i >= Count())
        return;
    m_lines.erase(m_lines.begin() + i);
    ++m_revision;
}

void WorkingList::Clear()
{
    // An emptied list gives its memory back; a store may be gigabytes.
    std::vector<Span>().swap(m_lines);
    m_added = QByteArray();
    m_bytes = QByteArray();
    ++m_revision;
}

void WorkingList::SaveToFile(const QString &name) const
{
    // QSaveFile writes a temporary file beside the target and renames it over
    // the target on commit, following a symbolic link to its target. Every
    // write is checked: a short write must never be committed.
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw Error::cannotCreateFile(name);

    constexpr qsizetype ChunkSize = qsizetype(1) << 20;
    QByteArray chunk;
    chunk.reserve(ChunkSize + 2);
    const auto writeChunk = [&file, &chunk] {
        if (file.write(chunk) != chunk.size()) {
            file.cancelWriting();
            throw Error::streamWrite();
        }
        chunk.resize(0);
    };
    for (qsizetype i = 0; i < Count(); ++i) {
        const QByteArrayView text = line(i);
        if (text.size() >= ChunkSize) {
            writeChunk();
            chunk.append(text);
            writeChunk();
        } else {
            if (chunk.size() + text.size() + 2 > ChunkSize)
                writeChunk();
            chunk.append(text);
        }
        chunk.append("\r\n", 2);
    }
    writeChunk();
    if (!file.flush() || ::fdatasync(file.handle()) != 0) {
        file.cancelWriting();
        throw Error::streamWrite();
    }
    if (!file.commit())
        throw Error::streamWrite();
    syncFolderOf(replacedFile(name));
}

} // namespace store
