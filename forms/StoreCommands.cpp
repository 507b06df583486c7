// The main window's commands that change or reread the store: edit and
// delete the chosen vitamin's record, reload, and one step back.

#include "Zelmora.h"

#include "EditWindow.h"
#include "RecordEdit.h"
#include "RecordForm.h"
#include "Support.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTabWidget>

using namespace Qt::StringLiterals;

namespace {

// In the menu's texts, '&' marks the letter that Alt and it choose.
const auto MenuEditRecord = u"&Изменить запись…"_s;
const auto MenuDeleteRecord = u"&Удалить запись…"_s;
const auto MenuReload = u"&Обновить"_s;
const auto MenuUndo = u"От&менить последнее изменение"_s;
// %1: the vitamin's name.
const auto DeleteQuestion = u"Удалить запись «%1»?"_s;
const auto UndoQuestion = u"Вернуть справочник к виду до последнего изменения или удаления записи? Всё, что "
                          u"добавлено после него, тоже пропадёт."_s;

const auto StoreName = u"vit1"_s;

QAction *addItem(QMenu *menu, const QString &name, const QString &caption, const QKeySequence &shortcut = {})
{
    QAction *item = menu->addAction(caption);
    item->setObjectName(name);
    item->setShortcut(shortcut);
    return item;
}

// The entry of `box` with the text `text`: `preferred` when it has it, else
// the first that does; -1 when there is none.
qsizetype entryWithText(const forms::ComboBox *box, const QString &text, qsizetype preferred)
{
    if (preferred >= 0 && box->Get(preferred) == text)
        return preferred;
    for (qsizetype i = 0; i < box->Count(); ++i) {
        if (box->Get(i) == text)
            return i;
    }
    return -1;
}

// Lets the menu's shortcuts through the text fields it watches: some desktops
// bind Ctrl+E in a text field to the end of the line, which would take the
// key from "Изменить запись…".
class ShortcutPassage : public QObject {
public:
    ShortcutPassage(QObject *parent, QList<QAction *> items)
        : QObject(parent)
        , m_items(std::move(items))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ShortcutOverride) {
            const QKeySequence pressed(static_cast<QKeyEvent *>(event)->keyCombination());
            for (const QAction *item : m_items) {
                if (!item->shortcut().isEmpty() && item->shortcut() == pressed) {
                    event->ignore();
                    return true;
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QList<QAction *> m_items;
};

} // namespace

void TForm1::buildStoreItems()
{
    // Ctrl+E and F5 do nothing in the text boxes; the one step back has no
    // key, as Ctrl+Z is theirs.
    EditRecordItem = addItem(N1, u"EditRecordItem"_s, MenuEditRecord, QKeySequence(Qt::CTRL | Qt::Key_E));
    DeleteRecordItem = addItem(N1, u"DeleteRecordItem"_s, MenuDeleteRecord);
    ReloadItem = addItem(N1, u"ReloadItem"_s, MenuReload, QKeySequence(Qt::Key_F5));
    UndoItem = addItem(N1, u"UndoItem"_s, MenuUndo);
    Editor = std::make_unique<EditWindow>();
}

TForm1::~TForm1() = default;

void TForm1::connectStoreItems()
{
    const auto handle = [this](void (TForm1::*handler)(QObject *), QObject *sender) {
        return [this, handler, sender] { forms::runHandler([this, handler, sender] { (this->*handler)(sender); }); };
    };
    connect(EditRecordItem, &QAction::triggered, this, handle(&TForm1::EditRecordItemClick, EditRecordItem));
    connect(DeleteRecordItem, &QAction::triggered, this, handle(&TForm1::DeleteRecordItemClick, DeleteRecordItem));
    connect(ReloadItem, &QAction::triggered, this, handle(&TForm1::ReloadItemClick, ReloadItem));
    connect(UndoItem, &QAction::triggered, this, handle(&TForm1::UndoItemClick, UndoItem));
    auto *passage = new ShortcutPassage(this, { EditRecordItem, DeleteRecordItem, ReloadItem, UndoItem });
    for (QWidget *field : std::initializer_list<QWidget *> { Box1, Box2, Memo2, Memo3, Memo4, Memo5, Memo6 })
        field->installEventFilter(passage);
    connect(N1, &QMenu::aboutToShow, this,
        [this] { forms::runHandler([this] { UndoItem->setEnabled(store::hasBackup(StoreName)); }); });
    connect(Editor.get(), &EditWindow::recordSaved, this,
        [this](qint32 number) { forms::runHandler([this, number] { reloadStore(number); }); });
    connect(Editor.get(), &EditWindow::reloadAsked, this, [this] { forms::runHandler([this] { reloadStore(); }); });
    updateRecordItems();
}

// Edit and delete work on the vitamin chosen in Box1; each change of the
// choice ends in Box1Change, which calls this.
void TForm1::updateRecordItems()
{
    const bool chosen = Box1->currentEntry() >= 0;
    EditRecordItem->setEnabled(chosen);
    DeleteRecordItem->setEnabled(chosen);
}

void TForm1::EditRecordItemClick(QObject *)
{
    if (Box1->currentEntry() >= 0)
        Editor->editRecord(FileM1, qint32(Box1->currentEntry()) + 1);
}

void TForm1::DeleteRecordItemClick(QObject *)
{
    const qsizetype entry = Box1->currentEntry();
    if (entry < 0)
        return;
    const qint32 number = qint32(entry) + 1;
    const QByteArrayList before = store::recordLines(FileM1, store::RecordLayout(FileM1), number);
    if (!forms::askQuestion(DeleteQuestion.arg(Box1->Get(entry))))
        return;
    store::WorkingList workingCopy;
    const auto remove = [&] { store::deleteRecordFromFile(workingCopy, StoreName, number, before); };
    if (forms::runStoreChange(remove) != forms::ChangeOutcome::Refused)
        reloadStore();
}

void TForm1::ReloadItemClick(QObject *)
{
    reloadStore();
}

void TForm1::UndoItemClick(QObject *)
{
    if (!forms::askQuestion(UndoQuestion))
        return;
    store::restoreBackup(StoreName);
    reloadStore();
}

void TForm1::reloadStore(qint32 open)
{
    const qsizetype vitamin = Box1->currentEntry();
    const QString vitaminName = Box1->Get(vitamin);
    const qsizetype food = Box2->currentEntry();
    const QString foodName = Box2->Get(food);
    const int page = Tab->currentIndex();

    emptyLists();
    FormShow(this);

    const qsizetype reopened = open > 0 ? open - 1 : vitamin >= 0 ? entryWithText(Box1, vitaminName, vitamin) : -1;
    if (reopened >= 0 && reopened < Box1->Count())
        openVitamin(qint32(reopened) + 1);
    if (const qsizetype chosen = food >= 0 ? entryWithText(Box2, foodName, food) : -1; chosen >= 0) {
        Box2->selectEntry(chosen);
        Box2Change(nullptr);
    }
    if (open == 0 && Tab->currentIndex() != page) {
        const QSignalBlocker blocker(Tab);
        Tab->setCurrentIndex(page);
        TabChange(Tab);
    }
}
