// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Child.h"
#include "StoreOracle.h"

#include <QByteArray>
#include <QList>
#include <QTest>

// Stores that are not what the add window writes, for the whole read path:
// each must load, be browsed and take one more record without a crash, and
// after that add every non-blank line it had must still be there, byte for
// byte and in order.
namespace rel {

struct BadInput {
    const char *name;
    QByteArray bytes;
    int number; // the new record's number
    QByteArray failure; // the add's error text, empty when it succeeds
};

inline QByteArray withLineEnds(const QByteArray &crlfStore, const QByteArray &lineEnd)
{
    QByteArray bytes = crlfStore;
    return bytes.replace("\r\n", lineEnd);
}

inline QList<BadInput> badInputs()
{
    const QByteArray three = makeStore(3, 30);
    QByteArray mixed = three;
    for (qsizetype at = mixed.indexOf("\r\n"), n = 0; at >= 0; at = mixed.indexOf("\r\n", at + 1), ++n) {
        if (n % 3 == 1)
            mixed.replace(at, 2, "\n");
        else if (n % 3 == 2)
            mixed.replace(at, 2, "\r");
    }
    QByteArray controls = three;
    controls.replace("\xc2\xe8\xf2", QByteArray("\x01\x02\x1b\x7f\x98\x9f\t\x0b\x0c", 9));
    QByteArray nul = three;
    nul.replace(nul.indexOf("\xc2\xe8\xf2"), 1, QByteArray("\0", 1));
    nul.insert(nul.indexOf("\r\nd2"), QByteArray("\r\n\0\0\r\n", 6));

    QByteArray longLines;
    for (int number = 1; number <= 2; ++number) {
        for (const char tag : QByteArrayView(Tags))
            longLines += tag + QByteArray::number(number) + "\r\n" + QByteArray(5000, char(0xe0 + number)) + "\r\n";
    }
    QByteArray manyFoods = "a1\r\nfoods\r\nf1\r\n";
    for (int i = 0; i < 10000; ++i)
        manyFoods += "\xef\xf0\xee\xe4\xf3\xea\xf2 " + QByteArray::number(i) + ';';
    manyFoods += "\r\n";
    QByteArray spreadFoods;
    for (int number = 1; number <= 500; ++number) {
        for (const char tag : QByteArrayView(Tags)) {
            spreadFoods += tag + QByteArray::number(number) + "\r\n";
            if (tag != 'f') {
                spreadFoods += "v" + QByteArray::number(number) + "\r\n";
                continue;
            }
            for (int i = 0; i < 20; ++i)
                spreadFoods += "\xe5\xe4\xe0 " + QByteArray::number(number * 20 + i) + (i < 19 ? ";" : "\r\n");
        }
    }

    return {
        { "empty file", QByteArray(), 1, {} },
        { "only line breaks", "\r\n\r\n\n\r\r\n\n\n", 1, {} },
        { "CR line ends", withLineEnds(three, "\r"), 4, {} },
        { "LF line ends", withLineEnds(three, "\n"), 4, {} },
        { "mixed line ends", mixed, 4, {} },
        { "NUL bytes", nul, 4, {} },
        { "0x98 and control bytes", controls, 4, {} },
        { "one 50 MB line", QByteArray(50 << 20, 'v'), 1, {} },
        { "5000-character lines", longLines, 3, {} },
        { "tag line at the very end", three + "a4\r\nx\r\nf4", 5, {} },
        { "tag line at the very end, no value", three + "f4\r\n", 4, {} },
        { "tags out of order", "k3\r\nk\r\na3\r\nthree\r\nf1\r\none\r\na1\r\nx\r\na2\r\ntwo\r\nf2\r\nm;n\r\n", 3, {} },
        { "duplicate tags", three + "a2\r\nagain\r\nf2\r\nm;m\r\nf2\r\nn\r\n", 3, {} },
        { "blank lines between fields", withLineEnds(three, "\r\n \r\n\r\n"), 4, {} },
        // Only an empty line and a single space are blank; equal lines in a
        // row are each a line of their own.
        { "adjacent identical lines", "a1\r\nsame\r\nsame\r\ns1\r\nx\r\nx\r\nx\r\nf1\r\nm\r\nm\r\n", 2, {} },
        { "lines of spaces and tabs", "a1\r\n  \r\ns1\r\n\t\r\n \t\r\nd1\r\n       \r\nf1\r\n\t\t\t\t\t\t\t\r\n", 2,
            {} },
        { "a food list of 10000 items", manyFoods, 2, {} },
        { "10000 foods in 500 records", spreadFoods, 501, {} },
        { "tag number past 32 bits", "a2147483648\r\nbig\r\n", 0, "'2147483648' is not a valid integer value" },
        { "last record number 2147483647", three + "a2147483647\r\nlast\r\n", 0,
            "'2147483648' is not a valid integer value" },
    };
}

inline void addBadInputRows()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("number");
    QTest::addColumn<QByteArray>("failure");
    for (const BadInput &input : badInputs())
        QTest::newRow(input.name) << input.bytes << input.number << input.failure;
}

// Checks the store after one add of `fields` as record `number` to `before`:
// its non-blank lines are those it had, then the new record's fourteen, and
// every field's tag line is followed by its value line (none of these stores
// holds a value that reads as a tag line).
inline void verifyAdded(
    const QByteArray &before, const QByteArray &after, int number, const store::RecordFields &fields)
{
    const QList<QByteArray> expected = linesAfterAdd(before, number, fields);
    const QList<QByteArray> found = nonBlank(linesOf(after));
    QCOMPARE(found.size(), expected.size());
    for (qsizetype i = 0; i < found.size(); ++i) {
        if (found[i] != expected[i])
            QFAIL(qPrintable(QStringLiteral("line %1 differs").arg(i)));
    }
    QVERIFY(after.endsWith("\r\n"));
    const QList<QByteArray> lines = linesOf(after);
    const qsizetype bare = tagLineWithoutValue(lines);
    QVERIFY2(bare < 0,
        qPrintable(QStringLiteral("tag line %1 ('%2') has no value line")
                       .arg(bare)
                       .arg(QString::fromLatin1(bare < 0 ? QByteArray() : lines[bare]))));
}

} // namespace rel
