// SPDX-License-Identifier: GPL-3.0-or-later
#include "ComboBox.h"

#include "Accessible.h"
#include "PrefixIndex.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMetaMethod>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QStringListModel>

#include <algorithm>

namespace forms {

ComboBox::ComboBox(QWidget *parent)
    : QComboBox(parent)
    , m_model(new QStringListModel(this))
{
    // A screen reader names the box by its accessible name (Accessible.h).
    installAccessibleInterfaces();
    setEditable(true);
    // QCompleter's inline completion is not ours (it keeps no "first entry in
    // entry order" and adds no highlight the way we need); the box completes
    // by itself.
    setCompleter(nullptr);
    setInsertPolicy(QComboBox::NoInsert);
    setModel(m_model);
    // Measuring every entry for a size hint would take seconds with a large
    // store; the boxes are given their size anyway.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    if (auto *list = qobject_cast<QListView *>(view()))
        list->setUniformItemSizes(true);

    // When editing finishes, QComboBox selects an entry that equals the edit
    // text exactly. Here only a pick or a completion selects an entry.
    QObject::disconnect(lineEdit(), QMetaMethod::fromSignal(&QLineEdit::editingFinished), this, QMetaMethod());

    // Keys sent to the box reach keyPressEvent; these filters catch the ones
    // sent straight to the edit field and those of the open drop-down list.
    lineEdit()->installEventFilter(this);
    view()->installEventFilter(this);
    // The edit field's own menu, with Undo and Redo going through the box's
    // history.
    lineEdit()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lineEdit(), &QWidget::customContextMenuRequested, this, &ComboBox::showContextMenu);

    const auto forgetIndex = [this] { m_index.reset(); };
    connect(m_model, &QAbstractItemModel::modelReset, this, forgetIndex);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, forgetIndex);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, forgetIndex);
    connect(m_model, &QAbstractItemModel::rowsMoved, this, forgetIndex);
    connect(m_model, &QAbstractItemModel::dataChanged, this, forgetIndex);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, forgetIndex);

    connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
        if (!m_editing)
            userEdited();
    });
    // A pick in the drop-down list, the arrow keys in the edit field, the wheel.
    connect(this, &QComboBox::activated, this, &ComboBox::userPicked);
}

ComboBox::~ComboBox() = default;

void ComboBox::setEntries(const QStringList &entries, std::unique_ptr<store::PrefixIndex> index)
{
    const QString text = lineEdit()->text();
    {
        const QSignalBlocker blocker(this);
        // One reset for all the entries; QComboBox then selects the first one.
        m_model->setStringList(entries);
        setCurrentIndex(-1);
        lineEdit()->setText(text);
    }
    m_index = std::move(index);
}

QStringList ComboBox::takeEntries()
{
    QStringList entries = m_model->stringList();
    setEntries({});
    return entries;
}

template<typename Change> std::unique_ptr<store::PrefixIndex> ComboBox::changeEntries(Change change)
{
    const QString text = lineEdit()->text();
    // The model's signals would drop the completion index: it is kept
    // aside meanwhile.
    std::unique_ptr<store::PrefixIndex> index = std::move(m_index);
    const QSignalBlocker blocker(this);
    const bool chosen = currentIndex() >= 0;
    change();
    // QComboBox selects the first entry put into an empty list.
    if (!chosen)
        setCurrentIndex(-1);
    if (lineEdit()->text() != text)
        lineEdit()->setText(text);
    return index;
}

void ComboBox::appendEntry(const QString &entry)
{
    if (m_index)
        m_index->releaseEntries();
    m_index = changeEntries([&] {
        const int row = m_model->rowCount();
        m_model->insertRows(row, 1);
        m_model->setData(m_model->index(row), entry);
    });
    if (m_index)
        m_index->added(m_model->stringList());
}

void ComboBox::renameEntry(qsizetype i, const QString &entry)
{
    if (i < 0 || i >= count())
        return;
    if (m_index)
        m_index->releaseEntries();
    m_index = changeEntries([&] { m_model->setData(m_model->index(int(i)), entry); });
    if (m_index)
        m_index->renamed(m_model->stringList(), i);
}

void ComboBox::removeEntry(qsizetype i)
{
    if (i < 0 || i >= count())
        return;
    if (m_index)
        m_index->releaseEntries();
    m_index = changeEntries([&] { m_model->removeRows(int(i), 1); });
    if (m_index)
        m_index->removed(m_model->stringList(), i);
}

qsizetype ComboBox::indexOf(const QString &entry) const
{
    return m_model->stringList().indexOf(entry);
}

qsizetype ComboBox::Count() const
{
    return count();
}

QString ComboBox::Get(qsizetype i) const
{
    return i >= 0 && i < count() ? itemText(int(i)) : QString();
}

void ComboBox::selectEntry(qsizetype i)
{
    if (i < 0 || i >= count()) {
        selectKeepingEdit(-1);
        return;
    }
    const QSignalBlocker blocker(this);
    setCurrentIndex(int(i));
    const QString text = itemText(int(i));
    if (lineEdit()->text() != text)
        lineEdit()->setText(text);
    m_undo.clear();
    m_redo.clear();
}

qsizetype ComboBox::currentEntry() const
{
    return currentIndex();
}

qsizetype ComboBox::firstEntryWithPrefix(QStringView prefix) const
{
    if (prefix.isEmpty() || count() == 0)
        return -1;
    // An index with more than a few entries left out is built again.
    if (!m_index || count() - m_index->size() > 64)
        m_index = std::make_unique<store::PrefixIndex>(m_model->stringList());
    if (const qsizetype found = m_index->first(prefix); found >= 0)
        return found;
    for (qsizetype i = m_index->size(); i < count(); ++i) {
        if (store::PrefixIndex::beginsWith(itemText(int(i)), prefix))
            return i;
    }
    return -1;
}

void ComboBox::showPopup()
{
    m_before = editState();
    QComboBox::showPopup();
    // The list opens on the selected entry; with none, nothing in it is
    // current (the view would take its first row), so the first arrow key
    // selects the first entry.
    if (currentIndex() < 0)
        view()->setCurrentIndex(QModelIndex());
}

void ComboBox::keyPressEvent(QKeyEvent *event)
{
    m_before = editState();
    if (historyKey(event) || typingKey(event))
        event->accept();
    else
        QComboBox::keyPressEvent(event);
}

void ComboBox::inputMethodEvent(QInputMethodEvent *event)
{
    m_before = editState();
    if (typingCommit(event))
        event->accept();
    else
        QComboBox::inputMethodEvent(event);
}

void ComboBox::wheelEvent(QWheelEvent *event)
{
    m_before = editState();
    QComboBox::wheelEvent(event);
}

bool ComboBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lineEdit()) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            m_before = editState();
            auto *key = static_cast<QKeyEvent *>(event);
            return historyKey(key) || typingKey(key);
        }
        case QEvent::InputMethod:
            m_before = editState();
            return typingCommit(static_cast<QInputMethodEvent *>(event));
        // A drop or a middle-button paste edits the text.
        case QEvent::Drop:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            m_before = editState();
            break;
        default:
            break;
        }
    } else if (watched == view()) {
        if (event->type() == QEvent::KeyPress)
            m_before = editState();
        return listKey(event);
    }
    return QComboBox::eventFilter(watched, event);
}

namespace {

bool isPrintable(const QString &text)
{
    if (text.isEmpty())
        return false;
    const QList<uint> characters = text.toUcs4();
    return std::all_of(characters.begin(), characters.end(), [](uint c) { return QChar::isPrint(char32_t(c)); });
}

} // namespace

// Printable characters and Backspace; everything else goes on to the edit
// field and to QComboBox (arrow keys, Delete, shortcuts for cut, paste, undo).
bool ComboBox::typingKey(QKeyEvent *event)
{
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (event->key() == Qt::Key_Backspace) {
        eraseBackward();
        return true;
    }
    if (!isPrintable(event->text()))
        return false;
    typeText(event->text());
    return true;
}

// Text committed by an input method is typed like a key's.
bool ComboBox::typingCommit(QInputMethodEvent *event)
{
    if (!event->preeditString().isEmpty() || event->replacementLength() != 0 || !isPrintable(event->commitString()))
        return false;
    typeText(event->commitString());
    return true;
}

// Keys of the open drop-down list. The arrow keys, PageUp, PageDown, Home and
// End select the entry they move to, as in the edit field; typing goes to the
// edit field and the list follows the selection.
bool ComboBox::listKey(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Enter on the entry already selected only closes the list; QComboBox
        // would report it as a pick.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && view()->currentIndex().row() == currentIndex()) {
            hidePopup();
            key->accept();
            return true;
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End: {
        if (key->modifiers() & Qt::AltModifier)
            return false;
        // From no current row the view would go to the first row for any key.
        if (key->key() == Qt::Key_End && !view()->currentIndex().isValid())
            view()->setCurrentIndex(model()->index(count() - 1, modelColumn()));
        else
            static_cast<QObject *>(view())->event(key);
        const int row = view()->currentIndex().row();
        if (row >= 0 && row != currentIndex()) {
            {
                const QSignalBlocker blocker(this);
                setCurrentIndex(row);
            }
            userPicked();
        }
        return true;
    }
    default:
        if (!typingKey(key))
            return false;
        view()->setCurrentIndex(currentIndex() >= 0 ? model()->index(currentIndex(), modelColumn()) : QModelIndex());
        return true;
    }
}

void ComboBox::typeText(const QString &typed)
{
    const EditState before = editState();
    QLineEdit *edit = lineEdit();
    const QString text = edit->text();
    const qsizetype kept = edit->hasSelectedText() ? edit->selectionStart() : text.size();
    const QString prefix = text.left(kept) + typed;
    const qsizetype found = firstEntryWithPrefix(prefix);
    if (found < 0) {
        selectKeepingEdit(-1);
        {
            const QScopedValueRollback editing(m_editing, true);
            edit->insert(typed);
        }
        remember(before);
        Q_EMIT userChanged();
        return;
    }

    const bool changed = found != currentIndex();
    selectKeepingEdit(found);
    // The letters stay as typed; the rest of the entry follows, highlighted.
    const QString rest = itemText(int(found)).mid(prefix.size());
    {
        const QScopedValueRollback editing(m_editing, true);
        edit->setSelection(int(kept), int(text.size() - kept));
        edit->insert(typed + rest);
    }
    edit->setSelection(int(prefix.size() + rest.size()), -int(rest.size()));
    remember(before);
    if (changed)
        Q_EMIT userChanged();
}

void ComboBox::eraseBackward()
{
    const EditState before = editState();
    selectKeepingEdit(-1);
    {
        const QScopedValueRollback editing(m_editing, true);
        lineEdit()->backspace();
    }
    remember(before);
    Q_EMIT userChanged();
}

void ComboBox::userEdited()
{
    selectKeepingEdit(-1);
    if (m_before)
        remember(*m_before);
    Q_EMIT userChanged();
}

void ComboBox::userPicked()
{
    // Highlighted, so that typing starts a new text.
    lineEdit()->selectAll();
    if (m_before)
        remember(*m_before);
    Q_EMIT userChanged();
}

// QComboBox puts the entry's text (an empty one for -1) into the edit field
// whenever it selects; this selects and keeps the edit field as it was. The
// edits made right after it are the ones the user can undo.
void ComboBox::selectKeepingEdit(qsizetype i)
{
    if (currentIndex() == i)
        return;
    const EditState kept = editState();
    const QSignalBlocker blocker(this);
    setCurrentIndex(int(i));
    if (lineEdit()->text() != kept.text)
        showEdit(kept);
}

ComboBox::EditState ComboBox::editState() const
{
    const QLineEdit *edit = lineEdit();
    return { edit->text(), edit->cursorPosition(), edit->selectionStart(), edit->selectionLength(), currentIndex() };
}

// Puts the state's text, caret and highlight into the edit field.
void ComboBox::showEdit(const EditState &state)
{
    QLineEdit *edit = lineEdit();
    {
        const QScopedValueRollback editing(m_editing, true);
        edit->setText(state.text);
    }
    const int start = state.selectionStart;
    const int length = state.selectionLength;
    if (length <= 0)
        edit->setCursorPosition(state.cursor);
    else if (state.cursor == start)
        edit->setSelection(start + length, -length);
    else
        edit->setSelection(start, length);
}

// Takes the state before a user's edit into the history, unless the edit
// changed nothing. A completion may leave the text as it was and move only
// the highlight: that is a step of its own.
void ComboBox::remember(const EditState &before)
{
    if (before == editState())
        return;
    m_undo.push_back(before);
    m_redo.clear();
    m_before = editState();
}

bool ComboBox::historyKey(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Undo))
        stepHistory(m_undo, m_redo);
    else if (event->matches(QKeySequence::Redo))
        stepHistory(m_redo, m_undo);
    else
        return false;
    return true;
}

// Undo (from the undo history to the redo one) or redo (the other way).
void ComboBox::stepHistory(std::vector<EditState> &from, std::vector<EditState> &to)
{
    if (from.empty())
        return;
    to.push_back(editState());
    const EditState state = from.back();
    from.pop_back();
    selectKeepingEdit(state.entry);
    showEdit(state);
    Q_EMIT userChanged();
}

void ComboBox::showContextMenu(const QPoint &at)
{
    m_before = editState();
    const std::unique_ptr<QMenu> menu(lineEdit()->createStandardContextMenu());
    // Qt names the items only by their (translated) texts, "&Undo\tCtrl+Z".
    const QString undo = QCoreApplication::translate("QLineEdit", "&Undo");
    const QString redo = QCoreApplication::translate("QLineEdit", "&Redo");
    for (QAction *action : menu->actions()) {
        const QString text = action->text().section(u'\t', 0, 0);
        std::vector<EditState> *from = nullptr, *to = nullptr;
        if (text == undo)
            from = &m_undo, to = &m_redo;
        else if (text == redo)
            from = &m_redo, to = &m_undo;
        else
            continue;
        QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
        action->setEnabled(!from->empty());
        connect(action, &QAction::triggered, this, [this, from, to] { stepHistory(*from, *to); });
    }
    if (!actions().isEmpty()) {
        menu->addSeparator();
        menu->addActions(actions());
    }
    menu->exec(lineEdit()->mapToGlobal(at));
}

} // namespace forms
