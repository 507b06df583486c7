// SPDX-License-Identifier: GPL-3.0-or-later
#include "Error.h"

#include <QTest>

using namespace Qt::StringLiterals;

class tst_Error : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void texts_data();
    void texts();
    void fullStop_data();
    void fullStop();
};

void tst_Error::texts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("open") << store::Error::cannotOpenFile(u"vit1"_s).text() << u"Cannot open file vit1"_s;
    QTest::newRow("create") << store::Error::cannotCreateFile(u"vit1"_s).text() << u"Cannot create file vit1"_s;
    QTest::newRow("write") << store::Error::streamWrite().text() << u"Stream write error"_s;
    QTest::newRow("capacity") << store::Error::textExceedsCapacity().text() << u"Text exceeds memo capacity"_s;
    QTest::newRow("integer") << store::Error::notAnInteger(u"x y"_s).text() << u"'x y' is not a valid integer value"_s;
    QTest::newRow("index") << store::Error::listIndexOutOfBounds(-1).text() << u"List index out of bounds (-1)"_s;
}

void tst_Error::texts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

void tst_Error::fullStop_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << u"Cannot open file vit1"_s << u"Cannot open file vit1."_s;
    QTest::newRow("parenthesis") << u"List index out of bounds (-1)"_s << u"List index out of bounds (-1)"_s;
    QTest::newRow("quote") << u"'a' is not a valid integer value"_s << u"'a' is not a valid integer value."_s;
    QTest::newRow("full stop itself") << u"Done."_s << u"Done."_s;
    QTest::newRow("slash is above the stop") << u"a/"_s << u"a/."_s;
    QTest::newRow("comma is below") << u"a,"_s << u"a,"_s;
    QTest::newRow("Cyrillic") << u"Ошибка"_s << u"Ошибка."_s;
    QTest::newRow("empty") << QString() << QString();
    // The rule is the first line's; a cause line below stays as it is.
    QTest::newRow("cause line") << u"Stream write error\nНа диске не осталось места"_s
                                << u"Stream write error.\nНа диске не осталось места"_s;
    QTest::newRow("cause under a parenthesis")
        << u"List index out of bounds (-1)\nx"_s << u"List index out of bounds (-1)\nx"_s;
}

void tst_Error::fullStop()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(store::errorBoxText(text), shown);
}

QTEST_GUILESS_MAIN(tst_Error)
#include "tst_error.moc"
