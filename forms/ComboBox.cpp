#include "ComboBox.h"

#include "PrefixIndex.h"

#include <QAbstractItemView>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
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
}

qsizetype ComboBox::currentEntry() const
{
    return currentIndex();
}

qsizetype ComboBox::firstEntryWithPrefix(QStringView prefix) const
{
    if (prefix.isEmpty() || count() == 0)
        return -1;
    if (!m_index)
        m_index = std::make_unique<store::PrefixIndex>(m_model->stringList());
    return m_index->first(prefix);
}

void ComboBox::showPopup()
{
    QComboBox::showPopup();
    // The list opens on the selected entry; with none, nothing in it is
    // current (the view would take its first row), so the first arrow key
    // selects the first entry.
    if (currentIndex() < 0)
        view()->setCurrentIndex(QModelIndex());
}

void ComboBox::keyPressEvent(QKeyEvent *event)
{
    if (typingKey(event))
        event->accept();
    else
        QComboBox::keyPressEvent(event);
}

void ComboBox::inputMethodEvent(QInputMethodEvent *event)
{
    if (typingCommit(event))
        event->accept();
    else
        QComboBox::inputMethodEvent(event);
}

bool ComboBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lineEdit()) {
        if (event->type() == QEvent::KeyPress)
            return typingKey(static_cast<QKeyEvent *>(event));
        if (event->type() == QEvent::InputMethod)
            return typingCommit(static_cast<QInputMethodEvent *>(event));
    } else if (watched == view()) {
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
    if (changed)
        Q_EMIT userChanged();
}

void ComboBox::eraseBackward()
{
    selectKeepingEdit(-1);
    {
        const QScopedValueRollback editing(m_editing, true);
        lineEdit()->backspace();
    }
    Q_EMIT userChanged();
}

void ComboBox::userEdited()
{
    selectKeepingEdit(-1);
    Q_EMIT userChanged();
}

void ComboBox::userPicked()
{
    // Highlighted, so that typing starts a new text.
    lineEdit()->selectAll();
    Q_EMIT userChanged();
}

// QComboBox puts the entry's text (an empty one for -1) into the edit field
// whenever it selects; this selects and keeps the edit field as it was. The
// edits made right after it are the ones the user can undo.
void ComboBox::selectKeepingEdit(qsizetype i)
{
    if (currentIndex() == i)
        return;
    QLineEdit *edit = lineEdit();
    const QString text = edit->text();
    const int cursor = edit->cursorPosition();
    const int start = edit->selectionStart();
    const int length = edit->selectionLength();
    const QSignalBlocker blocker(this);
    setCurrentIndex(int(i));
    if (edit->text() == text)
        return;
    edit->setText(text);
    if (length <= 0)
        edit->setCursorPosition(cursor);
    else if (cursor == start)
        edit->setSelection(start + length, -length);
    else
        edit->setSelection(start, length);
}

} // namespace forms
