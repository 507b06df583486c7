// SPDX-License-Identifier: GPL-3.0-or-later
// The search over the bundled handbook, judged by the queries a reader
// types: how many of the records that answer a query come in its first five
// results, how high the first of them stands, how many queries find nothing.
// The reader's words shipped beside the handbook are tied to its text here.
#include "Cp1251.h"
#include "ReaderWords.h"
#include "Records.h"
#include "SearchIndex.h"
#include "WorkingList.h"

#include <QFile>
#include <QHash>
#include <QTest>

using namespace Qt::StringLiterals;
using store::SearchIndex;
using store::WorkingList;

namespace {

constexpr qsizetype Shown = 5;

// The goals: recall in the first five, mean reciprocal rank, and the share
// of queries that find nothing.
constexpr double LeastRecall = 0.85;
constexpr double LeastReciprocalRank = 0.85;
constexpr double MostWithoutResult = 0.03;

struct JudgedQuery {
    QString text;
    QStringList answers;
};

struct Figures {
    double recall = 0; // in the first five, averaged over the queries
    double reciprocalRank = 0; // of the first record that answers, averaged
    double withoutResult = 0; // the share of queries that found nothing
    QStringList misses; // the queries not answered in full at once

    QString line() const
    {
        return u"recall@5 %1, MRR %2, no result %3 %"_s.arg(recall, 0, 'f', 2)
            .arg(reciprocalRank, 0, 'f', 2)
            .arg(100.0 * withoutResult, 0, 'f', 1);
    }
};

QString sourcePath(const QString &relative)
{
    return qEnvironmentVariable("ZEL_SOURCE_DIR") + u'/' + relative;
}

QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n');
}

// A line with its comment, from '#', left out.
QString withoutComment(const QString &line)
{
    const qsizetype comment = line.indexOf(u'#');
    return (comment >= 0 ? line.first(comment) : line).trimmed();
}

} // namespace

class tst_SearchQuality : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void readerWordsFitTheHandbook();
    void readerQueriesMeetTheGoals();

private:
    Figures measure(SearchIndex &index, const std::vector<JudgedQuery> &queries);

    WorkingList m_list;
    qint32 m_records = 0;
    QHash<QString, qint32> m_numbers; // a record's name up to " (", and its number
    QStringList m_names;
};

void tst_SearchQuality::initTestCase()
{
    QVERIFY2(!qEnvironmentVariable("ZEL_SOURCE_DIR").isEmpty(), "ZEL_SOURCE_DIR is not set");
    m_list.LoadFromFile(sourcePath(u"data/vit1"_s));
    store::forEachTagLine(m_list, store::NameTag, [&](qsizetype i) {
        const QString name = store::cp1251::decode(store::valueView(m_list, i));
        m_names.append(name);
        m_numbers.insert(name.section(u" ("_s, 0, 0), ++m_records);
    });
    QVERIFY(m_records > 0);
}

// Every row holds two phrases the search tells apart, and at least one of
// its phrases is in the handbook: a row the handbook never needs fails.
void tst_SearchQuality::readerWordsFitTheHandbook()
{
    QFile file(sourcePath(u"data/reader-words.txt"_s));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const store::ReaderWords words = store::ReaderWords::parse(file.readAll());
    QCOMPARE(words.skippedLines(), 0);
    QVERIFY(!words.rows().empty());

    SearchIndex index(m_list, m_records);
    QStringList rows;
    for (const QString &line : linesOf(sourcePath(u"data/reader-words.txt"_s))) {
        if (!withoutComment(line).isEmpty())
            rows.append(withoutComment(line));
    }
    QCOMPARE(size_t(rows.size()), words.rows().size());
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const auto &row = words.rows()[size_t(r)];
        const bool distinct = std::any_of(
            row.begin() + 1, row.end(), [&](const auto &phrase) { return phrase.keys != row.front().keys; });
        QVERIFY2(distinct, qPrintable(u"every phrase of the row is one and the same: "_s + rows[r]));
        const QStringList phrases = rows[r].split(u'=');
        const bool inHandbook = std::any_of(phrases.begin(), phrases.end(), [&](const QString &phrase) {
            const SearchIndex::Query query = index.prepare(phrase.trimmed() + u' ');
            return query.unmatched.isEmpty() && query.corrections.empty() && index.find(query, 1).complete > 0;
        });
        QVERIFY2(inHandbook, qPrintable(u"no phrase of the row is in the handbook: "_s + rows[r]));
    }
}

void tst_SearchQuality::readerQueriesMeetTheGoals()
{
    std::vector<JudgedQuery> queries;
    for (const QString &line : linesOf(sourcePath(u"tests/store/reader-queries.txt"_s))) {
        const QString text = withoutComment(line);
        if (text.isEmpty())
            continue;
        const QStringList parts = text.split(u'|');
        QCOMPARE(parts.size(), 2);
        JudgedQuery query { parts[0].trimmed(), {} };
        for (const QString &answer : parts[1].split(u',')) {
            QVERIFY2(m_numbers.contains(answer.trimmed()), qPrintable(u"no record "_s + answer));
            query.answers.append(answer.trimmed());
        }
        queries.push_back(query);
    }
    QVERIFY(queries.size() >= 60);

    SearchIndex plain(m_list, m_records);
    const Figures without = measure(plain, queries);
    SearchIndex index(m_list, m_records);
    index.setReaderWords(
        std::make_shared<const store::ReaderWords>(store::ReaderWords::load(sourcePath(u"data/reader-words.txt"_s))));
    const Figures with = measure(index, queries);
    const QString table = u"%1 queries\nwith the reader's words: %2\nwithout them: %3\n%4"_s.arg(queries.size())
                              .arg(with.line(), without.line(), with.misses.join(u'\n'));
    qInfo().noquote() << table;
    QVERIFY2(with.recall >= LeastRecall, qPrintable(table));
    QVERIFY2(with.reciprocalRank >= LeastReciprocalRank, qPrintable(table));
    QVERIFY2(with.withoutResult <= MostWithoutResult, qPrintable(table));
}

Figures tst_SearchQuality::measure(SearchIndex &index, const std::vector<JudgedQuery> &queries)
{
    Figures figures;
    for (const JudgedQuery &query : queries) {
        // As typed into the window: the last word may be a beginning.
        const store::SearchResult result = index.find(index.prepare(query.text), m_records);
        qsizetype inFirst = 0;
        qsizetype firstRank = 0;
        QStringList listed;
        for (size_t h = 0; h < result.hits.size(); ++h) {
            const QString name = m_names[result.hits[h].number - 1].section(u" ("_s, 0, 0);
            const bool answers = query.answers.contains(name);
            if (answers && qsizetype(h) < Shown)
                ++inFirst;
            if (answers && firstRank == 0)
                firstRank = qsizetype(h) + 1;
            if (qsizetype(h) < Shown)
                listed.append(name);
        }
        const double share = double(inFirst) / double(std::min(query.answers.size(), Shown));
        figures.recall += share;
        figures.reciprocalRank += firstRank > 0 ? 1.0 / double(firstRank) : 0.0;
        figures.withoutResult += result.hits.empty() ? 1 : 0;
        if (share < 1.0 || firstRank != 1)
            figures.misses.append(u"  %1: %2 of %3 in the first five, first at %4: %5"_s.arg(query.text)
                                      .arg(inFirst)
                                      .arg(std::min(query.answers.size(), Shown))
                                      .arg(firstRank)
                                      .arg(listed.join(u", "_s)));
    }
    const double n = double(queries.size());
    figures.recall /= n;
    figures.reciprocalRank /= n;
    figures.withoutResult /= n;
    return figures;
}

QTEST_GUILESS_MAIN(tst_SearchQuality)
#include "tst_searchquality.moc"
