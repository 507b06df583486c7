// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

struct stat;

// What is kept beside the backup of the store, so that the one step back can
// tell whether the store is still the one the backed-up change made, and
// whether the backup is still the file that change left.
namespace store {

// One content of a file: its size, its modification time in nanoseconds and
// the hash of its bytes (ContentHash).
struct FileState {
    qint64 size = -1;
    qint64 modifiedNs = 0;
    quint64 hash = 0;
    bool operator==(const FileState &) const = default;
};

// The 64-bit XXH64 hash (seed 0) of bytes given piece by piece: four
// independent lanes of eight bytes each, so that a store of gigabytes is
// hashed about as fast as it is read, and the same value however the bytes
// are cut into pieces.
class ContentHash {
public:
    ContentHash();
    void add(QByteArrayView bytes);
    quint64 value() const;

private:
    static constexpr qsizetype Stripe = 32;
    quint64 m_lanes[4];
    quint64 m_total = 0;
    // The bytes of a stripe not yet whole.
    unsigned char m_pending[Stripe];
    qsizetype m_pendingSize = 0;
};

// The ContentHash of `bytes`.
quint64 contentHash(QByteArrayView bytes);

// The state of a file that fstat described as `info` and that holds `bytes`.
FileState fileState(const struct stat &info, QByteArrayView bytes);
// The state of the open file `fd`, its bytes read through one buffer. Fails
// with "Cannot open file <shownName>" when it cannot be read.
FileState fileState(int fd, const QString &shownName);

// The record beside the backup of the store `name`: the name with ".bak.info"
// after it ("vit1.bak.info").
QByteArray backupRecordName(const QByteArray &name);

// What the record holds: a few lines of ASCII text.
struct BackupRecord {
    // The store the change that made the backup left in the store's place.
    FileState store;
    // The backup, as that change left it.
    FileState backup;
    // Whether that change was itself a step back, so that the next one
    // brings back what it undid.
    bool undo = false;

    QByteArray text() const;
    // The record of `text`; nothing when it is no such record.
    static std::optional<BackupRecord> parse(QByteArrayView text);
};

// The record beside the backup of `name` in `folder`; nothing when there is
// none or it cannot be read.
std::optional<BackupRecord> readBackupRecord(int folder, const QByteArray &name);

} // namespace store
