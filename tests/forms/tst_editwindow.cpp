// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditWindow.h"
#include "FormsFixture.h"
#include "MainWindowDriver.h"
#include "Records.h"
#include "Unit2.h"
#include "Zelmora.h"

#include <QAction>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

using namespace Qt::StringLiterals;

namespace {

const QList<Fields> ThreeVitamins = { vitamin(u"Витамин A"_s, u"морковь;печень"_s),
    vitamin(u"Витамин B1"_s, u"печень;молоко"_s), vitamin(u"Витамин C"_s, u"молоко;печень"_s) };

// The record lines of ThreeVitamins with the effect of record 2 kept over
// two lines.
QStringList storeWithTwoLineEffect()
{
    QStringList lines = recordLines(ThreeVitamins);
    lines.insert(lines.indexOf(u"s2"_s) + 2, u"вторая строка"_s);
    return lines;
}

// Chooses vitamin `number` as the user does and opens the edit window.
EditWindow *openEditor(MainWindow &window, int number)
{
    window.start();
    pickWithMouse(window->Box1, number - 1);
    window->EditRecordItem->trigger();
    return window->Editor.get();
}

// A text field on a desktop that binds Ctrl+E to the end of the line claims
// the key before any shortcut sees it; this filter claims it the same way.
class ClaimsCtrlE : public QObject {
protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ShortcutOverride
            && static_cast<QKeyEvent *>(event)->keyCombination() == (Qt::ControlModifier | Qt::Key_E))
            event->accept();
        return false;
    }
};

// The two answers to the question a test meets, "Да" and "Нет", as rows.
void addAnswerRows()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("Да") << true;
    QTest::newRow("Нет") << false;
}

QStringList boxTexts(const EditWindow *editor)
{
    QStringList texts;
    for (const QPlainTextEdit *memo : editor->Fields.memos)
        texts << memo->toPlainText();
    return texts;
}

} // namespace

class tst_EditWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void itemsFollowTheChoice();
    void layoutIsTheAddWindows();
    void showsEveryLineOfTheRecord();
    void editShowsAtOnce();
    void keysOpenAndClose();
    void checksAsTheAddWindow_data();
    void checksAsTheAddWindow();
    void changedMeanwhile_data();
    void changedMeanwhile();
    void irregularStoreRefused();
    void deleteFollowsOnBothPages_data();
    void deleteFollowsOnBothPages();
    void reloadShowsAnAdd();
    void reloadWithTheChoiceGone();
    void undoPutsBackThePreviousStore_data();
    void undoPutsBackThePreviousStore();
    void deleteOfAChangedRecord_data();
    void deleteOfAChangedRecord();
    void undoAsksAboutLaterChanges_data();
    void undoAsksAboutLaterChanges();
    void undoRefusesABackupThatIsNoStore();
    void backupThatCannotBeMadeIsReported();
};

void tst_EditWindow::itemsFollowTheChoice()
{
    FormsFixture fixture;
    fixture.writeStore(storeOf(ThreeVitamins));
    MainWindow window;
    window.start();
    QVERIFY(!window->EditRecordItem->isEnabled());
    QVERIFY(!window->DeleteRecordItem->isEnabled());
    QCOMPARE(window->EditRecordItem->shortcut(), QKeySequence(u"Ctrl+E"_s));
    QCOMPARE(window->ReloadItem->shortcut(), QKeySequence(u"F5"_s));
    QVERIFY(window->UndoItem->shortcut().isEmpty());

    pickWithMouse(window->Box1, 1);
    QVERIFY(window->EditRecordItem->isEnabled());
    QVERIFY(window->DeleteRecordItem->isEnabled());
    QTest::keyClick(window->Box1, Qt::Key_Backspace);
    QVERIFY(!window->EditRecordItem->isEnabled());
    QVERIFY(!window->DeleteRecordItem->isEnabled());

    // The one step back is offered only when there is a backup.
    Q_EMIT window->N1->aboutToShow();
    QVERIFY(!window->UndoItem->isEnabled());
    fixture.writeStore("x", u"vit1.bak"_s);
    Q_EMIT window->N1->aboutToShow();
    QVERIFY(window->UndoItem->isEnabled());
}

// The same controls, names, places and headings as the add window, with its
// own caption and buttons.
void tst_EditWindow::layoutIsTheAddWindows()
{
    FormsFixture fixture;
    TForm2 addWindow(fixture.writer());
    EditWindow editor(fixture.writer());
    QCOMPARE(editor.windowTitle(), u"Изменение записи"_s);
    QCOMPARE(editor.size(), addWindow.size());
    QCOMPARE(editor.pos(), addWindow.pos());
    QCOMPARE(editor.font(), addWindow.font());
    for (const auto *memo : addWindow.findChildren<QPlainTextEdit *>()) {
        const auto *twin = editor.findChild<QPlainTextEdit *>(memo->objectName());
        QVERIFY2(twin, qPrintable(memo->objectName()));
        QCOMPARE(twin->geometry(), memo->geometry());
    }
    for (const auto *label : addWindow.findChildren<QLabel *>()) {
        const auto *twin = editor.findChild<QLabel *>(label->objectName());
        QVERIFY2(twin, qPrintable(label->objectName()));
        QCOMPARE(twin->text(), label->text());
        QCOMPARE(twin->mapTo(&editor, QPoint()), label->mapTo(&addWindow, QPoint()));
    }
    QCOMPARE(editor.SaveButton->text(), u"Сохранить"_s);
    QCOMPARE(editor.SaveButton->geometry(), addWindow.Button3->geometry());
    QCOMPARE(editor.CancelButton->text(), u"Отмена"_s);
    QCOMPARE(editor.CancelButton->geometry(), addWindow.Button2->geometry());
}

void tst_EditWindow::showsEveryLineOfTheRecord()
{
    FormsFixture fixture;
    fixture.writeStore(storeLines(storeWithTwoLineEffect()));
    MainWindow window;
    EditWindow *editor = openEditor(window, 2);
    QVERIFY(editor->isVisible());
    QCOMPARE(boxTexts(editor),
        (QStringList { u"Витамин B1"_s, u"действие Витамин B1\nвторая строка"_s, u"норма Витамин B1"_s,
            u"печень;молоко"_s, u"синергия Витамин B1"_s, u"симптомы Витамин B1"_s, u"факторы Витамин B1"_s }));
}

// Saving replaces the record's lines in the store and the main window shows
// the new values at once, the record's entry chosen.
void tst_EditWindow::editShowsAtOnce()
{
    FormsFixture fixture;
    fixture.writeStore(storeLines(storeWithTwoLineEffect()));
    MainWindow window;
    EditWindow *editor = openEditor(window, 2);
    editor->Fields.memos[0]->setPlainText(u"Витамин B2"_s);
    editor->Fields.memos[2]->setPlainText(u"1,5 мг\n"_s);
    QTest::mouseClick(editor->SaveButton, Qt::LeftButton);
    QVERIFY(window.waitLoaded());

    QVERIFY(!editor->isVisible());
    QVERIFY(fixture.boxes().isEmpty());
    QStringList lines = storeWithTwoLineEffect();
    lines.replace(lines.indexOf(u"Витамин B1"_s), u"Витамин B2"_s);
    lines.replace(lines.indexOf(u"норма Витамин B1"_s), u"1,5 мг"_s);
    QCOMPARE(fixture.readStore(), storeLines(lines));
    QCOMPARE(entries(window->Box1), (QStringList { u"Витамин A"_s, u"Витамин B2"_s, u"Витамин C"_s }));
    QCOMPARE(window->Box1->currentEntry(), 1);
    QCOMPARE(window->Box1->currentText(), u"Витамин B2"_s);
    QCOMPARE(window->Memo3->toPlainText(), u"1,5 мг"_s);
    QCOMPARE(window->Memo2->toPlainText(), u"действие Витамин B1"_s);
}

// Ctrl+E opens the edit window from the vitamin list's own text field, even
// where text fields claim that key; Esc and "Отмена" close it and nothing is
// written.
void tst_EditWindow::keysOpenAndClose()
{
    FormsFixture fixture;
    const QByteArray before = storeOf(ThreeVitamins);
    fixture.writeStore(before);
    MainWindow window;
    window.start();
    pickWithMouse(window->Box1, 0);
    ClaimsCtrlE claims;
    window->Box1->installEventFilter(&claims);
    window->Box1->setFocus();
    QTest::keyClick(window->Box1, Qt::Key_E, Qt::ControlModifier);
    EditWindow *editor = window->Editor.get();
    QTRY_VERIFY(editor->isVisible());
    QCOMPARE(editor->Fields.memos[0]->toPlainText(), u"Витамин A"_s);
    editor->Fields.memos[1]->setPlainText(u"другое"_s);
    QTest::keyClick(editor->Fields.memos[1], Qt::Key_Escape);
    QVERIFY(!editor->isVisible());

    window->EditRecordItem->trigger();
    QVERIFY(editor->isVisible());
    QCOMPARE(editor->Fields.memos[1]->toPlainText(), u"действие Витамин A"_s);
    QTest::mouseClick(editor->CancelButton, Qt::LeftButton);
    QVERIFY(!editor->isVisible());
    QCOMPARE(fixture.readStore(), before);
    QVERIFY(!QFile::exists(u"vit1.bak"_s));
}

void tst_EditWindow::checksAsTheAddWindow_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("name empty") << 0 << QString() << u"Не заполнеы все необходимые поля!"_s;
    QTest::newRow("factors empty") << 6 << QString() << u"Не заполнеы все необходимые поля!"_s;
    QTest::newRow("name of spaces and a line break") << 0 << u"  \n "_s << u"Не заполнеы все необходимые поля!"_s;
    QTest::newRow("pasted NUL") << 1 << u"a\u0000b"_s << u"Символ U+0000 нельзя сохранить в базе данных."_s;
    QTest::newRow("pasted U+0080") << 2 << u"90\u0080мг"_s << u"Символ U+0080 нельзя сохранить в базе данных."_s;
    QTest::newRow("beta") << 3 << u"β-каротин"_s << u"Символ «β» нельзя сохранить в базе данных."_s;
    QTest::newRow("a line read as a tag line")
        << 5 << u"Цинга\nk1"_s << u"Строку «k1» нельзя сохранить в базе данных: она читается как метка поля."_s;
}

void tst_EditWindow::checksAsTheAddWindow()
{
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(QString, message);

    FormsFixture fixture;
    const QByteArray before = storeOf(ThreeVitamins);
    fixture.writeStore(before);
    MainWindow window;
    EditWindow *editor = openEditor(window, 3);
    editor->Fields.memos[size_t(field)]->setPlainText(text);
    QTest::mouseClick(editor->SaveButton, Qt::LeftButton);
    QCOMPARE(fixture.boxes().size(), 1);
    QCOMPARE(fixture.boxes().at(0).text, message);
    QVERIFY(editor->isVisible());
    QCOMPARE(fixture.readStore(), before);
}

void tst_EditWindow::changedMeanwhile_data()
{
    addAnswerRows();
}

// Another copy changed the record while it was being edited: nothing is
// written, the user is told so and may read the store again. The main window
// let its copy go for the save and reads the store again either way; with
// "Нет" the edit window comes back with what was typed.
void tst_EditWindow::changedMeanwhile()
{
    QFETCH(bool, yes);

    FormsFixture fixture;
    fixture.writeStore(storeOf(ThreeVitamins));
    MainWindow window;
    EditWindow *editor = openEditor(window, 2);
    QList<Fields> changed = ThreeVitamins;
    changed[1][2] = u"норма от другой копии"_s;
    fixture.writeStore(storeOf(changed));
    editor->Fields.memos[2]->setPlainText(u"моя норма"_s);
    fixture.answer(yes);
    QTest::mouseClick(editor->SaveButton, Qt::LeftButton);
    QVERIFY(window.waitLoaded());

    QCOMPARE(fixture.boxes().size(), 1);
    QCOMPARE(fixture.boxes().at(0).icon, QMessageBox::Question);
    QCOMPARE(fixture.boxes().at(0).text,
        u"Запись 2 изменилась в файле, пока её правили: файл записала другая программа или другая копия "
        u"справочника. Ничего не записано.\n\nПрочитать справочник из файла заново?"_s);
    QCOMPARE(fixture.readStore(), storeOf(changed));
    QCOMPARE(editor->isVisible(), !yes);
    if (!yes)
        QCOMPARE(editor->Fields.memos[2]->toPlainText(), u"моя норма"_s);
    // Declined, the main window still shows the store as it read it.
    QCOMPARE(window->Memo3->toPlainText(), yes ? changed[1][2] : ThreeVitamins[1][2]);
}

// A store whose records are out of order is read as before but neither
// edited nor deleted from; the error names the record and the line.
void tst_EditWindow::irregularStoreRefused()
{
    FormsFixture fixture;
    QStringList lines = recordLines(ThreeVitamins);
    lines.swapItemsAt(lines.indexOf(u"d2"_s), lines.indexOf(u"f2"_s));
    const QByteArray before = storeLines(lines);
    fixture.writeStore(before);
    MainWindow window;
    EditWindow *editor = openEditor(window, 1);
    QVERIFY(!editor->isVisible());
    window->DeleteRecordItem->trigger();
    QCOMPARE(fixture.boxes().size(), 2);
    for (const forms::ShownBox &box : fixture.boxes()) {
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.text, u"Запись 2: ожидалась строка «d2», найдено «f2»."_s);
    }
    QCOMPARE(fixture.readStore(), before);
    QCOMPARE(entries(window->Box1), (QStringList { u"Витамин A"_s, u"Витамин B1"_s, u"Витамин C"_s }));
}

void tst_EditWindow::deleteFollowsOnBothPages_data()
{
    addAnswerRows();
}

// After a delete the vitamin list loses the entry and the product page's
// food lists the vitamins by their new numbers.
void tst_EditWindow::deleteFollowsOnBothPages()
{
    QFETCH(bool, yes);

    FormsFixture fixture;
    const QByteArray before = storeOf(ThreeVitamins);
    fixture.writeStore(before);
    MainWindow window;
    window.start();
    QTabBar *bar = window->Tab->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    pickWithMouse(window->Box2, entries(window->Box2).indexOf(u"молоко"_s));
    QCOMPARE(itemTexts(window->ListBox2), (QStringList { u"Витамин B1"_s, u"Витамин C"_s }));
    window->openVitamin(2);
    fixture.answer(yes);
    window->DeleteRecordItem->trigger();
    QVERIFY(window.waitLoaded());

    QCOMPARE(fixture.boxes().size(), 1);
    QCOMPARE(fixture.boxes().at(0).text, u"Удалить запись «Витамин B1»?"_s);
    if (!yes) {
        QCOMPARE(fixture.readStore(), before);
        QCOMPARE(window->Box1->currentEntry(), 1);
        return;
    }
    QCOMPARE(fixture.readStore(), storeOf({ ThreeVitamins[0], ThreeVitamins[2] }));
    QCOMPARE(entries(window->Box1), (QStringList { u"Витамин A"_s, u"Витамин C"_s }));
    QCOMPARE(window->Box1->currentEntry(), -1);
    QCOMPARE(window->Box1->currentText(), u"Витамины"_s);
    QCOMPARE(window->Memo2->toPlainText(), QString());
    QVERIFY(!window->EditRecordItem->isEnabled());
    // The food chosen on the product page stays chosen, and its vitamin
    // opens by its new number.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    QCOMPARE(window->Box2->currentText(), u"молоко"_s);
    QCOMPARE(itemTexts(window->ListBox2), QStringList { u"Витамин C"_s });
    QCOMPARE(listLines(window->ListBox1), QStringList { u"2"_s });
    const QPoint item = window->ListBox2->rowRect(0).center();
    QTest::mouseClick(window->ListBox2->viewport(), Qt::LeftButton, {}, item);
    QTest::mouseDClick(window->ListBox2->viewport(), Qt::LeftButton, {}, item);
    QCOMPARE(window->Box1->currentEntry(), 1);
    QCOMPARE(window->Memo2->toPlainText(), u"действие Витамин C"_s);
}

// An add does not reach the main window; "Обновить" reads it, keeping the
// vitamin, the food and the page that were chosen.
void tst_EditWindow::reloadShowsAnAdd()
{
    FormsFixture fixture;
    fixture.writeStore(storeOf(ThreeVitamins));
    MainWindow window;
    TForm2 addWindow(window->storeWriter());
    window.start();
    pickWithMouse(window->Box1, 2);
    QTabBar *bar = window->Tab->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    pickWithMouse(window->Box2, entries(window->Box2).indexOf(u"печень"_s));

    const Fields added = vitamin(u"Витамин D"_s, u"печень"_s);
    for (qsizetype i = 0; i < added.size(); ++i)
        addWindow.findChild<QPlainTextEdit *>(u"Memo"_s + QString::number(i + 1))->setPlainText(added[i]);
    QTest::mouseClick(addWindow.Button3, Qt::LeftButton);
    QCOMPARE(window->Box1->Count(), 3);

    QTest::keyClick(window->Box2, Qt::Key_F5);
    QVERIFY(window.waitLoaded());
    QCOMPARE(entries(window->Box1).last(), u"Витамин D"_s);
    QCOMPARE(window->Box1->currentEntry(), 2);
    QCOMPARE(window->Memo2->toPlainText(), u"действие Витамин C"_s);
    QCOMPARE(window->Tab->currentIndex(), 1);
    QVERIFY(window->Panel8->isVisible());
    QVERIFY(!window->Panel1->isVisible());
    QCOMPARE(window->Box2->currentText(), u"печень"_s);
    QCOMPARE(
        itemTexts(window->ListBox2), (QStringList { u"Витамин A"_s, u"Витамин B1"_s, u"Витамин C"_s, u"Витамин D"_s }));
}

// A reload after the chosen vitamin and food have gone from the store shows
// the page as at start.
void tst_EditWindow::reloadWithTheChoiceGone()
{
    FormsFixture fixture;
    fixture.writeStore(storeOf(ThreeVitamins));
    MainWindow window;
    window.start();
    pickWithMouse(window->Box2, entries(window->Box2).indexOf(u"морковь"_s));
    pickWithMouse(window->Box1, 0);
    fixture.writeStore(storeOf({ ThreeVitamins[1] }));
    window->ReloadItem->trigger();
    QVERIFY(window.waitLoaded());
    QCOMPARE(entries(window->Box1), QStringList { u"Витамин B1"_s });
    QCOMPARE(window->Box1->currentText(), u"Витамины"_s);
    QCOMPARE(window->Memo6->toPlainText(), QString());
    QCOMPARE(window->Box2->currentText(), u"Продукты"_s);
    QCOMPARE(window->ListBox2->count(), 0);
    QCOMPARE(entries(window->Box2), (QStringList { u"молоко"_s, u"печень"_s }));
}

void tst_EditWindow::undoPutsBackThePreviousStore_data()
{
    addAnswerRows();
}

void tst_EditWindow::undoPutsBackThePreviousStore()
{
    QFETCH(bool, yes);

    FormsFixture fixture;
    const QByteArray before = storeOf(ThreeVitamins);
    fixture.writeStore(before);
    MainWindow window;
    EditWindow *editor = openEditor(window, 1);
    editor->Fields.memos[0]->setPlainText(u"Ретинол"_s);
    QTest::mouseClick(editor->SaveButton, Qt::LeftButton);
    QVERIFY(window.waitLoaded());
    const QByteArray edited = fixture.readStore();
    QCOMPARE(entries(window->Box1).first(), u"Ретинол"_s);

    fixture.answer(yes);
    Q_EMIT window->N1->aboutToShow();
    QVERIFY(window->UndoItem->isEnabled());
    window->UndoItem->trigger();
    QVERIFY(window.waitLoaded());
    QCOMPARE(fixture.boxes().size(), 1);
    QCOMPARE(fixture.boxes().at(0).icon, QMessageBox::Question);
    QCOMPARE(fixture.boxes().at(0).text,
        u"Вернуть справочник к виду до последнего изменения или удаления записи? Нынешний вид останется резервной "
        u"копией: его вернёт тот же пункт меню."_s);
    QCOMPARE(fixture.readStore(), yes ? before : edited);
    // The store the step back replaced is the backup now.
    QCOMPARE(fixture.readStore(u"vit1.bak"_s), yes ? edited : before);
    QCOMPARE(entries(window->Box1).first(), yes ? u"Витамин A"_s : u"Ретинол"_s);
    // By its name the vitamin chosen is gone after the step back.
    QCOMPARE(window->Box1->currentEntry(), yes ? -1 : 0);
    Q_EMIT window->N1->aboutToShow();
    QCOMPARE(window->UndoItem->text(), yes ? u"Вер&нуть отменённое изменение"_s : u"От&менить последнее изменение"_s);
    if (!yes)
        return;

    // The step back taken back.
    fixture.clearBoxes();
    window->UndoItem->trigger();
    QVERIFY(window.waitLoaded());
    QCOMPARE(fixture.boxes().size(), 1);
    QCOMPARE(fixture.boxes().at(0).text,
        u"Вернуть изменение, которое было отменено? Нынешний вид справочника останется резервной копией."_s);
    QCOMPARE(fixture.readStore(), edited);
    QCOMPARE(fixture.readStore(u"vit1.bak"_s), before);
    QCOMPARE(entries(window->Box1).first(), u"Ретинол"_s);
    Q_EMIT window->N1->aboutToShow();
    QCOMPARE(window->UndoItem->text(), u"От&менить последнее изменение"_s);
}

void tst_EditWindow::deleteOfAChangedRecord_data()
{
    addAnswerRows();
}

// The record chosen changes in the file before the delete: nothing is
// deleted. The main window let its copy go for the delete, so it reads the
// store again whatever the answer to "read again?".
void tst_EditWindow::deleteOfAChangedRecord()
{
    QFETCH(bool, yes);

    FormsFixture fixture;
    fixture.writeStore(storeOf(ThreeVitamins));
    MainWindow window;
    window.start();
    pickWithMouse(window->Box1, 1);
    QList<Fields> changed = ThreeVitamins;
    changed[1][2] = u"норма от другой копии"_s;
    fixture.writeStore(storeOf(changed));
    forms::setAnswerHook([yes](const forms::ShownBox &box) { return box.text.startsWith(u"Удалить"_s) || yes; });
    window->DeleteRecordItem->trigger();
    QVERIFY(window.waitLoaded());

    QCOMPARE(fixture.boxes().size(), 2);
    QCOMPARE(fixture.boxes().at(1).text,
        u"Запись 2 изменилась в файле, пока её правили: файл записала другая программа или другая копия "
        u"справочника. Ничего не записано.\n\nПрочитать справочник из файла заново?"_s);
    QCOMPARE(fixture.readStore(), storeOf(changed));
    QCOMPARE(window->Box1->currentEntry(), 1);
    QCOMPARE(window->Memo3->toPlainText(), yes ? changed[1][2] : ThreeVitamins[1][2]);
}

void tst_EditWindow::undoAsksAboutLaterChanges_data()
{
    addAnswerRows();
}

// After the change, another window adds a record: the question says so, and
// only "Да" swaps; the add then waits in the backup.
void tst_EditWindow::undoAsksAboutLaterChanges()
{
    QFETCH(bool, yes);

    FormsFixture fixture;
    const QByteArray before = storeOf(ThreeVitamins);
    fixture.writeStore(before);
    MainWindow window;
    EditWindow *editor = openEditor(window, 1);
    editor->Fields.memos[0]->setPlainText(u"Ретинол"_s);
    QTest::mouseClick(editor->SaveButton, Qt::LeftButton);
    QVERIFY(window.waitLoaded());
    {
        TForm2 other(window->storeWriter());
        store::RecordFields fields;
        fields.fill("x");
        store::appendRecordToFile(other.Memo8, u"vit1"_s, fields);
    }
    const QByteArray added = fixture.readStore();

    fixture.answer(yes);
    window->UndoItem->trigger();
    QVERIFY(window.waitLoaded());
    QCOMPARE(fixture.boxes().size(), 1);
    QCOMPARE(fixture.boxes().at(0).text,
        u"После этого изменения справочник менялся ещё раз (в другом окне или другой программой). Вернуть "
        u"справочник к виду до последнего изменения или удаления записи? Нынешний вид останется резервной копией: "
        u"его вернёт тот же пункт меню."_s);
    QCOMPARE(fixture.readStore(), yes ? before : added);
    QCOMPARE(fixture.readStore(u"vit1.bak"_s), yes ? added : before);
}

// Garbage in the backup's place is refused with the reason, and nothing is
// swapped.
void tst_EditWindow::undoRefusesABackupThatIsNoStore()
{
    FormsFixture fixture;
    const QByteArray before = storeOf(ThreeVitamins);
    fixture.writeStore(before);
    const QByteArray garbage = QByteArray("a1\r\n\x98\x00\xff", 7).repeated(400);
    fixture.writeStore(garbage, u"vit1.bak"_s);
    MainWindow window;
    window.start();
    fixture.answer(true);
    window->UndoItem->trigger();
    QVERIFY(window.waitLoaded());
    QCOMPARE(fixture.boxes().size(), 2);
    QCOMPARE(fixture.boxes().at(1).icon, QMessageBox::Critical);
    QVERIFY2(fixture.boxes().at(1).text.startsWith(u"Резервная копия vit1.bak — не справочник из целых записей ("_s),
        qPrintable(fixture.boxes().at(1).text));
    QCOMPARE(fixture.readStore(), before);
    QCOMPARE(fixture.readStore(u"vit1.bak"_s), garbage);
}

// A backup that cannot be made (a folder in its place) leaves the edit
// saved, and the user is told so on a second line.
void tst_EditWindow::backupThatCannotBeMadeIsReported()
{
    FormsFixture fixture;
    fixture.writeStore(storeOf(ThreeVitamins));
    QVERIFY(QDir().mkdir(u"vit1.bak"_s));
    MainWindow window;
    EditWindow *editor = openEditor(window, 1);
    editor->Fields.memos[0]->setPlainText(u"Ретинол"_s);
    QTest::mouseClick(editor->SaveButton, Qt::LeftButton);
    QVERIFY(window.waitLoaded());
    QCOMPARE(fixture.boxes().size(), 1);
    QCOMPARE(fixture.boxes().at(0).text,
        u"Изменение сохранено, но резервную копию сделать не удалось: Cannot create file vit1.bak."_s);
    QCOMPARE(entries(window->Box1).first(), u"Ретинол"_s);
    QVERIFY(!editor->isVisible());
}

QTEST_MAIN(tst_EditWindow)
#include "tst_editwindow.moc"
