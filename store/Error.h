#pragma once

#include <QString>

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

    const QString &text() const { return m_text; }

private:
    explicit Error(const QString &text);
    QString m_text;
};

// The error box ends a message with a full stop when its last character's
// code is greater than that of '.', so "Cannot open file vit1." but
// "List index out of bounds (-1)".
QString errorBoxText(const QString &text);

} // namespace store
