#include "Cp1251.h"
#include "Error.h"

#include <QScopeGuard>
#include <QTest>

#include <iconv.h>

using namespace Qt::StringLiterals;

class tst_Error : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void texts_data();
    void texts();
    void fullStop_data();
    void fullStop();
    void cp1251RoundTrip();
    void cp1251Unencodable();
    void cp1251AgreesWithIconv();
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

void tst_Error::cp1251RoundTrip()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = store::cp1251::decode(all);
    QCOMPARE(text.size(), 256);
    QCOMPARE(text.at(0xC0), QChar(u'А'));
    QCOMPARE(text.at(0xFF), QChar(u'я'));
    QCOMPARE(text.at(0xA8), QChar(u'Ё'));
    QCOMPARE(text.at(0xB9), QChar(u'№'));
    QString unencodable;
    QCOMPARE(store::cp1251::encode(text, &unencodable), all);
    QVERIFY(unencodable.isEmpty());
}

void tst_Error::cp1251Unencodable()
{
    QString unencodable;
    const QByteArray bytes = store::cp1251::encode(u"β-каротин, β, 😀 и ☺"_s, &unencodable);
    QCOMPARE(unencodable, u"β😀☺"_s);
    QCOMPARE(bytes, "?-\xea\xe0\xf0\xee\xf2\xe8\xed, ?, ? \xe8 ?"_ba);
}

// Every byte of the upper half decodes to the character glibc's own
// Windows-1251 table gives it. 0x98, which the code page leaves undefined,
// is the one byte iconv refuses; it decodes to U+0098.
void tst_Error::cp1251AgreesWithIconv()
{
    const iconv_t toUtf32 = iconv_open("UTF-32LE", "CP1251");
    QVERIFY2(toUtf32 != iconv_t(-1), "iconv has no CP1251");
    const auto close = qScopeGuard([toUtf32] { iconv_close(toUtf32); });
    for (int b = 0x80; b <= 0xFF; ++b) {
        char in = char(b);
        char32_t out = 0;
        char *inPtr = &in;
        char *outPtr = reinterpret_cast<char *>(&out);
        size_t inLeft = 1;
        size_t outLeft = sizeof out;
        const bool converted = iconv(toUtf32, &inPtr, &inLeft, &outPtr, &outLeft) != size_t(-1);
        const QString decoded = store::cp1251::decode(QByteArrayView(&in, 1));
        const QByteArray where = QByteArray::number(b, 16);
        if (b == 0x98) {
            QVERIFY2(!converted, where.constData());
            QCOMPARE(decoded, QString(QChar(0x98)));
            continue;
        }
        QVERIFY2(converted, where.constData());
        QVERIFY2(decoded == QString::fromUcs4(&out, 1), where.constData());
    }
}

QTEST_GUILESS_MAIN(tst_Error)
#include "tst_error.moc"
