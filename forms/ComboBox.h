#pragma once

#include <QComboBox>
#include <QString>
#include <QStringList>

namespace forms {

// The editable drop-down combo box with auto-completion used by Box1 and Box2.
// userChanged() is its change event: it is emitted for what the user does
// (a pick, arrow keys, typing, Backspace, Delete, cut, paste, undo), never
// when code fills the entries or selects one.
class ComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit ComboBox(QWidget *parent = nullptr);

    // Replaces the entries; selects nothing and leaves the edit text alone.
    void setEntries(const QStringList &entries);
    qsizetype Count() const;
    // Entry i, or an empty text outside the entries.
    QString Get(qsizetype i) const;
    // Selects entry i from code and puts its text in the edit field; an index
    // outside the entries selects nothing and leaves the edit text alone.
    void selectEntry(qsizetype i);

Q_SIGNALS:
    void userChanged();
};

} // namespace forms
