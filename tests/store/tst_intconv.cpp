// SPDX-License-Identifier: GPL-3.0-or-later
#include "Error.h"
#include "IntConv.h"

#include <QTest>

using namespace Qt::StringLiterals;

class tst_IntConv : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void accepted_data();
    void accepted();
    void rejected_data();
    void rejected();
};

void tst_IntConv::accepted_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "42"_ba << 42;
    QTest::newRow("zero") << "0"_ba << 0;
    QTest::newRow("leading zeros") << "007"_ba << 7;
    QTest::newRow("leading spaces") << "   12"_ba << 12;
    QTest::newRow("plus") << "+5"_ba << 5;
    QTest::newRow("minus") << "-5"_ba << -5;
    QTest::newRow("max") << "2147483647"_ba << 2147483647;
    QTest::newRow("min") << "-2147483648"_ba << int(-2147483647 - 1);
    QTest::newRow("dollar hex") << "$1F"_ba << 31;
    QTest::newRow("x hex") << "x1f"_ba << 31;
    QTest::newRow("X hex") << "XfF"_ba << 255;
    QTest::newRow("0x hex") << "0x10"_ba << 16;
    QTest::newRow("0X hex") << "0XA"_ba << 10;
    QTest::newRow("eight digits wrap") << "$FFFFFFFF"_ba << -1;
    QTest::newRow("sign bit") << "$80000000"_ba << int(-2147483647 - 1);
    QTest::newRow("leading hex zeros are not significant") << "$000000001"_ba << 1;
    QTest::newRow("spaces before hex") << "  $10"_ba << 16;
}

void tst_IntConv::accepted()
{
    QFETCH(QByteArray, text);
    QFETCH(int, value);
    QCOMPARE(store::StrToInt(text), value);
}

void tst_IntConv::rejected_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << ""_ba << u"'' is not a valid integer value"_s;
    QTest::newRow("spaces only") << "  "_ba << u"'  ' is not a valid integer value"_s;
    QTest::newRow("trailing space") << "12 "_ba << u"'12 ' is not a valid integer value"_s;
    QTest::newRow("letters") << "scorbic"_ba << u"'scorbic' is not a valid integer value"_s;
    QTest::newRow("sign only") << "-"_ba << u"'-' is not a valid integer value"_s;
    QTest::newRow("over max") << "2147483648"_ba << u"'2147483648' is not a valid integer value"_s;
    QTest::newRow("under min") << "-2147483649"_ba << u"'-2147483649' is not a valid integer value"_s;
    QTest::newRow("nine hex digits") << "$100000000"_ba << u"'$100000000' is not a valid integer value"_s;
    QTest::newRow("hex without digits") << "0x"_ba << u"'0x' is not a valid integer value"_s;
    QTest::newRow("signed hex") << "-$10"_ba << u"'-$10' is not a valid integer value"_s;
    QTest::newRow("bad hex digit") << "$1G"_ba << u"'$1G' is not a valid integer value"_s;
    QTest::newRow("tab is not a space") << "\t1"_ba << u"'\t1' is not a valid integer value"_s;
    QTest::newRow("Cyrillic decoded") << "\xe0\xe1"_ba << u"'аб' is not a valid integer value"_s;
}

void tst_IntConv::rejected()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    try {
        store::StrToInt(text);
        QFAIL("accepted");
    } catch (const store::Error &error) {
        QCOMPARE(error.text(), message);
    }
}

QTEST_GUILESS_MAIN(tst_IntConv)
#include "tst_intconv.moc"
