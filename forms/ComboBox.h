// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PrefixIndex.h"

#include <QComboBox>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>
#include <vector>

class QInputMethodEvent;
class QKeyEvent;
class QWheelEvent;
class QStringListModel;

namespace forms {

// The editable drop-down combo box with auto-completion used by Box1 and Box2.
// userChanged() is its change event: it is emitted for what the user does
// (a pick, arrow keys, typing, Backspace, Delete, cut, paste, undo), never
// when code fills the entries or selects one.
//
// Typing a character completes the text before the highlighted part plus that
// character to the first entry, in entry order, that begins with it in any
// letter case; the completed rest is highlighted. Without such an entry the
// character is inserted at the caret and no entry is selected. Any other edit
// of the text also leaves no entry selected. The typed text never becomes an
// entry. Actions added to the box (QWidget::addAction) stand at the end of
// the edit field's context menu.
class ComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit ComboBox(QWidget *parent = nullptr);
    ~ComboBox() override;

    // Replaces the entries; selects nothing and leaves the edit text alone.
    // `index`, when given, must have been built over these entries: a large
    // list's completion index can then be built before the entries are set,
    // off the GUI thread, instead of at the first key typed.
    void setEntries(const QStringList &entries, std::unique_ptr<store::PrefixIndex> index = nullptr);
    // Empties the entries, as setEntries({}) does, and hands them over: a
    // million of them can then be freed off the GUI thread.
    QStringList takeEntries();
    // Adds an entry after the last; the selection and the edit text stay.
    // The completion index is kept: the entries added after it was built
    // are looked through one by one, until the index is next built.
    void appendEntry(const QString &entry);
    // Renames entry i, or removes it; an index outside the entries changes
    // nothing. The edit text stays; the completion index is brought up to
    // date with the entries rather than built again.
    void renameEntry(qsizetype i, const QString &entry);
    void removeEntry(qsizetype i);
    qsizetype Count() const;
    // The first entry that is exactly `entry`, -1 when none is.
    qsizetype indexOf(const QString &entry) const;
    // Entry i, or an empty text outside the entries.
    QString Get(qsizetype i) const;
    // Selects entry i from code and puts its text in the edit field; an index
    // outside the entries selects nothing and leaves the edit text alone.
    void selectEntry(qsizetype i);
    // The selected entry, -1 when none is.
    qsizetype currentEntry() const;

    // The first entry, in entry order, that begins with prefix in any letter
    // case; -1 when none does or the prefix is empty.
    qsizetype firstEntryWithPrefix(QStringView prefix) const;

    void showPopup() override;

Q_SIGNALS:
    void userChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool typingKey(QKeyEvent *event);
    bool typingCommit(QInputMethodEvent *event);
    bool listKey(QEvent *event);
    void typeText(const QString &typed);
    void eraseBackward();
    void userEdited();
    void userPicked();
    void selectKeepingEdit(qsizetype i);
    // Runs change(), which changes the model's entries, with the edit text
    // kept and no signal of the box's; gives back the completion index,
    // which the model's signals would have dropped.
    template<typename Change> std::unique_ptr<store::PrefixIndex> changeEntries(Change change);

    struct EditState {
        QString text;
        int cursor = 0;
        int selectionStart = -1;
        int selectionLength = 0;
        qsizetype entry = -1;
        bool operator==(const EditState &) const = default;
    };
    EditState editState() const;
    void showEdit(const EditState &state);
    void remember(const EditState &before);
    bool historyKey(QKeyEvent *event);
    void stepHistory(std::vector<EditState> &from, std::vector<EditState> &to);
    void showContextMenu(const QPoint &at);

    QStringListModel *m_model = nullptr;
    // Given with the entries, or built on the first lookup after they change.
    mutable std::unique_ptr<store::PrefixIndex> m_index;
    // Set while this class edits the text itself, so the edit is not taken
    // for one of the user's.
    bool m_editing = false;
    // The states before each of the user's edits, and those undone.
    std::vector<EditState> m_undo;
    std::vector<EditState> m_redo;
    // The state when the user's current action began, for the edits that the
    // edit field or QComboBox make themselves.
    std::optional<EditState> m_before;
};

} // namespace forms
