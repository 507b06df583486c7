// SPDX-License-Identifier: GPL-3.0-or-later
#include "Error.h"
#include "FormsFixture.h"
#include "Support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

struct SeenBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    bool centred = false;
    bool closed = false;
};

// Looks at the real modal box once it is up, then presses `key` on it, or
// clicks the button captioned `click` when one is given.
void inspectNextBox(SeenBox &seen, Qt::Key key, const QString &click = {})
{
    QTimer::singleShot(0, [&seen, key, click] {
        QTRY_VERIFY(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        seen.caption = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        for (QAbstractButton *button : box->buttons())
            seen.buttons.append(button->text());
        const QPoint centre = box->frameGeometry().center();
        const QPoint screen = QGuiApplication::primaryScreen()->availableGeometry().center();
        seen.centred = (centre - screen).manhattanLength() <= 2;
        if (click.isEmpty()) {
            QTest::keyClick(box, key);
        } else {
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == click)
                    button->click();
            }
        }
        seen.closed = true;
    });
}

} // namespace

class tst_Support : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void guardShowsStoreErrorsAndGoesOn();
    void guardCatchesOtherExceptions();
    void realBoxes_data();
    void realBoxes();
    void realQuestion_data();
    void realQuestion();
};

void tst_Support::guardShowsStoreErrorsAndGoesOn()
{
    FormsFixture fixture;
    bool after = false;
    forms::runHandler([&] {
        throw store::Error::cannotOpenFile(u"vit1"_s);
        after = true;
    });
    QVERIFY(!after);
    QCOMPARE(fixture.boxes().size(), 1);
    QCOMPARE(fixture.boxes().at(0).caption, u"Zelmoraa"_s);
    QCOMPARE(fixture.boxes().at(0).text, u"Cannot open file vit1."_s);
    QCOMPARE(fixture.boxes().at(0).icon, QMessageBox::Critical);

    forms::runHandler([] { throw store::Error::listIndexOutOfBounds(-1); });
    QCOMPARE(fixture.boxes().at(1).text, u"List index out of bounds (-1)"_s);

    forms::runHandler([] {});
    QCOMPARE(fixture.boxes().size(), 2);
}

void tst_Support::guardCatchesOtherExceptions()
{
    FormsFixture fixture;
    forms::runHandler([] { throw std::bad_alloc(); });
    QCOMPARE(fixture.boxes().size(), 1);
    QCOMPARE(fixture.boxes().at(0).icon, QMessageBox::Critical);
}

void tst_Support::realBoxes_data()
{
    QTest::addColumn<bool>("error");
    QTest::addColumn<int>("key");
    QTest::newRow("message, Enter") << false << int(Qt::Key_Return);
    QTest::newRow("message, Esc") << false << int(Qt::Key_Escape);
    QTest::newRow("error box, Enter") << true << int(Qt::Key_Return);
    QTest::newRow("error box, Esc") << true << int(Qt::Key_Escape);
}

void tst_Support::realBoxes()
{
    QFETCH(bool, error);
    QFETCH(int, key);
    SeenBox seen;
    inspectNextBox(seen, Qt::Key(key));
    if (error)
        forms::showErrorBox(u"Stream write error"_s);
    else
        forms::showMessage(u"Запись в Базу данных произведена успешно!"_s);
    QVERIFY(seen.closed);
    QCOMPARE(seen.caption, u"Zelmoraa"_s);
    QCOMPARE(seen.text, error ? u"Stream write error."_s : u"Запись в Базу данных произведена успешно!"_s);
    QCOMPARE(seen.icon, error ? QMessageBox::Critical : QMessageBox::NoIcon);
    QCOMPARE(seen.buttons, QStringList { u"OK"_s });
    QVERIFY(seen.centred);
}

void tst_Support::realQuestion_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("click");
    QTest::addColumn<bool>("answer");
    QTest::newRow("Enter gives the default, Нет") << int(Qt::Key_Return) << QString() << false;
    QTest::newRow("Esc") << int(Qt::Key_Escape) << QString() << false;
    QTest::newRow("Да clicked") << 0 << u"Да"_s << true;
    QTest::newRow("Нет clicked") << 0 << u"Нет"_s << false;
}

void tst_Support::realQuestion()
{
    QFETCH(int, key);
    QFETCH(QString, click);
    QFETCH(bool, answer);
    SeenBox seen;
    inspectNextBox(seen, Qt::Key(key), click);
    QCOMPARE(forms::askQuestion(u"Удалить запись «Витамин C»?"_s), answer);
    QVERIFY(seen.closed);
    QCOMPARE(seen.caption, u"Zelmoraa"_s);
    QCOMPARE(seen.text, u"Удалить запись «Витамин C»?"_s);
    QCOMPARE(seen.icon, QMessageBox::Question);
    QCOMPARE(seen.buttons, (QStringList { u"Да"_s, u"Нет"_s }));
    QVERIFY(seen.centred);
}

QTEST_MAIN(tst_Support)
#include "tst_support.moc"
