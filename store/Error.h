// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include <stdexcept>

namespace store {

// The one error the store raises. Each factory owns one of the program's
// error texts; a handler that catches it shows text() in the error box.
class Error : public std::runtime_error {
public:
    static Error cannotOpenFile(const QString &name);
    static Error cannotCreateFile(const QString &name);
    static Error streamWrite();
    static Error textExceedsCapacity();
    static Error notAnInteger(const QString &text);
    static Error listIndexOutOfBounds(qsizetype index);
    // A store whose records do not stand as the add window writes them:
    // `found` is the line met instead of the tag line `expected`, or empty
    // at the end of the file.
    static Error irregularStore(qint32 record, const QString &expected, const std::optional<QString> &found);
    // The record being changed is no longer what it was when the change began.
    static Error recordChanged(qint32 record);
    static Error noBackup(const QString &name);
    // The composition table `file`: its header at `line` does not name the
    // columns the table needs.
    static Error compositionColumns(const QString &file, qint64 line);
    // A row with `found` cells where the header names `expected`.
    static Error compositionCells(const QString &file, qint64 line, qsizetype found, qsizetype expected);
    // A cell whose text does not fit its column.
    static Error compositionValue(const QString &file, qint64 line, const QString &column, const QString &text);
    // A second row for a food the table already has.
    static Error compositionDuplicate(const QString &file, qint64 line, const QString &food);
    // The norms table `file`: its header at `line` does not name the columns
    // the table needs. Its rows' cells are checked by compositionCells and
    // compositionValue, whose texts fit any table.
    static Error normsColumns(const QString &file, qint64 line);
    // A second row for one nutrient and group.
    static Error normsDuplicate(const QString &file, qint64 line, const QString &nutrient, const QString &group);
    // A nutrient with no row for a group the table has.
    static Error normsMissing(const QString &file, const QString &nutrient, const QString &group);
    // The kept ration `file` cannot be read as one.
    static Error rationDamaged(const QString &file);
    // The store (or its backup) kept changing in place while a write
    // operation saved it; a record-changed error (isRecordChanged).
    static Error storeChangedMeanwhile();
    // The backup does not hold a store of whole records; `why` says what is
    // wrong with it.
    static Error backupNotAStore(const QString &name, const QString &why);
    // The store is no longer what the step back was asked about.
    static Error storeChangedSinceQuestion(const QString &name);
    // A record's required field left empty, or the name of nothing but spaces.
    static Error fieldsMissing();
    // Characters a record's text may not hold, each named as the user sees
    // it («β», or U+0000 for one with no visible form).
    static Error cannotStoreCharacters(const QStringList &names);
    // The same error, with a line telling why a file operation failed when
    // `errorNumber` (an errno) is a cause the user can remove: no
    // permission, no space, a read-only disk, a folder that keeps others'
    // files. Other causes add nothing.
    Error &&because(int errorNumber) &&;
    // The same error, with a line telling that the store's folder could not
    // be locked against a second copy of the program writing at once.
    Error &&becauseNotLocked() &&;

    // The program's message, exactly as it stands.
    const QString &text() const { return m_text; }
    // Whether this is recordChanged: the store was changed by someone else,
    // and reading it again shows what it holds now.
    bool isRecordChanged() const { return m_recordChanged; }
    // The Russian line telling why, or an empty text.
    const QString &cause() const { return m_cause; }
    // What the error box shows: the message, then the cause on a line of its own.
    QString message() const;

private:
    explicit Error(const QString &text, bool recordChanged = false);
    QString m_text;
    bool m_recordChanged;
    QString m_cause;
};

// The error box ends a message's first line with a full stop when its last
// character's code is greater than that of '.', so "Cannot open file vit1."
// but "List index out of bounds (-1)"; a cause line below it stays as it is.
QString errorBoxText(const QString &text);

} // namespace store
