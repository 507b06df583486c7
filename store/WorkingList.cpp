#include "WorkingList.h"

#include "Error.h"
#include "Records.h"
#include "StoreFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <ctime>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store {

// Cuts a growing buffer into lines: each call takes the lines that end
// before `size`, the last call (atEnd) the rest. A CR as the last byte read
// so far waits for the next call, which tells whether an LF follows it.
class WorkingList::LineCutter {
public:
    void cut(const char *data, qint64 size, bool atEnd, WorkingList &list)
    {
        qint64 from = m_scanned;
        while (from < size) {
            const qint64 stop = nextBreak(data, from, size);
            if (stop < 0) {
                from = size;
                break;
            }
            if (data[stop] == '\r' && stop + 1 == size && !atEnd) {
                from = stop;
                break;
            }
            list.appendLine(false, m_lineStart, data + m_lineStart, stop - m_lineStart);
            from = stop + ((data[stop] == '\r' && stop + 1 < size && data[stop + 1] == '\n') ? 2 : 1);
            m_lineStart = from;
        }
        m_scanned = from;
        if (atEnd && m_lineStart < size)
            list.appendLine(false, m_lineStart, data + m_lineStart, size - m_lineStart);
    }

private:
    // The first CR or LF from `from` on, or -1: one pass that looks for both,
    // sixteen bytes at a time where the processor allows.
    static qint64 nextBreak(const char *data, qint64 from, qint64 size)
    {
        const char *p = data + from;
        const char *const end = data + size;
#ifdef __SSE2__
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i lf = _mm_set1_epi8('\n');
        for (; end - p >= 16; p += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const int found = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
            if (found != 0)
                return p - data + __builtin_ctz(unsigned(found));
        }
#endif
        for (; p < end; ++p) {
            if (*p == '\r' || *p == '\n')
                return p - data;
        }
        return -1;
    }

    qint64 m_lineStart = 0;
    qint64 m_scanned = 0;
};

void WorkingList::appendLine(bool added, qint64 offset, const char *bytes, qint64 length)
{
    if (quint64(offset) > OffsetMask)
        throw Error::textExceedsCapacity();
    const quint64 place = (added ? AddedBit : 0) | (quint64(offset) << OffsetShift);
    // A tag line kept as one is a letter and at most seven digits.
    if (length >= 2 && length <= 8 && bytes[0] >= 'a' && bytes[0] <= 'z') {
        const qint32 number = recordNumberValue(QByteArrayView(bytes + 1, length - 1));
        if (number > 0 && quint64(number) <= NumberMask) {
            m_lines.push_back(place | TagBit | (quint64(bytes[0] - 'a') << LetterShift) | quint64(number));
            return;
        }
    }
    const quint64 first = quint64(length > 0 ? uchar(bytes[0]) : 0) << FirstShift;
    if (length < qint64(LengthMask)) {
        m_lines.push_back(place | first | quint64(length));
        return;
    }
    m_lines.push_back((added ? AddedBit : 0) | (quint64(m_long.size()) << OffsetShift) | first | LengthMask);
    m_long.push_back({ offset, length });
}

WorkingList::WorkingList(OutOfRange policy, qint64 capacity)
    : m_policy(policy)
    , m_capacity(std::min(capacity, qint64(OffsetMask) - 1))
{
}

void WorkingList::LoadFromFile(const QString &name)
{
    loadOpened(openForReading(AT_FDCWD, QFile::encodeName(name), name), name);
}

WorkingList::FileIdentity WorkingList::identityOf(const struct stat &info)
{
    return { quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
        qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
        qint64(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec };
}

bool WorkingList::holdsFile(const QString &name) const
{
    if (!m_loaded || m_loadedRevision != m_revision)
        return false;
    try {
        return identityOf(openForReading(AT_FDCWD, QFile::encodeName(name), name).info) == *m_loaded;
    } catch (const Error &) {
        return false;
    }
}

void WorkingList::checkLoadable(const QString &name) const
{
    if (openForReading(AT_FDCWD, QFile::encodeName(name), name).info.st_size > m_capacity)
        throw Error::textExceedsCapacity();
}

void WorkingList::loadOpened(const OpenedFile &file, const QString &name)
{
    if (file.info.st_size > m_capacity)
        throw Error::textExceedsCapacity();
    const FileIdentity identity = identityOf(file.info);
    if (m_loaded && *m_loaded == identity && m_loadedRevision == m_revision)
        return;
    m_loaded.reset();
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const bool settled = identity.changed + SettleTimeNs < qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    // The file is read into a list of its own, which replaces this one only
    // once the whole file is read: a read error part-way through must never
    // leave part of a store to be saved.
    WorkingList loaded(m_policy, m_capacity);
    if (!loaded.readAndSplit(file.fd.get(), file.info.st_size)) {
        const int error = errno;
        throw Error::cannotOpenFile(name).because(error);
    }
    m_bytes = std::move(loaded.m_bytes);
    m_lines = std::move(loaded.m_lines);
    m_long = std::move(loaded.m_long);
    std::vector<char>().swap(m_added);
    ++m_revision;
    if (settled) {
        m_loaded = identity;
        m_loadedRevision = m_revision;
    }
}

bool WorkingList::readAndSplit(int fd, qint64 expected)
{
    // Each chunk is cut into lines right after it is read, while it is still
    // in the processor's cache.
    constexpr qint64 ChunkSize = qint64(256) << 10;
    qint64 room = std::max<qint64>(expected + 1, 4096);
    m_bytes.resize(room);
    LineCutter cutter;
    qint64 size = 0;
    for (;;) {
        if (size == room) {
            if (room > m_capacity)
                throw Error::textExceedsCapacity();
            room = std::min(room * 2, m_capacity + 1);
            m_bytes.resize(room);
        }
        const ssize_t got = ::read(fd, m_bytes.data() + size, size_t(std::min(room - size, ChunkSize)));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            break;
        size += got;
        if (size > m_capacity)
            throw Error::textExceedsCapacity();
        cutter.cut(m_bytes.constData(), size, false, *this);
    }
    cutter.cut(m_bytes.constData(), size, true, *this);
    m_bytes.resize(size);
    return true;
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
    const char *const begin = text.data();
    const char *const end = begin + text.size();
    const char *start = begin;
    for (const char *p = begin;; ++p) {
        while (p < end && *p != '\r' && *p != '\n')
            ++p;
        const qint64 offset = qint64(m_added.size());
        m_added.insert(m_added.end(), start, p);
        appendLine(true, offset, start, p - start);
        if (p == end)
            break;
        if (*p == '\r' && p + 1 < end && p[1] == '\n')
            ++p;
        start = p + 1;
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
    std::vector<LongLine>().swap(m_long);
    std::vector<char>().swap(m_added);
    m_bytes = QByteArray();
    ++m_revision;
}

void WorkingList::SaveToFile(const QString &name) const
{
    const TargetFolder target(name, TargetFolder::Use::Save);
    replaceFile(target.folder(), target.name(), name, [this](int fd) { writeLines(fd, nullptr); });
}

qint64 WorkingList::unchangedBytes(qsizetype &lines) const
{
    qint64 at = 0;
    lines = 0;
    for (; lines < Count(); ++lines) {
        const Span s = m_lines[size_t(lines)];
        qint64 offset = 0;
        const qint64 length = s & AddedBit ? -1 : placeOf(s, offset);
        const qint64 end = offset + length;
        if (length < 0 || offset != at || end + 2 > m_bytes.size() || m_bytes[end] != '\r' || m_bytes[end + 1] != '\n')
            break;
        at = end + 2;
    }
    return at;
}

void WorkingList::writeLines(int fd, const OpenedFile *source) const
{
    qsizetype first = 0;
    if (source) {
        const qint64 unchanged = unchangedBytes(first);
        if (unchanged == 0 || !copyUnchanged(*source, unchanged, fd))
            first = 0;
    }

    // Lines are gathered into chunks of up to a megabyte; a chunk takes no
    // more memory than the lines to write need.
    constexpr qsizetype ChunkSize = qsizetype(1) << 20;
    qint64 toWrite = 0;
    for (qsizetype i = first; i < Count() && toWrite < ChunkSize; ++i)
        toWrite += lineLength(i) + 2;
    QByteArray chunk;
    chunk.reserve(qsizetype(std::min<qint64>(toWrite, ChunkSize + 2)));
    const auto writeChunk = [fd, &chunk] {
        writeAll(fd, chunk.constData(), chunk.size());
        chunk.resize(0);
    };
    for (qsizetype i = first; i < Count(); ++i) {
        const QByteArrayView text = line(i);
        if (text.size() >= ChunkSize) {
            writeChunk();
            writeAll(fd, text.data(), text.size());
        } else {
            if (chunk.size() + text.size() + 2 > ChunkSize)
                writeChunk();
            chunk.append(text);
        }
        chunk.append("\r\n", 2);
    }
    writeChunk();
}

} // namespace store
