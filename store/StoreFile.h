// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "Backup.h"

#include <functional>
#include <optional>
#include <utility>

#include <sys/stat.h>

// How the store's file is reached on disk. Every name is used as the bytes it
// is, relative to a folder descriptor, so folders named in any encoding work;
// only regular files are read or replaced.
namespace store {

class WorkingList;

// The store's file, in the current folder.
inline const QString StoreFileName = QStringLiteral("vit1");

// A file descriptor, closed when the object goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor() { reset(); }
    Descriptor(Descriptor &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    int get() const { return m_fd; }
    void reset();

private:
    int m_fd = -1;
};

// A file open for reading, and what fstat told of it when it was opened.
struct OpenedFile {
    Descriptor fd;
    struct stat info { };
    // When it was opened, in nanoseconds of the real-time clock.
    qint64 openedNs = 0;
};

// Opens `name`, relative to the folder descriptor `folder` (AT_FDCWD for the
// current folder), for reading. Only a regular file is taken, after links
// are followed: a FIFO, a socket or a device is refused at once, never waited
// on. With `followLinks` false a link is refused too. Fails with
// "Cannot open file <shownName>".
OpenedFile openForReading(int folder, const QByteArray &name, const QString &shownName, bool followLinks = true);

// The place a save of a file name replaces: the folder of the name's final
// target (symbolic links followed as bytes, never through a rebuilt absolute
// path), held open, and the target's name inside it.
class TargetFolder {
public:
    // What the folder is opened for, which sets the error when it cannot be:
    // a write operation's reload and save ("Cannot open file <fileName>"),
    // or a save alone ("Cannot create file <fileName>").
    enum class Use { Rewrite, Save };
    TargetFolder(const QString &fileName, Use use);

    int folder() const { return m_folder.get(); }
    const QByteArray &name() const { return m_name; }
    // Takes an exclusive lock on the folder that lasts as long as the object,
    // so that two copies of the program never interleave a reload and a save
    // of one store, even when they reach it by different names. Fails with
    // "Cannot open file <fileName>" and says the folder could not be locked.
    void lock() const;

private:
    QString m_fileName;
    Descriptor m_folder;
    QByteArray m_name;
};

// Replaces `name` in `folder` by a new file that `write` fills through the
// descriptor it is given: the new file gets a temporary name beside it,
// reaches the disk (fdatasync), is renamed over `name`, and the folder is
// synced so that the rename lasts too. A file that is there keeps its
// permission bits. Fails with "Cannot create file <shownName>" when the file
// cannot be replaced or the new file cannot be made, "Stream write error"
// when it cannot be written, synced or renamed; the old file then stays as
// it was and nothing is left beside it.
// `beforeReplace`, when given, runs once the new file is on disk, right before
// the rename; when it throws, the old file stays and the new one goes.
void replaceFile(int folder, const QByteArray &name, const QString &shownName, const std::function<void(int fd)> &write,
    const std::function<void()> &beforeReplace = {});

// Reads the open file `fd` from its start to its end through one buffer,
// giving each piece read to `piece`, which returns false to stop early.
// Whether the reads all went through (errno tells why not).
bool readPieces(int fd, const std::function<bool(QByteArrayView)> &piece);

// Writes all of `bytes` to `fd`; fails with "Stream write error".
void writeAll(int fd, const char *bytes, qint64 size);

// Whether the open file `fd` still has the size and the modification and
// change times (to the nanosecond) that `before` tells of: a file written in
// place since changes at least one of them.
bool sameFileState(int fd, const struct stat &before);

// Gathers the pieces of a new file into chunks of up to a megabyte for `fd`,
// so that a store of millions of short lines is written in few calls; a piece
// of a megabyte or more is written as it is. The first `skip` bytes given are
// left out (the caller has put them in the file already). Fails with "Stream
// write error"; what was not flushed is lost.
class ChunkedWriter {
public:
    explicit ChunkedWriter(int fd, qint64 skip = 0);
    ChunkedWriter(const ChunkedWriter &) = delete;
    ChunkedWriter &operator=(const ChunkedWriter &) = delete;

    void write(QByteArrayView bytes);
    // Room for `size` more bytes in the chunk, which the caller fills at
    // the returned place (a line read from a file straight into it).
    char *append(qsizetype size);
    void flush();

    static constexpr qsizetype ChunkSize = qsizetype(1) << 20;

private:
    int m_fd;
    qint64 m_skip;
    QByteArray m_chunk;
};

// Copies pieces of one file to the end of another, in order: by the kernel
// where it can, through one buffer where it cannot.
class FileCopier {
public:
    FileCopier(int from, int to)
        : m_from(from)
        , m_to(to)
    {
    }
    // Copies `size` bytes from `offset` on. Fails with "Cannot open file
    // <shownName>" when they cannot be read or the file ends before them,
    // "Stream write error" when they cannot be written.
    void copy(qint64 offset, qint64 size, const QString &shownName);

private:
    int m_from;
    int m_to;
    bool m_byKernel = true;
    QByteArray m_buffer;
};

// The name of the backup of the file `name` in the same folder: the name with
// ".bak" after it.
QByteArray backupName(const QByteArray &name);

// One write operation on the store file `fileName`, with its folder locked
// throughout: reload the store into `workingCopy`, let `change` check and
// change it, save it as a new file that replaces the old one atomically, and
// free the working copy. `change` throws a store::Error to stop the operation
// with nothing written. The working copy holds only what it keeps beside each
// line (WorkingList::loadForRewrite); the lines the change leaves as they
// were are copied from the old file by the kernel, not read. When another
// program changes the old file before the new one takes its place (checked
// right before the rename), the operation starts again with the store read
// whole into the working copy, and saves exactly that once it is sure the
// old file is still as read; after three attempts it fails with
// Error::storeChangedMeanwhile. What an earlier operation killed part-way
// left beside the store is removed first, under the lock.
//
// To add an operation, write its change as a function of the reloaded
// working copy and call rewriteStore with it, as appendRecordToFile does (or
// rewriteStoreKeepingBackup, or swapWithBackup, below); then add it to the
// write operations of tests/reliability/WriteOperations.h, so that every
// fault test runs it.
void rewriteStore(WorkingList &workingCopy, const QString &fileName, const std::function<void(WorkingList &)> &change);

// A write operation whose new file is not the working copy's lines, such as
// an edit that keeps every other byte of the old file: with the folder
// locked, reload the store into `workingCopy` (only the places of its lines,
// as rewriteStore does, the store hashed in the same pass) and let `check`
// look at it (it throws a store::Error to stop with nothing written), then
// `write` fills the new file through `fd` from the working copy and the old
// file `source`. Once the new file is on disk, and right before it replaces
// the old one, the old file is checked to be still as it was read (another
// program may write it in place, heeding no lock), and then kept as the
// backup (backupName) with its record beside it (Backup.h): a kill at any
// moment leaves the old store with its old backup, or the old store as its
// own backup, or the new store with the new backup. An old file changed
// meanwhile starts the operation again from the reload, with the store read
// whole, up to three times, then fails with Error::storeChangedMeanwhile.
// The working copy is freed afterwards. What a backup that could not be made
// failed with, or an empty text: the change is saved all the same, and the
// old backup is gone.
QString rewriteStoreKeepingBackup(WorkingList &workingCopy, const QString &fileName,
    const std::function<void(const WorkingList &)> &check,
    const std::function<void(int fd, const WorkingList &, const OpenedFile &source)> &write);

// What the step back sees before it swaps the store and its backup.
struct SwapView {
    FileState storeState;
    FileState backupState;
    // The record beside the backup, when there is one that reads.
    std::optional<BackupRecord> record;
    // The backup's lines, read when first asked for, as a working copy that
    // reads from its file (WorkingList::loadForRewrite).
    std::function<const WorkingList &()> backupLines;
};

// The step back as a write operation: with the folder locked, hash the store
// and its backup as they are read through one buffer, let `check` look at
// both (it throws a store::Error to stop with nothing written; the backup's
// lines go into `workingCopy` when it asks for them), then make the two
// files trade places, so that the store replaced becomes the backup and the
// step back can itself be taken back, and record beside the backup what the
// swap made. Both must be regular files the process may replace, as for any
// save; right before the swap both are checked to be as they were read, and
// the operation starts again when they are not (as
// rewriteStoreKeepingBackup does). Fails with Error::noBackup when there is
// no backup, or the backup is the store itself. The folder is synced
// afterwards; the working copy is freed.
void swapWithBackup(
    WorkingList &workingCopy, const QString &fileName, const std::function<void(const SwapView &)> &check);

} // namespace store
