// SPDX-License-Identifier: GPL-3.0-or-later
#include "WorkingList.h"

#include "Error.h"
#include "Records.h"
#include "StoreFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <unordered_map>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store {

// Cuts a growing buffer into lines: each call takes the lines that end
// before `size`, the last call (atEnd) the rest. A CR as the last byte read
// so far waits for the next call, which tells whether an LF follows it. The
// buffer holds the file from the offset `base()` on; release() lets the
// bytes before the line not yet ended go.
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
            const bool crLf = data[stop] == '\r' && stop + 1 < size && data[stop + 1] == '\n';
            list.appendLine(false, m_base + m_lineStart, data + m_lineStart, stop - m_lineStart, crLf);
            from = stop + (crLf ? 2 : 1);
            m_lineStart = from;
        }
        m_scanned = from;
        if (atEnd && m_lineStart < size)
            list.appendLine(false, m_base + m_lineStart, data + m_lineStart, size - m_lineStart);
    }

    // How many bytes at the front of the buffer are no longer needed; the
    // caller removes them before the next call.
    qint64 release()
    {
        const qint64 done = m_lineStart;
        m_base += done;
        m_scanned -= done;
        m_lineStart = 0;
        return done;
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

    qint64 m_base = 0;
    qint64 m_lineStart = 0;
    qint64 m_scanned = 0;
};

struct WorkingList::Source {
    Descriptor fd;
    QString name;
    struct stat info { };
    // The lines read so far, by offset, so that each view lasts.
    mutable std::unordered_map<qint64, QByteArray> lines;
};

namespace {

// Whether the file's change time lies in an earlier tick of the clock the
// file system takes its times from than `now`: a later change then gets
// another change time.
bool changedBefore(const struct stat &info, const timespec &now)
{
    return info.st_ctim.tv_sec < now.tv_sec
        || (info.st_ctim.tv_sec == now.tv_sec && info.st_ctim.tv_nsec < now.tv_nsec);
}

// Reads `size` bytes at `offset` of `fd` into `into`; fails with "Cannot
// open file <name>" on a read error or when the file ends before them.
void readExactly(int fd, qint64 offset, char *into, qint64 size, const QString &name)
{
    while (size > 0) {
        const ssize_t got = ::pread(fd, into, size_t(size), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            const int error = got < 0 ? errno : 0;
            throw Error::cannotOpenFile(name).because(error);
        }
        into += got;
        offset += got;
        size -= got;
    }
}

} // namespace

void WorkingList::appendLine(bool added, qint64 offset, const char *bytes, qint64 length, bool crLf)
{
    if (quint64(offset) > OffsetMask)
        throw Error::textExceedsCapacity();
    const quint64 where = (added ? AddedBit : 0) | (crLf ? CrLfBit : 0);
    const quint64 place = where | (quint64(offset) << OffsetShift);
    // A tag line kept as one is a letter and at most seven digits.
    if (length >= 2 && length <= 8 && bytes[0] >= 'a' && bytes[0] <= 'z') {
        const qint32 number = recordNumberValue(QByteArrayView(bytes + 1, length - 1));
        if (number > 0 && quint64(number) <= NumberMask) {
            m_lines.push_back(place | TagBit | (quint64(bytes[0] - 'a') << LetterShift) | quint64(number));
            return;
        }
    }
    const quint64 first = quint64(length > 0 ? uchar(bytes[0]) : 0) << FirstShift;
    const quint64 shape = isAnyTagLine(QByteArrayView(bytes, length)) ? ShapeBit : 0;
    if (length < qint64(LengthMask)) {
        m_lines.push_back(place | first | shape | quint64(length));
        return;
    }
    m_lines.push_back(where | (quint64(m_long.size()) << OffsetShift) | first | shape | LengthMask);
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
    return heldFile() && stateOf(name) == m_loaded;
}

std::optional<WorkingList::FileIdentity> WorkingList::heldFile() const
{
    if (!m_loaded || m_loadedRevision != m_revision)
        return std::nullopt;
    return m_loaded;
}

std::optional<WorkingList::FileIdentity> WorkingList::stateOf(const QString &name)
{
    try {
        return identityOf(openForReading(AT_FDCWD, QFile::encodeName(name), name).info);
    } catch (const Error &) {
        return std::nullopt;
    }
}

void WorkingList::waitUntilSettled(const QString &name)
{
    const std::optional<FileIdentity> state = stateOf(name);
    if (!state)
        return;
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const qint64 left = state->changed + SettleTimeNs - (qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec);
    if (left <= 0)
        return;
    const timespec wait { time_t(std::min(left, SettleTimeNs) / 1'000'000'000),
        long(std::min(left, SettleTimeNs) % 1'000'000'000) };
    ::nanosleep(&wait, nullptr);
}

void WorkingList::holdFile(const FileIdentity &state)
{
    m_loaded = state;
    m_lastLoad = state;
    m_loadedRevision = m_revision;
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
    if (!loaded.readAndSplit(file.fd.get(), file.info.st_size, true)) {
        const int error = errno;
        throw Error::cannotOpenFile(name).because(error);
    }
    m_loadedSize = loaded.m_loadedSize;
    m_bytes = std::move(loaded.m_bytes);
    m_lines = std::move(loaded.m_lines);
    m_long = std::move(loaded.m_long);
    std::vector<char>().swap(m_added);
    m_source.reset();
    ++m_revision;
    m_lastLoad.reset();
    if (settled) {
        m_loaded = identity;
        m_loadedRevision = m_revision;
        m_lastLoad = identity;
    }
}

void WorkingList::loadForRewrite(const OpenedFile &file, const QString &name, quint64 *hash)
{
    auto source = std::make_shared<Source>();
    source->fd = Descriptor(::fcntl(file.fd.get(), F_DUPFD_CLOEXEC, 0));
    source->name = name;
    if (source->fd.get() < 0) {
        const int error = errno;
        throw Error::cannotOpenFile(name).because(error);
    }
    // The file's state is taken before anything is read, and only once a
    // change to it would show in its change time: a change within the same
    // tick as the one before could leave its times as they were. A file
    // whose change time stays ahead of the clock (another machine's, on a
    // network file system) is read whole instead.
    timespec tick {};
    ::clock_getres(CLOCK_REALTIME_COARSE, &tick);
    for (qint64 waited = 0;; waited += qint64(tick.tv_sec) * 1'000'000'000 + tick.tv_nsec) {
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (::fstat(source->fd.get(), &source->info) != 0) {
            const int error = errno;
            throw Error::cannotOpenFile(name).because(error);
        }
        if (changedBefore(source->info, now))
            break;
        if (waited > SettleTimeNs) {
            loadOpened(file, name);
            if (hash)
                *hash = contentHash(m_bytes);
            return;
        }
        ::nanosleep(&tick, nullptr);
    }
    if (source->info.st_size > m_capacity)
        throw Error::textExceedsCapacity();
    WorkingList loaded(m_policy, m_capacity);
    ContentHash read;
    if (!loaded.readAndSplit(file.fd.get(), source->info.st_size, false, hash ? &read : nullptr)) {
        const int error = errno;
        throw Error::cannotOpenFile(name).because(error);
    }
    if (hash)
        *hash = read.value();
    m_loadedSize = loaded.m_loadedSize;
    m_bytes = QByteArray();
    m_lines = std::move(loaded.m_lines);
    m_long = std::move(loaded.m_long);
    std::vector<char>().swap(m_added);
    m_lastLoad = identityOf(source->info);
    m_source = std::move(source);
    m_loaded.reset();
    ++m_revision;
}

QByteArrayView WorkingList::readLine(qint64 offset, qint64 length) const
{
    auto [at, added] = m_source->lines.try_emplace(offset);
    if (added) {
        try {
            at->second.resize(qsizetype(length));
            readExactly(m_source->fd.get(), offset, at->second.data(), length, m_source->name);
        } catch (...) {
            m_source->lines.erase(at);
            throw;
        }
    }
    return at->second;
}

bool WorkingList::fileUnchanged() const
{
    return !m_source || sameFileState(m_source->fd.get(), m_source->info);
}

namespace {

// Fresh memory costs the load most of its time at gigabytes: a page fault and
// the zeroing of every 4 KiB page. The kernel is asked to back the buffer
// with 2 MiB pages where it can, which takes one fault per 512 pages; where
// it cannot (or will not), nothing changes.
void preferHugePages(char *bytes, qint64 size)
{
    constexpr quintptr HugePage = quintptr(2) << 20;
    if (size < qint64(8 * HugePage))
        return;
    const quintptr begin = (quintptr(bytes) + HugePage - 1) & ~(HugePage - 1);
    const quintptr end = (quintptr(bytes) + quintptr(size)) & ~(HugePage - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), size_t(end - begin), MADV_HUGEPAGE);
}

} // namespace

bool WorkingList::readAndSplit(int fd, qint64 expected, bool keepBytes, ContentHash *hash)
{
    // Each chunk is cut into lines right after it is read, while it is still
    // in the processor's cache. Without keepBytes the buffer keeps only the
    // line not yet ended, and grows only for a line longer than itself.
    constexpr qint64 ChunkSize = qint64(256) << 10;
    qint64 room = keepBytes ? std::max<qint64>(expected + 1, 4096) : ChunkSize;
    m_bytes.resize(room);
    preferHugePages(m_bytes.data(), room);
    LineCutter cutter;
    qint64 size = 0;
    qint64 total = 0;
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
        if (hash)
            hash->add(QByteArrayView(m_bytes.constData() + size, got));
        size += got;
        total += got;
        if (total > m_capacity)
            throw Error::textExceedsCapacity();
        cutter.cut(m_bytes.constData(), size, false, *this);
        if (!keepBytes) {
            // The lines are most of what such a list holds: their room is
            // reserved once, from the first chunk's line length and the
            // file's size, so that no growing of it ever holds them twice.
            if (total == size && !m_lines.empty() && expected > total)
                m_lines.reserve(size_t(qint64(m_lines.size()) * expected / total + qint64(m_lines.size()) / 4 + 16));
            const qint64 done = cutter.release();
            std::memmove(m_bytes.data(), m_bytes.constData() + done, size_t(size - done));
            size -= done;
        }
    }
    cutter.cut(m_bytes.constData(), size, true, *this);
    m_loadedSize = total;
    if (keepBytes)
        m_bytes.resize(size);
    else
        m_bytes = QByteArray();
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

void WorkingList::retainMarkedLines(std::vector<bool> kept, std::vector<bool> after)
{
    const size_t count = m_lines.size();
    size_t out = 0;
    size_t inserted = 0;
    for (size_t in = 0; in < count; ++in) {
        if (!kept[in])
            continue;
        inserted += after[in];
        after[out] = after[in];
        m_lines[out++] = m_lines[in];
    }
    m_lines.resize(out + inserted);
    for (size_t from = out, to = out + inserted; from > 0;) {
        --from;
        if (after[from])
            m_lines[--to] = EmptyLine;
        m_lines[--to] = m_lines[from];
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
    m_loadedSize = 0;
    m_source.reset();
    ++m_revision;
}

void WorkingList::SaveToFile(const QString &name) const
{
    const TargetFolder target(name, TargetFolder::Use::Save);
    replaceFile(target.folder(), target.name(), name, [this](int fd) { writeLines(fd); });
}

void WorkingList::writeLines(int fd) const
{
    if (m_source) {
        writeFromFile(fd);
        return;
    }
    ChunkedWriter out(fd);
    for (qsizetype i = 0; i < Count(); ++i) {
        out.write(line(i));
        out.write("\r\n");
    }
    out.flush();
}

void WorkingList::writeFromFile(int fd) const
{
    // Runs of loaded lines that follow one another in the file, each with
    // CR LF after it, are copied as they stand; every other line goes
    // through the writer's chunks, a loaded one read from the file.
    const int file = m_source->fd.get();
    FileCopier copier(file, fd);
    ChunkedWriter out(fd);
    qint64 runStart = 0;
    qint64 runEnd = 0;
    const auto copyRun = [&] {
        if (runEnd == runStart)
            return;
        out.flush();
        copier.copy(runStart, runEnd - runStart, m_source->name);
        runStart = runEnd = 0;
    };
    for (const Span s : m_lines) {
        qint64 offset = 0;
        const qint64 length = placeOf(s, offset);
        if ((s & (AddedBit | CrLfBit)) == CrLfBit) {
            if (runEnd != offset || runEnd == runStart) {
                copyRun();
                runStart = offset;
            }
            runEnd = offset + length + 2;
            continue;
        }
        copyRun();
        if (s & AddedBit) {
            out.write(QByteArrayView(m_added.data() + offset, length));
        } else if (length >= ChunkedWriter::ChunkSize) {
            out.flush();
            copier.copy(offset, length, m_source->name);
        } else {
            readExactly(file, offset, out.append(qsizetype(length)), length, m_source->name);
        }
        out.write("\r\n");
    }
    copyRun();
    out.flush();
    // Whatever was copied or read came from the file as the load found it
    // only if the file has not changed since.
    if (!fileUnchanged())
        throw Error::cannotOpenFile(m_source->name);
}

} // namespace store
