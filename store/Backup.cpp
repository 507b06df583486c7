// SPDX-License-Identifier: GPL-3.0-or-later
#include "Backup.h"

#include "Error.h"
#include "StoreFile.h"

#include <QByteArrayList>
#include <QtEndian>

#include <algorithm>
#include <cstring>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store {

namespace {

// Records of the first kind hashed with FNV-1a; they read as no record (the
// backup is then checked as a store before a step back).
constexpr char RecordHeading[] = "zelmoraa backup record 2";

constexpr quint64 Prime1 = 0x9E3779B185EBCA87ULL;
constexpr quint64 Prime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr quint64 Prime3 = 0x165667B19E3779F9ULL;
constexpr quint64 Prime4 = 0x85EBCA77C2B2AE63ULL;
constexpr quint64 Prime5 = 0x27D4EB2F165667C5ULL;

// The count must lie between 1 and 63, as a shift by 64 is undefined; the callers pass constants
// from 1 to 31.
quint64 rotl(quint64 x, int r)
{
    return (x << r) | (x >> (64 - r));
}

// The bytes are copied out because p may stand at any address, and read as little-endian so that
// the hash is the same on every machine.
quint64 read64(const unsigned char *p)
{
    quint64 v;
    std::memcpy(&v, p, sizeof v);
    return qFromLittleEndian(v);
}

quint32 read32(const unsigned char *p)
{
    quint32 v;
    std::memcpy(&v, p, sizeof v);
    return qFromLittleEndian(v);
}

quint64 stripeRound(quint64 lane, quint64 input)
{
    return rotl(lane + input * Prime2, 31) * Prime1;
}

quint64 mergeRound(quint64 hash, quint64 lane)
{
    return (hash ^ stripeRound(0, lane)) * Prime1 + Prime4;
}

QByteArray stateLine(const char *what, const FileState &state)
{
    return QByteArray(what) + ' ' + QByteArray::number(state.size) + ' ' + QByteArray::number(state.modifiedNs) + ' '
        + QByteArray::number(state.hash, 16) + '\n';
}

// Reads back what stateLine wrote: "store 120 5000 ff" gives size 120, time 5000 and hash 255. A
// second space between two parts makes an empty fifth one, so the line is refused. A negative size
// is refused too, which includes the -1 of a FileState nobody filled in.
std::optional<FileState> parseState(const QByteArray &line, const char *what)
{
    const QByteArrayList parts = line.split(' ');
    if (parts.size() != 4 || parts[0] != what)
        return std::nullopt;
    bool sizeOk = false;
    bool timeOk = false;
    bool hashOk = false;
    const FileState state { parts[1].toLongLong(&sizeOk), parts[2].toLongLong(&timeOk),
        parts[3].toULongLong(&hashOk, 16) };
    if (!sizeOk || !timeOk || !hashOk || state.size < 0)
        return std::nullopt;
    return state;
}

} // namespace

// The sums wrap modulo 2^64. m_pending is left unset, since only its first m_pendingSize bytes are
// ever read.
ContentHash::ContentHash()
    : m_lanes { Prime1 + Prime2, Prime2, 0, quint64(0) - Prime1 }
{
}

// Only whole stripes of 32 bytes reach the lanes; the rest waits in m_pending. Given 40 bytes and
// then 30, the first call runs one stripe and keeps 8 bytes; the second takes 24 to fill that
// stripe, runs it and keeps 6.
void ContentHash::add(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const unsigned char *const end = p + bytes.size();
    m_total += quint64(bytes.size());
    // Bytes left by the last call come first in the stream, so their stripe must be run before any
    // taken straight from the input.
    if (m_pendingSize > 0) {
        const qsizetype taken = std::min<qsizetype>(Stripe - m_pendingSize, end - p);
        std::memcpy(m_pending + m_pendingSize, p, size_t(taken));
        m_pendingSize += taken;
        p += taken;
        if (m_pendingSize < Stripe)
            return;
        for (int lane = 0; lane < 4; ++lane)
            m_lanes[lane] = stripeRound(m_lanes[lane], read64(m_pending + 8 * lane));
        m_pendingSize = 0;
    }
    // Each lane's chain of multiplications runs beside the other three.
    quint64 a = m_lanes[0], b = m_lanes[1], c = m_lanes[2], d = m_lanes[3];
    for (; end - p >= Stripe; p += Stripe) {
        a = stripeRound(a, read64(p));
        b = stripeRound(b, read64(p + 8));
        c = stripeRound(c, read64(p + 16));
        d = stripeRound(d, read64(p + 24));
    }
    m_lanes[0] = a, m_lanes[1] = b, m_lanes[2] = c, m_lanes[3] = d;
    // Fewer than 32 bytes are left here and nothing is pending any more, so they fit from the
    // start of the buffer.
    std::memcpy(m_pending, p, size_t(end - p));
    m_pendingSize = end - p;
}

// Works on copies and leaves the lanes alone, so more bytes may be added after it.
quint64 ContentHash::value() const
{
    quint64 hash = Prime5;
    // Below 32 bytes no stripe has run and the lanes hold only their starting values, so they are
    // left out. The total decides this, as m_pendingSize is 0 after exactly 32 bytes too.
    if (m_total >= quint64(Stripe)) {
        hash = rotl(m_lanes[0], 1) + rotl(m_lanes[1], 7) + rotl(m_lanes[2], 12) + rotl(m_lanes[3], 18);
        for (const quint64 lane : m_lanes)
            hash = mergeRound(hash, lane);
    }
    hash += m_total;
    const unsigned char *p = m_pending;
    const unsigned char *const end = m_pending + m_pendingSize;
    // The tail goes in by eights, then at most one four, then single bytes: 15 bytes make one step
    // of 8, one of 4 and three of 1.
    for (; end - p >= 8; p += 8)
        hash = rotl(hash ^ stripeRound(0, read64(p)), 27) * Prime1 + Prime4;
    if (end - p >= 4) {
        hash = rotl(hash ^ (quint64(read32(p)) * Prime1), 23) * Prime2 + Prime3;
        p += 4;
    }
    for (; p < end; ++p)
        hash = rotl(hash ^ (*p * Prime5), 11) * Prime1;
    hash ^= hash >> 33;
    hash *= Prime2;
    hash ^= hash >> 29;
    hash *= Prime3;
    hash ^= hash >> 32;
    return hash;
}

quint64 contentHash(QByteArrayView bytes)
{
    ContentHash hash;
    hash.add(bytes);
    return hash.value();
}

// The size is the one in `info`, not the length of `bytes`. A time of 2 s and 5 ns becomes
// 2000000005.
FileState fileState(const struct stat &info, QByteArrayView bytes)
{
    return { qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
        contentHash(bytes) };
}

FileState fileState(int fd, const QString &shownName)
{
    struct stat info { };
    if (::fstat(fd, &info) != 0) {
        // errno is copied first, because making the error may change it.
        const int error = errno;
        throw Error::cannotOpenFile(shownName).because(error);
    }
    // Only the time is kept from this; the size is counted from the bytes actually read, so that
    // size and hash speak of the same content even if the file's length changes meanwhile.
    FileState state = fileState(info, {});
    state.size = 0;
    ContentHash hash;
    const bool read = readPieces(fd, [&](QByteArrayView piece) {
        hash.add(piece);
        state.size += piece.size();
        return true;
    });
    state.hash = hash.value();
    if (!read) {
        const int error = errno;
        throw Error::cannotOpenFile(shownName).because(error);
    }
    return state;
}

QByteArray backupRecordName(const QByteArray &name)
{
    return backupName(name) + ".info";
}

QByteArray BackupRecord::text() const
{
    return QByteArray(RecordHeading) + '\n' + stateLine("store", store) + stateLine("backup", backup)
        + (undo ? "undo 1\n" : "undo 0\n");
}

std::optional<BackupRecord> BackupRecord::parse(QByteArrayView text)
{
    const QByteArrayList lines = text.toByteArray().split('\n');
    // Four lines, each ended by a newline, split into five parts with the last one empty. A record
    // that lost even its final newline, or gained a line, is therefore refused.
    if (lines.size() != 5 || lines[0] != RecordHeading || !lines[4].isEmpty()
        || (lines[3] != "undo 0" && lines[3] != "undo 1"))
        return std::nullopt;
    const std::optional<FileState> store = parseState(lines[1], "store");
    const std::optional<FileState> backup = parseState(lines[2], "backup");
    if (!store || !backup)
        return std::nullopt;
    return BackupRecord { *store, *backup, lines[3] == "undo 1" };
}

std::optional<BackupRecord> readBackupRecord(int folder, const QByteArray &name)
{
    // O_NOFOLLOW refuses a symbolic link in the record's place, and O_NONBLOCK keeps the open from
    // waiting on a pipe, which the check for a regular file then turns away.
    const Descriptor fd(
        ::openat(folder, backupRecordName(name).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat info { };
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > 4096)
        return std::nullopt;
    // One byte more than the file's size is asked for: if 121 bytes come from a file of 120, it
    // has grown since fstat and is not used.
    QByteArray text(qsizetype(info.st_size) + 1, Qt::Uninitialized);
    const ssize_t got = ::pread(fd.get(), text.data(), size_t(text.size()), 0);
    if (got < 0 || got > info.st_size)
        return std::nullopt;
    text.resize(got);
    return BackupRecord::parse(text);
}

} // namespace store
