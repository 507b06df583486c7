// SPDX-License-Identifier: GPL-3.0-or-later
#include "Backup.h"

#include "Error.h"
#include "StoreFile.h"

#include <QByteArrayList>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store {

namespace {

constexpr char RecordHeading[] = "zelmoraa backup record 1";

QByteArray stateLine(const char *what, const FileState &state)
{
    return QByteArray(what) + ' ' + QByteArray::number(state.size) + ' ' + QByteArray::number(state.modifiedNs) + ' '
        + QByteArray::number(state.hash, 16) + '\n';
}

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

quint64 fnv1a(QByteArrayView bytes, quint64 hash)
{
    for (const char c : bytes) {
        hash ^= uchar(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

FileState fileState(const struct stat &info, QByteArrayView bytes)
{
    return { qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec, fnv1a(bytes) };
}

FileState fileState(int fd, const QString &shownName)
{
    struct stat info { };
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        throw Error::cannotOpenFile(shownName).because(error);
    }
    FileState state = fileState(info, {});
    state.size = 0;
    const bool read = readPieces(fd, [&state](QByteArrayView piece) {
        state.hash = fnv1a(piece, state.hash);
        state.size += piece.size();
        return true;
    });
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
    const Descriptor fd(
        ::openat(folder, backupRecordName(name).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat info { };
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > 4096)
        return std::nullopt;
    QByteArray text(qsizetype(info.st_size) + 1, Qt::Uninitialized);
    const ssize_t got = ::pread(fd.get(), text.data(), size_t(text.size()), 0);
    if (got < 0 || got > info.st_size)
        return std::nullopt;
    text.resize(got);
    return BackupRecord::parse(text);
}

} // namespace store
