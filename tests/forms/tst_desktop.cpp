// SPDX-License-Identifier: GPL-3.0-or-later
#include "Desktop.h"
#include "EditWindow.h"
#include "FormsFixture.h"
#include "MainWindowDriver.h"
#include "RationWindow.h"
#include "SearchWindow.h"
#include "SourcesWindow.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Zelmora.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMetaEnum>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

// The program among the other windows of a desktop: the menus' letters in
// the Latin layout, Shift+F10, the secondary windows transient for the main
// one, and what a screen reader is told of every window.
class tst_Desktop : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void russianLetterOnKey_data();
    void russianLetterOnKey();
    void menuLettersInTheLatinLayout_data();
    void menuLettersInTheLatinLayout();
    void typingIsLeftAlone();
    void shiftF10OpensTheContextMenu_data();
    void shiftF10OpensTheContextMenu();
    void secondaryWindowsStayAboveTheMainWindow();
    void everyWindowIsSpoken();

private:
    std::unique_ptr<FormsFixture> m_fixture;
    std::unique_ptr<MainWindow> m_main;
    std::unique_ptr<TForm2> m_add;
    std::unique_ptr<TForm3> m_about;
};

void tst_Desktop::init()
{
    m_fixture = std::make_unique<FormsFixture>();
    m_fixture->writeStore(
        storeOf({ vitamin(u"Витамин A"_s, u"морковь;молоко"_s), vitamin(u"Витамин C"_s, u"апельсин;шиповник"_s) }));
    // Made as the program makes them: the main window first.
    m_main = std::make_unique<MainWindow>();
    m_add = std::make_unique<TForm2>((*m_main)->storeWriter());
    Form2 = m_add.get();
    m_about = std::make_unique<TForm3>();
    Form3 = m_about.get();
    QVERIFY(m_main->startActive());
}

void tst_Desktop::cleanup()
{
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    Form3 = nullptr;
    m_about.reset();
    Form2 = nullptr;
    m_add.reset();
    m_main.reset();
    QVERIFY(m_fixture->boxes().isEmpty());
    m_fixture.reset();
}

void tst_Desktop::russianLetterOnKey_data()
{
    QTest::addColumn<QChar>("typed");
    QTest::addColumn<QChar>("russian");
    QTest::newRow("a") << QChar(u'a') << QChar(u'ф');
    QTest::newRow("A") << QChar(u'A') << QChar(u'Ф');
    QTest::newRow("q, the first letter key") << QChar(u'q') << QChar(u'й');
    QTest::newRow("m, the last letter key") << QChar(u'm') << QChar(u'ь');
    QTest::newRow("[") << QChar(u'[') << QChar(u'х');
    QTest::newRow("}") << QChar(u'}') << QChar(u'Ъ');
    QTest::newRow(";") << QChar(u';') << QChar(u'ж');
    QTest::newRow("'") << QChar(u'\'') << QChar(u'э');
    QTest::newRow(",") << QChar(u',') << QChar(u'б');
    QTest::newRow(">") << QChar(u'>') << QChar(u'Ю');
    QTest::newRow("`") << QChar(u'`') << QChar(u'ё');
    QTest::newRow("~") << QChar(u'~') << QChar(u'Ё');
    QTest::newRow("digit: the same in both layouts") << QChar(u'1') << QChar();
    QTest::newRow("/: no letter") << QChar(u'/') << QChar();
    QTest::newRow("Cyrillic typed") << QChar(u'ф') << QChar();
}

void tst_Desktop::russianLetterOnKey()
{
    QFETCH(QChar, typed);
    QFETCH(QChar, russian);
    QCOMPARE(forms::russianLetterOnKey(typed), russian);
}

// With the Latin layout active, Alt and the key of a menu's Russian letter
// opens the menu, and in an open menu the key of an item's letter runs it.
void tst_Desktop::menuLettersInTheLatinLayout_data()
{
    QTest::addColumn<char>("menuKey");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<char>("itemKey");
    QTest::addColumn<QString>("item");
    QTest::newRow("Alt+A: Файл") << 'a' << u"N1"_s << '\0' << QString();
    QTest::newRow("Alt+C: Справка") << 'c' << u"N3"_s << '\0' << QString();
    QTest::newRow("Alt+A, L: Доб. Данных В БД") << 'a' << u"N1"_s << 'l' << u"N6"_s;
    QTest::newRow("Alt+A, J: Обновить") << 'a' << u"N1"_s << 'j' << u"ReloadItem"_s;
    QTest::newRow("Alt+A, G: Поиск…") << 'a' << u"N1"_s << 'g' << u"searchAction"_s;
    QTest::newRow("Alt+A, D: Выход") << 'a' << u"N1"_s << 'd' << u"N2"_s;
    QTest::newRow("Alt+C, J: О программе") << 'c' << u"N3"_s << 'j' << u"N5"_s;
    QTest::newRow("Alt+C, B: Источники сведений") << 'c' << u"N3"_s << 'b' << u"sourcesAction"_s;
    QTest::newRow("Alt+Q: no menu's letter") << 'q' << QString() << '\0' << QString();
}

void tst_Desktop::menuLettersInTheLatinLayout()
{
    QFETCH(char, menuKey);
    QFETCH(QString, menu);
    QFETCH(char, itemKey);
    QFETCH(QString, item);
    TForm1 *window = m_main->operator->();
    window->Box1->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), window->Box1);

    QTest::keyClick(QApplication::focusWidget(), menuKey, Qt::AltModifier);
    if (menu.isEmpty()) {
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
        return;
    }
    auto *opened = window->findChild<QMenu *>(menu);
    QVERIFY(opened);
    QTRY_VERIFY(opened->isVisible());
    if (item.isEmpty())
        return;
    QAction *expected = nullptr;
    for (QAction *action : opened->actions()) {
        if (action->objectName() == item)
            expected = action;
    }
    QVERIFY(expected);
    QSignalSpy triggered(expected, &QAction::triggered);
    QTest::keyClick(opened, itemKey);
    QTRY_COMPARE(triggered.count(), 1);
    for (QWidget *other : QApplication::topLevelWidgets()) {
        if (other != window)
            other->close();
    }
}

// Letters typed without Alt, Latin or Russian, go into the text field.
void tst_Desktop::typingIsLeftAlone()
{
    TForm1 *window = m_main->operator->();
    window->Memo2->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), window->Memo2);
    QTest::keyClicks(window->Memo2, u"ad"_s);
    typeKeys(window->Memo2, u"фв"_s);
    QCOMPARE(window->Memo2->toPlainText(), u"adфв"_s);
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
}

// Shift+F10 opens the focused text field's context menu, as the Menu key
// does, in every window.
void tst_Desktop::shiftF10OpensTheContextMenu_data()
{
    QTest::addColumn<std::function<QWidget *(TForm1 *)>>("field");
    QTest::newRow("vitamin page's text box") << std::function([](TForm1 *w) -> QWidget * { return w->Memo2; });
    QTest::newRow("Box1, for its line edit") << std::function([](TForm1 *w) -> QWidget * { return w->Box1; });
    QTest::newRow("add window's first field") << std::function([](TForm1 *) -> QWidget * {
        Form2->show();
        return Form2->Memo1;
    });
    QTest::newRow("search query") << std::function([](TForm1 *w) -> QWidget * {
        w->searchAction->trigger();
        return w->searchWindow()->findChild<QLineEdit *>(u"query"_s);
    });
}

void tst_Desktop::shiftF10OpensTheContextMenu()
{
    QFETCH(std::function<QWidget *(TForm1 *)>, field);
    QWidget *widget = field(m_main->operator->());
    QVERIFY(widget);
    widget->window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(widget->window()));
    widget->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), widget);

    // Some menus return at once, others (the combo boxes') only once closed:
    // whichever it is, the menu is noted and closed as soon as it is up.
    int items = -1;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            items = int(menu->actions().size());
            menu->close();
            poll.stop();
        }
    });
    poll.start(10);
    QTest::keyClick(widget, Qt::Key_F10, Qt::ShiftModifier);
    QTRY_VERIFY(items > 0);
}

// The add, edit, search, sources, ration and About windows are transient for the main window
// (WM_TRANSIENT_FOR under X, which Qt writes for dialog windows only), so
// the program has one taskbar entry; each stands where it always does.
void tst_Desktop::secondaryWindowsStayAboveTheMainWindow()
{
    TForm1 *window = m_main->operator->();
    const QPoint addAt = m_add->pos();
    const QPoint aboutAt = m_about->pos();
    const QPoint editAt = window->Editor->pos();

    window->N6->trigger();
    window->N5->trigger();
    window->searchAction->trigger();
    window->sourcesAction->trigger();
    window->rationAction->trigger();
    QList<QWidget *> secondary { m_add.get(), m_about.get(), window->searchWindow(), window->sourcesWindow(),
        window->rationWindow() };
    for (QWidget *shown : secondary) {
        QVERIFY(shown);
        QTRY_VERIFY(shown->isVisible());
        QVERIFY(shown->windowHandle());
        QCOMPARE(shown->windowHandle()->transientParent(), window->windowHandle());
        QCOMPARE(shown->windowType(), Qt::Dialog);
    }
    QCOMPARE(m_add->pos(), addAt);
    QCOMPARE(m_about->pos(), aboutAt);
    int ownEntries = 0;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->windowHandle() && !top->windowHandle()->transientParent())
            ++ownEntries;
    }
    QCOMPARE(ownEntries, 1);

    // The edit window, modal, the same.
    for (QWidget *shown : secondary)
        shown->close();
    window->openVitamin(1);
    window->EditRecordItem->trigger();
    QTRY_VERIFY(window->Editor->isVisible());
    QCOMPARE(window->Editor->windowHandle()->transientParent(), window->windowHandle());
    QCOMPARE(window->Editor->windowType(), Qt::Dialog);
    QCOMPARE(window->Editor->pos(), editAt);
    window->Editor->close();
}

// Every window's tree of accessible objects, as Qt's AT-SPI bridge hands it
// to a screen reader: every control that takes the focus has a name, the
// combo boxes and their line edits are named as what they choose, and "#" is
// a button. The walk is printed, control by control.
void tst_Desktop::everyWindowIsSpoken()
{
    TForm1 *window = m_main->operator->();
    window->N6->trigger();
    window->N5->trigger();
    window->searchAction->trigger();
    window->sourcesAction->trigger();
    QTRY_VERIFY(window->searchWindow() && window->searchWindow()->isVisible());
    QTRY_VERIFY(window->sourcesWindow() && window->sourcesWindow()->isVisible());
    window->rationAction->trigger();
    QTRY_VERIFY(window->rationWindow() && window->rationWindow()->isVisible());
    QWidget *const ration = window->rationWindow();
    auto *const rationProduct = ration->findChild<QComboBox *>(u"product"_s);
    QVERIFY(rationProduct && rationProduct->lineEdit());

    struct Expected {
        QObject *object;
        QAccessible::Role role;
        QString name;
    };
    const QList<Expected> expected {
        { window->Box1, QAccessible::ComboBox, u"Витамин"_s },
        { window->Box1->lineEdit(), QAccessible::EditableText, u"Витамин"_s },
        { window->Box2, QAccessible::ComboBox, u"Продукт"_s },
        { window->Box2->lineEdit(), QAccessible::EditableText, u"Продукт"_s },
        { m_about->Label6, QAccessible::Button, u"Закрыть"_s },
        { m_about.get(), QAccessible::Dialog, u"О программе"_s },
        { m_add.get(), QAccessible::Dialog, u"Zelmora Add TO DB"_s },
        { window->searchWindow(), QAccessible::Dialog, u"Поиск по справочнику"_s },
        { window->sourcesWindow(), QAccessible::Dialog, u"Источники сведений"_s },
        { window->Editor.get(), QAccessible::Dialog, u"Изменение записи"_s },
        // The ration window's boxes are named as Box1 and Box2 are, whatever
        // they show.
        { ration->findChild<QComboBox *>(u"group"_s), QAccessible::ComboBox, u"Для кого"_s },
        { rationProduct->lineEdit(), QAccessible::EditableText, u"Продукт"_s },
    };
    for (const Expected &e : expected) {
        QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(e.object);
        QVERIFY(spoken);
        QCOMPARE(spoken->role(), e.role);
        QCOMPARE(spoken->text(QAccessible::Name), e.name);
    }
    // The boxes say how they are used, and "Витамин" stays their name
    // whatever they show; their text is their value.
    window->openVitamin(2);
    QAccessibleInterface *box1 = QAccessible::queryAccessibleInterface(window->Box1);
    QCOMPARE(box1->text(QAccessible::Name), u"Витамин"_s);
    QCOMPARE(box1->text(QAccessible::Value), u"Витамин C"_s);
    QVERIFY(!box1->text(QAccessible::Description).isEmpty());
    QCOMPARE(box1->childCount(), 2);
    QCOMPARE(box1->child(1)->object(), window->Box1->lineEdit());
    // "#" is pressed by a screen reader's press action.
    QAccessibleInterface *close = QAccessible::queryAccessibleInterface(m_about->Label6);
    QVERIFY(close->actionInterface());
    QVERIFY(close->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

    const std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *node, int depth) {
        const QAccessible::State state = node->state();
        const QString name = node->text(QAccessible::Name);
        const char *role = QMetaEnum::fromType<QAccessible::Role>().valueToKey(node->role());
        qInfo().noquote() << QString(depth * 2, u' ') + u"%1 «%2»"_s.arg(QString::fromLatin1(role), name)
                          << node->object()->objectName();
        if (state.focusable && !state.invisible && !state.disabled)
            QVERIFY2(!name.trimmed().isEmpty(), qPrintable(node->object()->objectName() + u" has no name"_s));
        for (int i = 0; i < node->childCount(); ++i) {
            if (QAccessibleInterface *child = node->child(i); child && child->object())
                walk(child, depth + 1);
        }
    };
    for (QWidget *shown :
        { static_cast<QWidget *>(window), static_cast<QWidget *>(m_add.get()), static_cast<QWidget *>(m_about.get()),
            static_cast<QWidget *>(window->searchWindow()), static_cast<QWidget *>(window->sourcesWindow()), ration }) {
        walk(QAccessible::queryAccessibleInterface(shown), 0);
        if (QTest::currentTestFailed())
            return;
    }
    window->N5->trigger();
    QTRY_VERIFY(m_about->isActiveWindow());
    close->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_VERIFY(!m_about->isVisible());

    // The edit window, with the chosen vitamin's record.
    window->openVitamin(1);
    window->EditRecordItem->trigger();
    QTRY_VERIFY(window->Editor->isVisible());
    walk(QAccessible::queryAccessibleInterface(window->Editor.get()), 0);
    window->Editor->close();
}

QTEST_MAIN(tst_Desktop)
#include "tst_desktop.moc"
