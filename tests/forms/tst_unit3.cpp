// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormsFixture.h"
#include "Unit3.h"
#include "Zelmora.h"

#include <QAccessible>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

class tst_Unit3 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void cardLayout();
    void cardColours();
    void click_data();
    void click();
    void closesWhenAnotherWindowOfTheProgramIsActivated();
    void staysOpenWhenAnotherProgramIsActivated();
    void staysOpenWhenShownFromAMenu();
    void opensAgainAfterEachClose_data();
    void opensAgainAfterEachClose();
    void closingNeverEndsTheProgram();
    void fromTheMainWindowsMenu();
    void keysClose_data();
    void keysClose();
    void closeMarkIsReachableAndSpoken();
    void textReadsOnADarkPalette();

private:
    void showCard();

    std::unique_ptr<FormsFixture> m_fixture;
    std::unique_ptr<TForm3> m_card;
    std::unique_ptr<QWidget> m_other; // another window of the program
};

void tst_Unit3::init()
{
    m_fixture = std::make_unique<FormsFixture>();
    m_other = std::make_unique<QWidget>();
    m_other->setGeometry(600, 400, 200, 100);
    m_card = std::make_unique<TForm3>();
    Form3 = m_card.get();
}

void tst_Unit3::cleanup()
{
    Form3 = nullptr;
    m_card.reset();
    m_other.reset();
    // The handlers report errors through the box recorder: none is expected.
    QVERIFY(m_fixture->boxes().isEmpty());
    m_fixture.reset();
}

// As the main window's menu shows it.
void tst_Unit3::showCard()
{
    m_card->show();
    m_card->raise();
    m_card->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_card.get()));
}

void tst_Unit3::cardLayout()
{
    showCard();
    QVERIFY(m_card->windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(m_card->frameGeometry(), QRect(317, 179, 321, 146));
    QCOMPARE(m_card->minimumSize(), m_card->maximumSize());

    const QList<QLabel *> labels = m_card->Panel1->findChildren<QLabel *>();
    QCOMPARE(labels.size(), 6);
    for (const QLabel *label : labels) {
        const QByteArray name = label->objectName().toUtf8();
        const QFontInfo font(label->font());
        if (label == m_card->Label6) {
            QCOMPARE(font.family(), u"Liberation Mono"_s);
            QVERIFY(font.bold());
        } else {
            QCOMPARE(font.family(), u"Liberation Serif"_s);
            QVERIFY2(font.italic(), name.constData());
        }
        // The text shows whole within the label, and the label within the panel.
        const QSize text = QFontMetrics(label->font()).size(0, label->text());
        QVERIFY2(text.width() <= label->width(), (name + " " + QByteArray::number(text.width())).constData());
        QVERIFY2(text.height() <= label->height() + 1, name.constData());
        QVERIFY2(m_card->Panel1->rect().contains(label->geometry()), name.constData());
        for (const QLabel *other : labels) {
            if (other != label)
                QVERIFY2(!other->geometry().intersects(label->geometry()), name.constData());
        }
    }
    QVERIFY(m_card->rect().contains(m_card->Panel1->geometry()));
    // The author and the contact are the project's own.
    QVERIFY(m_card->Label9->text().startsWith(u"Создатель: "_s));
    QVERIFY(m_card->Label7->text().startsWith(u"обрашятся на email: "_s));
    QVERIFY(m_card->Label7->text().endsWith(u"@example.org"_s));
}

void tst_Unit3::cardColours()
{
    showCard();
    const QImage card = m_card->grab().toImage();
    // The card's margin outside the panel, and the panel's face in a spot
    // that no label covers (between the title and "#").
    QCOMPARE(QColor(card.pixel(3, 3)), QColor(0x8A, 0xA0, 0xB7));
    QCOMPARE(QColor(card.pixel(8 + 200, 8 + 12)), QColor(0x9A, 0xAD, 0xC0));
}

void tst_Unit3::click_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("closes");
    QTest::newRow("left on #") << u"Label6"_s << Qt::LeftButton << true;
    QTest::newRow("right on #") << u"Label6"_s << Qt::RightButton << false;
    QTest::newRow("left on the title") << u"Label3"_s << Qt::LeftButton << false;
}

void tst_Unit3::click()
{
    QFETCH(QString, label);
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, closes);
    showCard();
    auto *target = m_card->findChild<QLabel *>(label);
    QVERIFY(target);
    QTest::mouseClick(target, button);
    if (closes)
        QTRY_VERIFY(!m_card->isVisible());
    else
        QVERIFY(m_card->isVisible());
}

void tst_Unit3::closesWhenAnotherWindowOfTheProgramIsActivated()
{
    m_other->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_other.get()));
    for (int round = 0; round < 2; ++round) {
        showCard();
        QVERIFY(m_card->isVisible());
        m_other->activateWindow();
        QTRY_VERIFY(!m_card->isVisible());
        QVERIFY(m_other->isVisible());
    }
}

void tst_Unit3::staysOpenWhenAnotherProgramIsActivated()
{
    m_other->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_other.get()));
    showCard();
    // What Qt reports when a window of another program takes the focus.
    Q_EMIT qApp->focusWindowChanged(nullptr);
    QVERIFY(m_card->isVisible());
    // Coming back to the program through another of its windows closes it.
    m_other->activateWindow();
    QTRY_VERIFY(!m_card->isVisible());
}

void tst_Unit3::staysOpenWhenShownFromAMenu()
{
    m_other->show();
    m_other->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_other.get()));
    // Shown from the main window's menu, the card is visible before it is
    // activated, and meanwhile the closing popup hands the focus back to the
    // main window: under X the focus change for that arrives first.
    m_card->show();
    m_card->raise();
    m_card->activateWindow();
    Q_EMIT qApp->focusWindowChanged(m_other->windowHandle());
    QVERIFY(QTest::qWaitForWindowActive(m_card.get()));
    QVERIFY(m_card->isVisible());
    // Activating the other window now is a real change of window.
    m_other->activateWindow();
    QTRY_VERIFY(!m_card->isVisible());
}

void tst_Unit3::opensAgainAfterEachClose_data()
{
    QTest::addColumn<bool>("byClick");
    QTest::newRow("closed by another window") << false;
    QTest::newRow("closed by #") << true;
}

// Each showing starts afresh: the focus the closing menu hands back to the
// main window must not count as a deactivation at the second showing or any
// later one.
void tst_Unit3::opensAgainAfterEachClose()
{
    QFETCH(bool, byClick);
    m_other->show();
    m_other->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_other.get()));
    for (int showing = 1; showing <= 3; ++showing) {
        m_card->show();
        m_card->raise();
        m_card->activateWindow();
        Q_EMIT qApp->focusWindowChanged(m_other->windowHandle());
        QVERIFY2(QTest::qWaitForWindowActive(m_card.get()), qPrintable(u"showing %1"_s.arg(showing)));
        QVERIFY2(m_card->isVisible(), qPrintable(u"showing %1"_s.arg(showing)));
        if (showing == 3)
            break;
        if (byClick)
            QTest::mouseClick(m_card->Label6, Qt::LeftButton);
        else
            m_other->activateWindow();
        QTRY_VERIFY(!m_card->isVisible());
        m_other->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_other.get()));
    }
}

void tst_Unit3::closingNeverEndsTheProgram()
{
    showCard();
    // Closed inside the running event loop, where Qt ends the program once
    // the last window that may end it is closed: the card is not one.
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    QTimer::singleShot(0, m_card.get(), [this] {
        QTest::mouseClick(m_card->Label6, Qt::LeftButton);
        QCoreApplication::exit(0);
    });
    QApplication::exec();
    QVERIFY(!m_card->isVisible());
    QCOMPARE(lastClosed.size(), 0);
}

void tst_Unit3::fromTheMainWindowsMenu()
{
    FormsFixture::writeStore("a1\r\nC\r\ns1\r\nx\r\nd1\r\nx\r\nf1\r\nx\r\nh1\r\nx\r\nj1\r\nx\r\nk1\r\nx\r\n");
    TForm1 main;
    Form1 = &main;
    const auto resetMain = qScopeGuard([] { Form1 = nullptr; });
    main.show();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    for (int round = 0; round < 2; ++round) {
        main.N5->trigger();
        QVERIFY(QTest::qWaitForWindowActive(m_card.get()));
        main.activateWindow();
        QTRY_VERIFY(!m_card->isVisible());
    }
}

void tst_Unit3::keysClose_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Esc") << Qt::Key_Escape << Qt::KeyboardModifiers() << true;
    QTest::newRow("Return") << Qt::Key_Return << Qt::KeyboardModifiers() << true;
    QTest::newRow("keypad Enter") << Qt::Key_Enter << Qt::KeyboardModifiers(Qt::KeypadModifier) << true;
    QTest::newRow("Space") << Qt::Key_Space << Qt::KeyboardModifiers() << true;
    QTest::newRow("a letter") << Qt::Key_A << Qt::KeyboardModifiers() << false;
    QTest::newRow("Ctrl+Return") << Qt::Key_Return << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
}

// The keys go where the user's keys go: to the control with the focus.
void tst_Unit3::keysClose()
{
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, closes);
    showCard();
    QTRY_VERIFY(QApplication::focusWidget() != nullptr);
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    QCOMPARE(m_card->isVisible(), !closes);
}

void tst_Unit3::closeMarkIsReachableAndSpoken()
{
    for (int round = 0; round < 2; ++round) {
        showCard();
        QTRY_COMPARE(QApplication::focusWidget(), m_card->Label6);
        QTest::keyClick(m_card->Label6, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), m_card->Label6);
        m_card->close();
    }
    // What a screen reader is told about it.
    showCard();
    QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(m_card->Label6);
    QVERIFY(spoken);
    QCOMPARE(spoken->text(QAccessible::Name), u"Закрыть"_s);
    QVERIFY(spoken->text(QAccessible::Description).contains(u"Esc"_s));
    QVERIFY(spoken->state().focusable);
    QTRY_VERIFY(spoken->state().focused);
}

// WCAG's contrast ratio of two colours.
static double contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Under a dark desktop palette (light text on dark) the card keeps its blue
// and its text stays dark on it: the darkest pixel of each label, its text,
// stands out from the panel as it does in the light palette.
void tst_Unit3::textReadsOnADarkPalette()
{
    const QPalette previous = QApplication::palette();
    const auto restore = qScopeGuard([&] { QApplication::setPalette(previous); });
    QPalette dark(QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::ButtonText, Qt::white);
    QApplication::setPalette(dark);
    Form3 = nullptr;
    m_card = std::make_unique<TForm3>();
    Form3 = m_card.get();
    showCard();

    const QImage card = m_card->grab().toImage();
    const QColor panel(0x9A, 0xAD, 0xC0);
    QCOMPARE(QColor(card.pixel(3, 3)), QColor(0x8A, 0xA0, 0xB7));
    QCOMPARE(QColor(card.pixel(8 + 200, 8 + 12)), panel);
    for (const QLabel *label : m_card->Panel1->findChildren<QLabel *>()) {
        const QRect area = label->geometry().translated(m_card->Panel1->pos());
        double best = 1;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x)
                best = std::max(best, contrast(QColor(card.pixel(x, y)), panel));
        }
        QVERIFY2(best >= 7, qPrintable(label->objectName() + u' ' + QString::number(best)));
    }
}

QTEST_MAIN(tst_Unit3)
#include "tst_unit3.moc"
