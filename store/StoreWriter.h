#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSaveFile>
#include <QString>

#include <functional>

namespace store {

// Writes a new version of a file beside it, in chunks, and puts it in the
// file's place (the final target of a symbolic link) only once it is written
// whole and on disk. Until commit the old file stays as it was; a writer
// destroyed without commit leaves nothing behind.
class StoreWriter {
public:
    // Fails with "Cannot create file" when the new file cannot be made.
    explicit StoreWriter(const QString &name);
    StoreWriter(const StoreWriter &) = delete;
    StoreWriter &operator=(const StoreWriter &) = delete;

    // Fails with "Stream write error" when a write stops short.
    void write(QByteArrayView bytes);
    // Writes what is buffered, syncs it, runs beforeRename (which may throw:
    // the old file then stays), renames the new file over the old one and
    // syncs the folder.
    void commit(const std::function<void()> &beforeRename = {});

private:
    void writeChunk();

    QString m_name;
    QSaveFile m_file;
    QByteArray m_chunk;
};

// Makes a finished rename durable: the folder's entry is on disk too.
void syncFolderOf(const QString &fileName);

} // namespace store
