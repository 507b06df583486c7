#include "StoreWriter.h"

#include "Error.h"
#include "FolderLock.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace store {

namespace {

constexpr qsizetype ChunkSize = qsizetype(1) << 20;

} // namespace

StoreWriter::StoreWriter(const QString &name)
    : m_name(name)
    , m_file(name)
{
    // QSaveFile writes a temporary file beside the target and renames it over
    // the target on commit, following a symbolic link to its target. Every
    // write is checked: a short write must never be committed.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw Error::cannotCreateFile(name);
    m_chunk.reserve(ChunkSize);
}

void StoreWriter::writeChunk()
{
    if (m_file.write(m_chunk) != m_chunk.size()) {
        m_file.cancelWriting();
        throw Error::streamWrite();
    }
    m_chunk.resize(0);
}

void StoreWriter::write(QByteArrayView bytes)
{
    if (m_chunk.size() + bytes.size() > ChunkSize)
        writeChunk();
    if (bytes.size() >= ChunkSize) {
        if (m_file.write(bytes.data(), bytes.size()) != bytes.size()) {
            m_file.cancelWriting();
            throw Error::streamWrite();
        }
        return;
    }
    m_chunk.append(bytes);
}

void StoreWriter::commit(const std::function<void()> &beforeRename)
{
    writeChunk();
    if (!m_file.flush() || ::fdatasync(m_file.handle()) != 0) {
        m_file.cancelWriting();
        throw Error::streamWrite();
    }
    if (beforeRename) {
        try {
            beforeRename();
        } catch (...) {
            m_file.cancelWriting();
            throw;
        }
    }
    if (!m_file.commit())
        throw Error::streamWrite();
    syncFolderOf(replacedFile(m_name));
}

void syncFolderOf(const QString &fileName)
{
    const QString folder = QFileInfo(fileName).absolutePath();
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace store
