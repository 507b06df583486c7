// SPDX-License-Identifier: GPL-3.0-or-later
#include "ComboBox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using forms::ComboBox;

namespace {

const QStringList vitamins = { u"Витамин A"_s, u"Витамин B1"_s, u"Витамин C"_s };
const QStringList foods = { u"молоко"_s, u"Морковь"_s, u"печень"_s, u"Печенье"_s };

// A window with the box and a second field to move the focus to.
struct Window {
    QWidget widget;
    ComboBox *box = new ComboBox;
    QLineEdit *other = new QLineEdit;

    Window()
    {
        auto *layout = new QVBoxLayout(&widget);
        layout->addWidget(box);
        layout->addWidget(other);
        widget.show();
        widget.activateWindow();
    }
    bool ready()
    {
        if (!QTest::qWaitForWindowActive(&widget))
            return false;
        box->setFocus();
        return box->hasFocus();
    }
};

// Edit field states are written as text with the highlighted part in
// brackets, "вит[амин A]", or with the caret as '|', "мол|око".
void setEdit(QLineEdit *edit, const QString &marked)
{
    QString text = marked;
    const qsizetype open = text.indexOf(u'['), caret = text.indexOf(u'|');
    if (open >= 0) {
        const qsizetype close = text.indexOf(u']');
        text.remove(close, 1).remove(open, 1);
        edit->setText(text);
        edit->setSelection(int(open), int(close - open - 1));
    } else if (caret >= 0) {
        text.remove(caret, 1);
        edit->setText(text);
        edit->setCursorPosition(int(caret));
    } else {
        edit->setText(text);
    }
}

QString describeEdit(const QLineEdit *edit)
{
    QString text = edit->text();
    if (edit->hasSelectedText())
        text.insert(edit->selectionStart() + edit->selectionLength(), u']').insert(edit->selectionStart(), u'[');
    return text;
}

// Plays keys on a widget: characters are typed, {Name} presses a key.
void play(QWidget *target, const QString &keys)
{
    static const QHash<QString, Qt::Key> named = {
        { u"Backspace"_s, Qt::Key_Backspace },
        { u"Delete"_s, Qt::Key_Delete },
        { u"Left"_s, Qt::Key_Left },
        { u"Home"_s, Qt::Key_Home },
        { u"End"_s, Qt::Key_End },
        { u"Up"_s, Qt::Key_Up },
        { u"Down"_s, Qt::Key_Down },
        { u"PageUp"_s, Qt::Key_PageUp },
        { u"PageDown"_s, Qt::Key_PageDown },
        { u"Return"_s, Qt::Key_Return },
        { u"Tab"_s, Qt::Key_Tab },
    };
    static const QHash<QString, QKeySequence::StandardKey> sequences = { { u"Cut"_s, QKeySequence::Cut },
        { u"Paste"_s, QKeySequence::Paste }, { u"Undo"_s, QKeySequence::Undo }, { u"Redo"_s, QKeySequence::Redo } };
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (keys.at(i) != u'{') {
            // QTest::keyClicks only knows Latin-1; the key code of a letter is its capital.
            const QChar c = keys.at(i);
            QTest::sendKeyEvent(QTest::Click, target, Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
            continue;
        }
        const qsizetype end = keys.indexOf(u'}', i);
        const QString name = keys.mid(i + 1, end - i - 1);
        if (named.contains(name))
            QTest::keyClick(target, named.value(name));
        else if (sequences.contains(name))
            QTest::keySequence(target, sequences.value(name));
        else
            QFAIL(qPrintable(u"unknown key "_s + name));
        i = end;
    }
}

} // namespace

class tst_ComboBox : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void typing_data();
    void typing();
    void listKeys_data();
    void listKeys();
    void mousePick();
    void contextMenuUndoAndRedo();
    void contextMenuEndsWithTheBoxActions();
    void inputMethodCommitCompletes();
    void codeChangesEmitNothing();
    void emptyPrefixFindsNothing();
    void appendedEntriesComplete_data();
    void appendedEntriesComplete();
    void changedEntriesComplete_data();
    void changedEntriesComplete();
};

void tst_ComboBox::initTestCase()
{
    QGuiApplication::clipboard()->setText(u"око"_s);
}

void tst_ComboBox::typing_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("changes");

    const QStringList latin = { u"beta"_s, u"Alpha2"_s, u"alpha1"_s, u"ALPHA"_s };

    // Completion
    QTest::newRow("cyrillic lower completes a capitalised entry")
        << vitamins << -1 << u""_s << u"вит"_s << u"вит[амин A]"_s << 0 << 1;
    QTest::newRow("typing on moves to a later entry")
        << vitamins << -1 << u""_s << u"витамин c"_s << u"витамин c"_s << 2 << 2;
    QTest::newRow("cyrillic upper over mixed case") << foods << -1 << u""_s << u"МОР"_s << u"МОР[ковь]"_s << 1 << 2;
    QTest::newRow("latin: first in entry order, not alphabetical")
        << latin << -1 << u""_s << u"AL"_s << u"AL[pha2]"_s << 1 << 1;
    QTest::newRow("whole entry typed") << latin << -1 << u""_s << u"beta"_s << u"beta"_s << 0 << 1;
    QTest::newRow("same entry again reports nothing")
        << foods << 2 << u"пе[чень]"_s << u"ч"_s << u"печ[ень]"_s << 2 << 0;
    QTest::newRow("text after the highlight is dropped")
        << QStringList { u"abxyz"_s } << -1 << u"ab[cd]ef"_s << u"x"_s << u"abx[yz]"_s << 0 << 1;
    QTest::newRow("without a highlight the caret does not cut the text")
        << QStringList { u"acb"_s } << -1 << u"a|c"_s << u"b"_s << u"acb"_s << 0 << 1;

    // No entry continues the text
    QTest::newRow("no match keeps the typed text") << foods << -1 << u""_s << u"мя"_s << u"мя"_s << -1 << 2;
    QTest::newRow("initial text, not highlighted, completes nothing")
        << foods << -1 << u"Продукты"_s << u"м"_s << u"Продуктым"_s << -1 << 1;
    QTest::newRow("initial text completes when an entry continues it")
        << QStringList { u"морковь"_s, u"Продукты молочные"_s } << -1 << u"Продукты"_s << u" "_s
        << u"Продукты [молочные]"_s << 1 << 1;
    QTest::newRow("highlighted initial text is typed over")
        << foods << -1 << u"[Продукты]"_s << u"п"_s << u"п[ечень]"_s << 2 << 1;
    QTest::newRow("no match replaces the highlight at the caret")
        << QStringList { u"abxyz"_s } << -1 << u"ab[cd]ef"_s << u"q"_s << u"abqef"_s << -1 << 1;
    QTest::newRow("no match inserts at the caret")
        << QStringList { u"acb"_s } << -1 << u"a|c"_s << u"x"_s << u"axc"_s << -1 << 1;

    // Backspace
    QTest::newRow("backspace deletes the highlight")
        << vitamins << -1 << u""_s << u"вит{Backspace}"_s << u"вит"_s << -1 << 2;
    QTest::newRow("backspace deletes before the caret")
        << foods << 0 << u"мол|око"_s << u"{Backspace}"_s << u"мооко"_s << -1 << 1;
    QTest::newRow("backspace at the start still clears the selection")
        << foods << 0 << u"|молоко"_s << u"{Backspace}"_s << u"молоко"_s << -1 << 1;
    QTest::newRow("typing after backspace completes again")
        << vitamins << -1 << u""_s << u"вит{Backspace}а"_s << u"вита[мин A]"_s << 0 << 3;

    // Other edits, and keys that edit nothing
    QTest::newRow("delete") << foods << 0 << u"|молоко"_s << u"{Delete}"_s << u"олоко"_s << -1 << 1;
    QTest::newRow("delete at the end") << foods << 0 << u"молоко"_s << u"{Delete}"_s << u"молоко"_s << 0 << 0;
    QTest::newRow("caret keys") << foods << 0 << u"молоко"_s << u"{Left}{Home}{End}"_s << u"молоко"_s << 0 << 0;
    QTest::newRow("cut") << foods << 0 << u"мол[око]"_s << u"{Cut}"_s << u"мол"_s << -1 << 1;
    QTest::newRow("cut without a highlight") << foods << 0 << u"молоко"_s << u"{Cut}"_s << u"молоко"_s << 0 << 0;
    QTest::newRow("paste over a selected entry") << foods << 0 << u"[молоко]"_s << u"{Paste}"_s << u"око"_s << -1 << 1;
    QTest::newRow("pasted entry text stays unselected through Enter and Tab")
        << foods << -1 << u"мол"_s << u"{Paste}{Return}{Tab}"_s << u"молоко"_s << -1 << 1;
    QTest::newRow("undo a typed character") << foods << -1 << u"Продукты"_s << u"x{Undo}"_s << u"Продукты"_s << -1 << 2;
    QTest::newRow("undo a completion") << foods << -1 << u""_s << u"п{Undo}"_s << u""_s << -1 << 2;

    // Undo and redo step through the box's history one edit at a time
    QTest::newRow("undo takes back the last letter only")
        << vitamins << -1 << u""_s << u"вит{Undo}"_s << u"ви[тамин A]"_s << 0 << 2;
    QTest::newRow("undo letter by letter to the start")
        << vitamins << -1 << u""_s << u"вит{Undo}{Undo}{Undo}"_s << u""_s << -1 << 4;
    QTest::newRow("undo before the first edit does nothing")
        << vitamins << -1 << u""_s << u"в{Undo}{Undo}"_s << u""_s << -1 << 2;
    QTest::newRow("undo brings back the entry a later letter left")
        << vitamins << -1 << u""_s << u"витамин c{Undo}"_s << u"витамин [A]"_s << 0 << 3;
    QTest::newRow("undo a backspace") << vitamins << -1 << u""_s << u"вит{Backspace}{Undo}"_s << u"вит[амин A]"_s << 0
                                      << 3;
    QTest::newRow("undo a pick") << foods << -1 << u"Продукты"_s << u"{Down}{Down}{Undo}"_s << u"[молоко]"_s << 0 << 3;
    QTest::newRow("undo a paste") << foods << 0 << u"[молоко]"_s << u"{Paste}{Undo}"_s << u"[молоко]"_s << 0 << 2;
    QTest::newRow("redo") << vitamins << -1 << u""_s << u"вит{Undo}{Undo}{Redo}"_s << u"ви[тамин A]"_s << 0 << 4;
    QTest::newRow("typing after undo forgets the redo")
        << vitamins << -1 << u""_s << u"ви{Undo}x{Redo}"_s << u"вx"_s << -1 << 3;

    // Arrow keys in the edit field
    QTest::newRow("down selects the first entry")
        << foods << -1 << u"Продукты"_s << u"{Down}"_s << u"[молоко]"_s << 0 << 1;
    QTest::newRow("down, down, up") << foods << -1 << u""_s << u"{Down}{Down}{Up}"_s << u"[молоко]"_s << 0 << 3;
    QTest::newRow("up on the first entry") << foods << 0 << u"молоко"_s << u"{Up}"_s << u"молоко"_s << 0 << 0;
    QTest::newRow("down on the last entry") << foods << 3 << u"Печенье"_s << u"{Down}"_s << u"Печенье"_s << 3 << 0;
    QTest::newRow("typing after an arrow key starts a new text")
        << foods << -1 << u""_s << u"{Down}п"_s << u"п[ечень]"_s << 2 << 2;
}

// Each case is played twice: on the focused box, as a user's keys arrive,
// and straight on its edit field.
void tst_ComboBox::typing()
{
    QFETCH(QStringList, entries);
    QFETCH(int, selected);
    QFETCH(QString, before);
    QFETCH(QString, keys);
    QFETCH(QString, after);
    QFETCH(int, index);
    QFETCH(int, changes);

    for (const bool onEditField : { false, true }) {
        Window window;
        QVERIFY(window.ready());
        ComboBox *box = window.box;
        box->setEntries(entries);
        box->selectEntry(selected);
        setEdit(box->lineEdit(), before);
        QSignalSpy spy(box, &ComboBox::userChanged);

        play(onEditField ? static_cast<QWidget *>(box->lineEdit()) : box, keys);

        const char *where = onEditField ? "keys on the edit field" : "keys on the box";
        QVERIFY2(describeEdit(box->lineEdit()) == after,
            qPrintable(QString::fromLatin1(where) + u": "_s + describeEdit(box->lineEdit())));
        QVERIFY2(box->currentEntry() == index, where);
        QVERIFY2(
            spy.count() == changes, qPrintable(QString::fromLatin1(where) + u": "_s + QString::number(spy.count())));
        QVERIFY2(box->Count() == entries.size(), where);
    }
}

void tst_ComboBox::listKeys_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("changes");
    QTest::addColumn<bool>("open");

    QTest::newRow("down from nothing") << -1 << u"{Down}"_s << u"[молоко]"_s << 0 << 1 << true;
    QTest::newRow("down, down") << -1 << u"{Down}{Down}"_s << u"[Морковь]"_s << 1 << 2 << true;
    QTest::newRow("end from nothing") << -1 << u"{End}"_s << u"[запись 45]"_s << 49 << 1 << true;
    QTest::newRow("end") << 1 << u"{End}"_s << u"[запись 45]"_s << 49 << 1 << true;
    QTest::newRow("end, home") << 1 << u"{End}{Home}"_s << u"[молоко]"_s << 0 << 2 << true;
    QTest::newRow("page down and back up") << -1 << u"{Down}{PageDown}{PageUp}"_s << u"[молоко]"_s << 0 << 3 << true;
    QTest::newRow("up on the first entry") << 0 << u"{Up}"_s << u"молоко"_s << 0 << 0 << true;
    QTest::newRow("enter on the selected entry") << 2 << u"{Return}"_s << u"печень"_s << 2 << 0 << false;
    QTest::newRow("down, enter") << -1 << u"{Down}{Return}"_s << u"[молоко]"_s << 0 << 1 << false;
    QTest::newRow("typing goes to the edit field") << -1 << u"пе"_s << u"пе[чень]"_s << 2 << 1 << true;
}

void tst_ComboBox::listKeys()
{
    QFETCH(int, selected);
    QFETCH(QString, keys);
    QFETCH(QString, after);
    QFETCH(int, index);
    QFETCH(int, changes);
    QFETCH(bool, open);

    Window window;
    QVERIFY(window.ready());
    ComboBox *box = window.box;
    QStringList entries = foods;
    for (int i = 0; entries.size() < 50; ++i)
        entries.append(u"запись %1"_s.arg(i, 2, 10, QChar(u'0')));
    box->setEntries(entries);
    box->selectEntry(selected);
    box->showPopup();
    QTRY_VERIFY(box->view()->isVisible());
    QSignalSpy spy(box, &ComboBox::userChanged);

    play(box->view(), keys);

    QCOMPARE(describeEdit(box->lineEdit()), after);
    QCOMPARE(box->currentEntry(), index);
    QCOMPARE(spy.count(), changes);
    QCOMPARE(box->view()->isVisible(), open);
    if (open)
        QCOMPARE(box->view()->currentIndex().row(), index);
}

void tst_ComboBox::mousePick()
{
    Window window;
    QVERIFY(window.ready());
    ComboBox *box = window.box;
    box->setEntries(foods);
    box->setEditText(u"мя"_s);
    QSignalSpy spy(box, &ComboBox::userChanged);

    box->showPopup();
    QTRY_VERIFY(box->view()->isVisible());
    const QRect item = box->view()->visualRect(box->model()->index(2, 0));
    QTest::mouseClick(box->view()->viewport(), Qt::LeftButton, {}, item.center());

    QTRY_VERIFY(!box->view()->isVisible());
    QCOMPARE(box->currentEntry(), 2);
    QCOMPARE(box->currentText(), u"печень"_s);
    QCOMPARE(spy.count(), 1);
}

// Runs the edit field's context menu item at `position` (Qt's menu starts
// with Undo, Redo; -1 is the last item); false when the item is disabled.
static bool runContextMenuItem(QLineEdit *edit, int position)
{
    bool ran = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        poll.stop();
        const QList<QAction *> actions = menu->actions();
        QAction *action = actions.value(position < 0 ? actions.size() + position : position);
        if (action && action->isEnabled()) {
            action->trigger();
            ran = true;
        }
        menu->close();
    });
    poll.start(10);
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), edit->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(edit, &event);
    return ran;
}

void tst_ComboBox::contextMenuUndoAndRedo()
{
    Window window;
    QVERIFY(window.ready());
    ComboBox *box = window.box;
    box->setEntries(vitamins);
    box->lineEdit()->clear();
    play(box, u"вит"_s);
    QSignalSpy spy(box, &ComboBox::userChanged);

    QVERIFY(runContextMenuItem(box->lineEdit(), 0));
    QCOMPARE(describeEdit(box->lineEdit()), u"ви[тамин A]"_s);
    QVERIFY(runContextMenuItem(box->lineEdit(), 0));
    QCOMPARE(describeEdit(box->lineEdit()), u"в[итамин A]"_s);
    QVERIFY(runContextMenuItem(box->lineEdit(), 1));
    QCOMPARE(describeEdit(box->lineEdit()), u"ви[тамин A]"_s);
    QCOMPARE(box->currentEntry(), 0);
    QCOMPARE(spy.count(), 3);
    // Nothing left to undo: the item is there but disabled.
    QVERIFY(runContextMenuItem(box->lineEdit(), 0));
    QVERIFY(runContextMenuItem(box->lineEdit(), 0));
    QVERIFY(!runContextMenuItem(box->lineEdit(), 0));
    QCOMPARE(box->lineEdit()->text(), QString());
}

// An action added to the box stands last in the edit field's menu, below Qt's
// own items, and runs from there.
void tst_ComboBox::contextMenuEndsWithTheBoxActions()
{
    Window window;
    QVERIFY(window.ready());
    ComboBox *box = window.box;
    box->setEntries(vitamins);
    QAction composition(u"Состав продукта…"_s);
    box->addAction(&composition);
    QSignalSpy triggered(&composition, &QAction::triggered);
    QVERIFY(runContextMenuItem(box->lineEdit(), -1));
    QCOMPARE(triggered.count(), 1);
    // Undo is still Qt's first item.
    play(box, u"вит"_s);
    QVERIFY(runContextMenuItem(box->lineEdit(), 0));
    QCOMPARE(describeEdit(box->lineEdit()), u"ви[тамин A]"_s);
    QCOMPARE(triggered.count(), 1);
}

void tst_ComboBox::inputMethodCommitCompletes()
{
    Window window;
    QVERIFY(window.ready());
    ComboBox *box = window.box;
    box->setEntries(vitamins);
    QSignalSpy spy(box, &ComboBox::userChanged);

    QInputMethodEvent commit;
    commit.setCommitString(u"в"_s);
    QApplication::sendEvent(box, &commit);

    QCOMPARE(describeEdit(box->lineEdit()), u"в[итамин A]"_s);
    QCOMPARE(box->currentEntry(), 0);
    QCOMPARE(spy.count(), 1);
}

void tst_ComboBox::codeChangesEmitNothing()
{
    Window window;
    QVERIFY(window.ready());
    ComboBox *box = window.box;
    QSignalSpy spy(box, &ComboBox::userChanged);

    box->setEditText(u"Продукты"_s);
    box->setEntries(foods);
    QCOMPARE(box->currentEntry(), -1);
    QCOMPARE(box->currentText(), u"Продукты"_s);
    QCOMPARE(box->Count(), 4);
    QCOMPARE(box->Get(3), u"Печенье"_s);
    QCOMPARE(box->Get(4), QString());
    QCOMPARE(box->Get(-1), QString());

    box->selectEntry(2);
    QCOMPARE(box->currentEntry(), 2);
    QCOMPARE(box->currentText(), u"печень"_s);

    box->selectEntry(4);
    QCOMPARE(box->currentEntry(), -1);
    QCOMPARE(box->currentText(), u"печень"_s);

    box->selectEntry(1);
    box->setEntries(vitamins);
    QCOMPARE(box->currentEntry(), -1);
    QCOMPARE(box->currentText(), u"Морковь"_s);
    QCOMPARE(box->Get(0), u"Витамин A"_s);

    QCOMPARE(spy.count(), 0);
}

// An empty prefix completes nothing, whatever the entries.
void tst_ComboBox::emptyPrefixFindsNothing()
{
    ComboBox box;
    box.setEntries(vitamins);
    QCOMPARE(box.firstEntryWithPrefix(QString()), -1);
    box.setEntries({});
    QCOMPARE(box.firstEntryWithPrefix(u"в"_s), -1);
}

void tst_ComboBox::appendedEntriesComplete_data()
{
    QTest::addColumn<QStringList>("appended");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("found");
    QTest::newRow("a prefix only the new entry has") << QStringList { u"Ниацин"_s } << u"НИА"_s << 3;
    QTest::newRow("an earlier entry comes first") << QStringList { u"Витамин Б"_s } << u"витамин"_s << 0;
    QTest::newRow("the first of two new ones") << QStringList { u"Ёлка"_s, u"ёж"_s } << u"ЁЖ"_s << 4;
    QTest::newRow("none") << QStringList { u"Ниацин"_s } << u"Ни ц"_s << -1;
    QStringList many;
    for (int i = 0; i < 70; ++i)
        many << u"Запись %1"_s.arg(i);
    QTest::newRow("more than the index leaves out") << many << u"запись 69"_s << 72;
}

// Entries appended after the completion index was built complete like the
// others, the choice and the edit text staying as they were.
void tst_ComboBox::appendedEntriesComplete()
{
    QFETCH(QStringList, appended);
    QFETCH(QString, prefix);
    QFETCH(int, found);
    ComboBox box;
    box.setEntries(vitamins, std::make_unique<store::PrefixIndex>(vitamins));
    box.selectEntry(1);
    QSignalSpy spy(&box, &ComboBox::userChanged);
    for (const QString &entry : appended)
        box.appendEntry(entry);
    QCOMPARE(box.Count(), vitamins.size() + appended.size());
    QCOMPARE(box.currentEntry(), 1);
    QCOMPARE(box.currentText(), vitamins[1]);
    QCOMPARE(box.firstEntryWithPrefix(prefix), found);
    QCOMPARE(spy.count(), 0);
}

void tst_ComboBox::changedEntriesComplete_data()
{
    QTest::addColumn<int>("entry");
    // The entry's new text; none for an entry removed.
    QTest::addColumn<std::optional<QString>>("renamed");
    QTest::addColumn<int>("appended");
    QTest::newRow("the first renamed") << 0 << std::optional(u"Ясень"_s) << 0;
    QTest::newRow("the last renamed to sort first") << int(vitamins.size() - 1) << std::optional(u"аааа"_s) << 0;
    QTest::newRow("renamed to an equal of another") << 0 << std::optional(vitamins[1]) << 0;
    QTest::newRow("the first removed") << 0 << std::optional<QString>() << 0;
    QTest::newRow("the last removed") << int(vitamins.size() - 1) << std::optional<QString>() << 0;
    QTest::newRow("renamed beside appended entries") << 1 << std::optional(u"Ёж"_s) << 2;
    QTest::newRow("removed beside appended entries") << 1 << std::optional<QString>() << 2;
    QTest::newRow("an appended entry removed") << int(vitamins.size()) << std::optional<QString>() << 2;
}

// An entry renamed or removed: the box completes as one filled afresh with
// the changed entries, with the edit text and no signal of its own.
void tst_ComboBox::changedEntriesComplete()
{
    QFETCH(int, entry);
    QFETCH(std::optional<QString>, renamed);
    QFETCH(int, appended);
    ComboBox box;
    box.setEntries(vitamins, std::make_unique<store::PrefixIndex>(vitamins));
    QStringList expected = vitamins;
    for (int i = 0; i < appended; ++i) {
        box.appendEntry(u"Добавка %1"_s.arg(i));
        expected.append(u"Добавка %1"_s.arg(i));
    }
    box.setEditText(u"набрано"_s);
    QSignalSpy spy(&box, &ComboBox::userChanged);
    if (renamed) {
        box.renameEntry(entry, *renamed);
        expected[entry] = *renamed;
    } else {
        box.removeEntry(entry);
        expected.removeAt(entry);
    }
    QStringList now;
    for (qsizetype i = 0; i < box.Count(); ++i)
        now.append(box.Get(i));
    QCOMPARE(now, expected);
    QCOMPARE(box.currentText(), u"набрано"_s);
    QCOMPARE(box.currentEntry(), -1);
    QCOMPARE(spy.count(), 0);
    ComboBox fresh;
    fresh.setEntries(expected);
    for (const QString &text : std::as_const(expected)) {
        for (qsizetype length = 1; length <= text.size(); ++length)
            QCOMPARE(box.firstEntryWithPrefix(text.left(length)), fresh.firstEntryWithPrefix(text.left(length)));
    }
}

QTEST_MAIN(tst_ComboBox)
#include "tst_combobox.moc"
