// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's commands that change or reread the store: edit and
// delete the chosen vitamin's record, reload, and one step back.

#include "Zelmora.h"

#include "EditWindow.h"
#include "RecordEdit.h"
#include "RecordForm.h"
#include "StoreFile.h"
#include "StoreWriter.h"
#include "Support.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTabWidget>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

// In the menu's texts, '&' marks the letter that Alt and it choose.
const auto MenuEditRecord = u"&Изменить запись…"_s;
const auto MenuDeleteRecord = u"&Удалить запись…"_s;
const auto MenuReload = u"&Обновить"_s;
const auto MenuUndo = u"От&менить последнее изменение"_s;
// After a step back, the same item takes that step back.
const auto MenuRedo = u"Вер&нуть отменённое изменение"_s;
// %1: the vitamin's name.
const auto DeleteQuestion = u"Удалить запись «%1»?"_s;
const auto UndoQuestion = u"Вернуть справочник к виду до последнего изменения или удаления записи? Нынешний вид "
                          u"останется резервной копией: его вернёт тот же пункт меню."_s;
const auto RedoQuestion = u"Вернуть изменение, которое было отменено? Нынешний вид справочника останется резервной "
                          u"копией."_s;
// Before either question, when the store is not the one the change made.
const auto ChangedSinceWarning = u"После этого изменения справочник менялся ещё раз (в другом окне или другой "
                                 u"программой). "_s;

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
    return box->indexOf(text);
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
    Editor = std::make_unique<EditWindow>(m_writer);
}

void TForm1::connectStoreItems()
{
    using forms::guarded;
    connect(EditRecordItem, &QAction::triggered, this, guarded([this] { EditRecordItemClick(EditRecordItem); }));
    connect(DeleteRecordItem, &QAction::triggered, this, guarded([this] { DeleteRecordItemClick(DeleteRecordItem); }));
    connect(ReloadItem, &QAction::triggered, this, guarded([this] { ReloadItemClick(ReloadItem); }));
    connect(UndoItem, &QAction::triggered, this, guarded([this] { UndoItemClick(UndoItem); }));
    auto *passage = new ShortcutPassage(this, { EditRecordItem, DeleteRecordItem, ReloadItem, UndoItem });
    for (QWidget *field : std::initializer_list<QWidget *> { Box1, Box2, Memo2, Memo3, Memo4, Memo5, Memo6 })
        field->installEventFilter(passage);
    connect(N1, &QMenu::aboutToShow, this, guarded([this] {
        const store::UndoState undo = store::undoState(store::StoreFileName);
        UndoItem->setEnabled(undo.possible);
        UndoItem->setText(undo.redo ? MenuRedo : MenuUndo);
    }));
    connect(Editor.get(), &EditWindow::recordSaved, this,
        [this](qint32 number, const store::RecordFields &fields, const store::ChangedRecord &changed) {
            forms::runHandler([&] { takeEditedRecord(number, fields, changed); });
        });
    connect(this, &TForm1::storeLoaded, this, guarded([this] {
        updateRecordItems();
        chooseAgain();
    }));
    connect(Editor.get(), &EditWindow::reloadAsked, this, guarded([this] { rereadStore(); }));
    updateRecordItems();
}

// Edit and delete work on the vitamin chosen in Box1; each change of the
// choice ends in Box1Change, which calls this. While the store is loading,
// the commands that read or change it do nothing.
void TForm1::updateRecordItems()
{
    const bool chosen = Box1->currentEntry() >= 0;
    EditRecordItem->setEnabled(chosen);
    DeleteRecordItem->setEnabled(chosen);
}

void TForm1::EditRecordItemClick(QObject *)
{
    if (isReady() && Box1->currentEntry() >= 0)
        Editor->editRecord(FileM1, qint32(Box1->currentEntry()) + 1);
}

void TForm1::DeleteRecordItemClick(QObject *)
{
    const qsizetype entry = Box1->currentEntry();
    if (isLoading() || entry < 0 || m_writer.refuseWhileBusy())
        return;
    const qint32 number = qint32(entry) + 1;
    const store::RecordLayout layout(FileM1);
    const QByteArrayList before = store::recordLines(FileM1, layout, number);
    const store::Neighbours seen = store::neighboursOf(FileM1, layout, number);
    if (!forms::askQuestion(DeleteQuestion.arg(Box1->Get(entry))))
        return;
    auto workingCopy = std::make_shared<store::WorkingList>();
    auto backupFailure = std::make_shared<QString>();
    auto changed = std::make_shared<store::ChangedRecord>();
    m_writer.start(
        this,
        [workingCopy, number, before, seen, backupFailure, changed] {
            *backupFailure
                = store::deleteRecordFromFile(*workingCopy, store::StoreFileName, number, before, seen, changed.get());
        },
        [this, number, backupFailure, changed](std::exception_ptr error) {
            const forms::ChangeOutcome outcome = forms::runStoreChange([&] { forms::rethrowIfSet(error); });
            if (outcome == forms::ChangeOutcome::Refused)
                return;
            forms::reportBackupFailure(*backupFailure);
            if (outcome == forms::ChangeOutcome::Done)
                takeRemovedRecord(number, *changed);
            else
                rereadStore();
        });
}

void TForm1::ReloadItemClick(QObject *)
{
    rereadStore();
}

void TForm1::UndoItemClick(QObject *)
{
    if (isLoading() || m_writer.refuseWhileBusy())
        return;
    // Both the check, which reads the whole store, and the step back run in
    // the background; the question comes in between.
    auto undo = std::make_shared<store::UndoCheck>();
    m_writer.start(
        this, [undo] { *undo = store::checkUndo(store::StoreFileName); },
        [this, undo](std::exception_ptr error) {
            forms::rethrowIfSet(error);
            const QString question = undo->redo ? RedoQuestion : UndoQuestion;
            if (!forms::askQuestion(undo->changedSince ? ChangedSinceWarning + question : question))
                return;
            m_writer.start(
                this,
                [asked = undo->store] {
                    store::WorkingList workingCopy;
                    store::undoLastChange(workingCopy, store::StoreFileName, asked);
                },
                [this](std::exception_ptr failed) {
                    forms::rethrowIfSet(failed);
                    rereadStore();
                });
        });
}

void TForm1::rereadStore(qint32 open)
{
    if (isLoading() || m_writer.refuseWhileBusy())
        return;
    rememberChoice();
    m_reread->open = open;
    showNothingChosen();
    try {
        loadStore();
    } catch (...) {
        m_reread.reset();
        throw;
    }
}

void TForm1::rememberChoice()
{
    if (m_reread)
        return;
    const qsizetype vitamin = Box1->currentEntry();
    const qsizetype food = Box2->currentEntry();
    m_reread = Choice { vitamin, Box1->Get(vitamin), food, Box2->Get(food), Tab->currentIndex(), 0 };
}

// Once the store is loaded again: what rereadStore found chosen.
void TForm1::chooseAgain()
{
    if (!m_reread)
        return;
    const Choice choice = *std::exchange(m_reread, std::nullopt);
    const qsizetype vitamin = choice.open > 0 ? choice.open - 1
        : choice.vitamin >= 0                 ? entryWithText(Box1, choice.vitaminName, choice.vitamin)
                                              : -1;
    if (vitamin >= 0 && vitamin < Box1->Count())
        openVitamin(qint32(vitamin) + 1);
    if (const qsizetype food = choice.food >= 0 ? entryWithText(Box2, choice.foodName, choice.food) : -1; food >= 0) {
        Box2->selectEntry(food);
        Box2Change(nullptr);
    }
    if (choice.open == 0 && Tab->currentIndex() != choice.page) {
        const QSignalBlocker blocker(Tab);
        Tab->setCurrentIndex(choice.page);
        TabChange(Tab);
    }
}
