#pragma once

#include <QString>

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

    const QString &text() const { return m_text; }
    // Whether this is recordChanged: the store was changed by someone else,
    // and reading it again shows what it holds now.
    bool isRecordChanged() const { return m_recordChanged; }

private:
    explicit Error(const QString &text, bool recordChanged = false);
    QString m_text;
    bool m_recordChanged;
};

// The error box ends a message with a full stop when its last character's
// code is greater than that of '.', so "Cannot open file vit1." but
// "List index out of bounds (-1)".
QString errorBoxText(const QString &text);

} // namespace store
