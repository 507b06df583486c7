// SPDX-License-Identifier: GPL-3.0-or-later
#include "PrefixIndex.h"

#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;

// The combo boxes' completion index.
class tst_PrefixIndex : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstEntryWithPrefixIsFirstInEntryOrder();
    void changedIndexMatchesAFreshOne();
};

// The prefix index against a plain scan, over entries from a small alphabet
// of Cyrillic and Latin letters in both cases, refilled between sizes: every
// prefix of up to three letters, then longer ones up to nine.
void tst_PrefixIndex::firstEntryWithPrefixIsFirstInEntryOrder()
{
    const QString alphabet = u"аАбБaAbB"_s;
    QStringList prefixes;
    for (QStringList last = { QString() }; prefixes.size() < 8 + 64 + 512;) {
        QStringList longer;
        for (const QString &prefix : last)
            for (const QChar c : alphabet)
                longer.append(prefix + c);
        prefixes += longer;
        last = longer;
    }

    QRandomGenerator random(20240601);
    for (const int size : { 0, 1, 2, 7, 1000, 1001 }) {
        QStringList entries;
        for (int i = 0; i < size; ++i) {
            QString entry;
            for (int length = random.bounded(10); length > 0; --length)
                entry += alphabet.at(random.bounded(int(alphabet.size())));
            entries.append(entry);
        }
        const store::PrefixIndex index(entries);
        // Longer prefixes, up to whole entries: the index sorts four letters
        // at a time, so the fifth and later ones must count too. Taken from
        // the entries, in any letter case, and made up.
        QStringList tried = prefixes;
        for (int i = 0; i < 200 && size > 0; ++i) {
            const QString &entry = entries.at(random.bounded(size));
            QString prefix;
            for (const QChar c : entry) {
                prefix += random.bounded(2) ? c.toUpper() : c.toLower();
                if (prefix.size() >= 4)
                    tried.append(prefix);
            }
        }
        for (int i = 0; i < 200; ++i) {
            QString prefix;
            for (int length = 4 + random.bounded(5); length > 0; --length)
                prefix += alphabet.at(random.bounded(int(alphabet.size())));
            tried.append(prefix);
        }
        for (const QString &prefix : std::as_const(tried)) {
            qsizetype expected = -1;
            for (qsizetype i = 0; i < entries.size() && expected < 0; ++i)
                if (entries.at(i).startsWith(prefix, Qt::CaseInsensitive))
                    expected = i;
            QVERIFY2(index.first(prefix) == expected, qPrintable(u"size %1, prefix %2"_s.arg(size).arg(prefix)));
        }
    }
}

// Entries renamed and removed one at a time, from lists with many equal and
// case-twin entries: after each change the index finds for every prefix what
// an index built afresh over the changed entries finds.
void tst_PrefixIndex::changedIndexMatchesAFreshOne()
{
    const QString alphabet = u"аАбaAb"_s;
    QRandomGenerator random(20270102);
    const auto word = [&] {
        QString entry;
        for (int length = random.bounded(7); length > 0; --length)
            entry += alphabet.at(random.bounded(int(alphabet.size())));
        return entry;
    };
    // Entries put after those an index was built over stay out of it, as
    // a combo box's added entries do until its index is built again.
    for (const auto &[size, later] :
        { std::pair(1, 0), std::pair(2, 0), std::pair(9, 0), std::pair(300, 0), std::pair(9, 3), std::pair(300, 5) }) {
        QStringList entries;
        for (int i = 0; i < size; ++i)
            entries.append(word());
        store::PrefixIndex index(entries);
        qsizetype unindexed = later;
        for (int i = 0; i < later; ++i)
            entries.append(word());
        for (int step = 0; step < 40 && entries.size() > unindexed; ++step) {
            const qsizetype pos = random.bounded(int(entries.size()));
            const bool rename = random.bounded(3) != 0;
            if (rename) {
                entries[pos] = word();
                index.renamed(entries, pos);
            } else {
                unindexed -= pos >= entries.size() - unindexed ? 1 : 0;
                entries.removeAt(pos);
                index.removed(entries, pos);
            }
            const store::PrefixIndex fresh(entries.first(entries.size() - unindexed));
            QCOMPARE(index.size(), entries.size() - unindexed);
            QStringList tried = { u"а"_s, u"Б"_s, u"a"_s, u"B"_s, u"аб"_s, u"ab"_s, u"бббббббб"_s };
            for (const QString &entry : std::as_const(entries)) {
                for (qsizetype length = 1; length <= entry.size(); ++length)
                    tried.append(entry.left(length).toUpper());
            }
            for (const QString &prefix : std::as_const(tried)) {
                QVERIFY2(index.first(prefix) == fresh.first(prefix),
                    qPrintable(u"size %1+%6, step %2 (%3 %4), prefix %5"_s.arg(size)
                                   .arg(step)
                                   .arg(rename ? u"rename"_s : u"remove"_s)
                                   .arg(pos)
                                   .arg(prefix)
                                   .arg(unindexed)));
            }
        }
    }
}

QTEST_GUILESS_MAIN(tst_PrefixIndex)
#include "tst_prefixindex.moc"
