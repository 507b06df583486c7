#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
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
// program changes the old file before the new one is whole, the operation
// starts again with the store read whole into the working copy, and saves
// exactly that.
//
// To add an operation (edit, delete, undo), write its change as a function of
// the reloaded working copy and call rewriteStore with it, as
// appendRecordToFile does; then add it to the write operations of
// tests/reliability/WriteOperations.h, so that every fault test runs it.
void rewriteStore(WorkingList &workingCopy, const QString &fileName, const std::function<void(WorkingList &)> &change);

// A write operation whose new file is not the working copy's lines, such as
// an edit that keeps every other byte of the old file: with the folder
// locked, reload the store into `workingCopy` and let `check` look at it
// (it throws a store::Error to stop with nothing written), then `write` fills
// the new file through `fd` from the working copy and the old file `source`.
// The old file is kept as the backup (backupName): linked right before the
// rename, put in the backup's place right after it. The working copy is freed
// afterwards.
void rewriteStoreKeepingBackup(WorkingList &workingCopy, const QString &fileName,
    const std::function<void(const WorkingList &)> &check,
    const std::function<void(int fd, const WorkingList &, const OpenedFile &source)> &write);

} // namespace store
