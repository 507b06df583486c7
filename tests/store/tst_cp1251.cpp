// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cp1251.h"

#include <QScopeGuard>
#include <QTest>

#include <iconv.h>

using namespace Qt::StringLiterals;

// The codec between the store's bytes and the windows' text.
class tst_Cp1251 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cp1251RoundTrip();
    void cp1251Unencodable();
    void cp1251AgreesWithIconv();
};

void tst_Cp1251::cp1251RoundTrip()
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

void tst_Cp1251::cp1251Unencodable()
{
    QString unencodable;
    const QByteArray bytes = store::cp1251::encode(u"β-каротин, β, 😀 и ☺"_s, &unencodable);
    QCOMPARE(unencodable, u"β😀☺"_s);
    QCOMPARE(bytes, "?-\xea\xe0\xf0\xee\xf2\xe8\xed, ?, ? \xe8 ?"_ba);
}

// Every byte of the upper half decodes to the character glibc's own
// Windows-1251 table gives it. 0x98, which the code page leaves undefined,
// is the one byte iconv refuses; it decodes to U+0098.
void tst_Cp1251::cp1251AgreesWithIconv()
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

QTEST_GUILESS_MAIN(tst_Cp1251)
#include "tst_cp1251.moc"
