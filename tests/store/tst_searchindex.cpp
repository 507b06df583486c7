// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cp1251.h"
#include "Records.h"
#include "SearchIndex.h"

#include <QTest>

using namespace Qt::StringLiterals;
using store::SearchIndex;
using store::WorkingList;

namespace {

store::RecordFields fieldsOf(const QStringList &texts)
{
    store::RecordFields fields;
    for (size_t k = 0; k < fields.size(); ++k)
        fields[k] = store::cp1251::encode(texts[qsizetype(k)]);
    return fields;
}

// Six records, fields in the add window's order: name, effect, norm, foods,
// synergy, symptoms, factors.
WorkingList fixture()
{
    const QList<QStringList> records = {
        { u"Витамин C"_s, u"Укрепляет иммунитет и сосуды"_s, u"90 мг"_s, u"шиповник;смородина;перец"_s,
            u"Железо усваивается лучше"_s, u"Кровоточат дёсны, слабость"_s, u"Курение; нагревание"_s },
        { u"Витамин D"_s, u"Нужен для костей и зубов"_s, u"15 мкг"_s, u"рыба;яйца"_s, u"Кальций, магний"_s,
            u"Хрупкость костей, рахит"_s, u"Недостаток солнца"_s },
        { u"Кальций"_s, u"Костная ткань, мышцы"_s, u"1000 мг"_s, u"молоко;сыр;творог"_s, u"Витамин D"_s, u"Судороги"_s,
            u"Кофе"_s },
        { u"Витамин B2"_s, u"Обмен веществ"_s, u"1,8 мг"_s, u"печень;молоко"_s, u"нет"_s, u"Трещины в уголках рта"_s,
            u"Свет"_s },
        { u"Folic acid"_s, u"Cell growth"_s, u"400 mcg"_s, u"spinach;beans"_s, u"vitamin B12"_s, u"Anemia, tiredness"_s,
            u"Alcohol"_s },
        { u"Витамин K"_s, u"Свёртываемость крови"_s, u"120 мкг"_s, u"шпинат;капуста"_s, u"Витамин D"_s,
            u"Кровоточивость дёсен"_s, u"Антибиотики"_s },
    };
    WorkingList list;
    qint32 number = 0;
    for (const QStringList &record : records)
        store::addRecord(list, ++number, fieldsOf(record));
    return list;
}

// Hits as "2j 3s": the vitamin number and the tag of the best field.
QString format(const std::vector<store::SearchHit> &hits)
{
    QStringList parts;
    for (const store::SearchHit &hit : hits)
        parts.append(QString::number(hit.number) + QLatin1Char(store::RankedTags[hit.field]));
    return parts.join(u' ');
}

} // namespace

class tst_SearchIndex : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void find_data();
    void find();
    void limitKeepsTotal();
    void matchedWords_data();
    void matchedWords();
    void fieldsOfRecords();
    void partsMergeLikeOneBuild();
};

void tst_SearchIndex::find_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("hits");
    QTest::newRow("word form") << u"кость"_s << u"2j 3s"_s;
    QTest::newRow("other form, capitals, finished word") << u"КОСТЕЙ "_s << u"2j 3s"_s;
    QTest::newRow("adjective of the noun") << u"костная"_s << u"2j 3s"_s;
    QTest::newRow("other words of the same root") << u"кровоточивость дёсен"_s << u"1j 6j"_s;
    QTest::newRow("е for ё") << u"десны кровоточат"_s << u"1j 6j"_s;
    QTest::newRow("prefix of the typed word") << u"иммун"_s << u"1s"_s;
    QTest::newRow("no prefix once the word ends") << u"иммун "_s << u""_s;
    QTest::newRow("prefix only for the last word") << u"шип кровоточат"_s << u""_s;
    QTest::newRow("earlier words whole") << u"кровоточат шип"_s << u"1j"_s;
    QTest::newRow("names first, then file order") << u"витамин"_s << u"1a 2a 4a 6a 3h"_s;
    QTest::newRow("several words, best field") << u"витамин d"_s << u"2a 6a 3h"_s;
    QTest::newRow("Latin word") << u"FOLIC"_s << u"5a"_s;
    QTest::newRow("English stem") << u"vitamins bean"_s << u"5f"_s;
    QTest::newRow("digits") << u"1000"_s << u"3d"_s;
    QTest::newRow("food sources") << u"молоко"_s << u"3f 4f"_s;
    QTest::newRow("punctuation and ; separate") << u"трещины,в;уголках...рта!"_s << u"4j"_s;
    QTest::newRow("no match") << u"зебра"_s << u""_s;
    QTest::newRow("one word matching nothing") << u"кость зебра"_s << u""_s;
    QTest::newRow("empty") << QString() << u""_s;
    QTest::newRow("only spaces") << u"    "_s << u""_s;
    QTest::newRow("only punctuation") << u";,.!?"_s << u""_s;
    QTest::newRow("10,000 characters of words") << u"кость "_s.repeated(1667) << u"2j 3s"_s;
    QTest::newRow("one 10,000-letter word") << u"к"_s.repeated(10000) << u""_s;
    QTest::newRow("outside Windows-1251") << u"кость ü"_s << u""_s;
    QTest::newRow("outside the BMP") << u"кость\U0001F600"_s << u""_s;
    QTest::newRow("only outside Windows-1251") << u"漢字"_s << u""_s;
}

void tst_SearchIndex::find()
{
    QFETCH(QString, query);
    QFETCH(QString, hits);
    SearchIndex index(fixture(), 6);
    const store::SearchResult result = index.find(index.prepare(query), 500);
    QCOMPARE(format(result.hits), hits);
    QCOMPARE(result.total, qint64(result.hits.size()));
}

void tst_SearchIndex::limitKeepsTotal()
{
    SearchIndex index(fixture(), 6);
    const store::SearchResult result = index.find(index.prepare(u"витамин"), 2);
    QCOMPARE(format(result.hits), u"1a 2a"_s);
    QCOMPARE(result.total, 5);
}

void tst_SearchIndex::matchedWords_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("marked");
    QTest::newRow("forms of two words") << u"кровоточивость дёсен"_s << u"Кровоточат дёсны, слабость"_s
                                        << u"[Кровоточат] [дёсны], слабость"_s;
    QTest::newRow("prefix") << u"кос"_s << u"Хрупкость костей, рахит"_s << u"Хрупкость [костей], рахит"_s;
    QTest::newRow("every occurrence") << u"молоко"_s << u"молоко;сыр;Молоко"_s << u"[молоко];сыр;[Молоко]"_s;
    QTest::newRow("nothing for a query of no words") << u" ; "_s << u"молоко"_s << u"молоко"_s;
}

void tst_SearchIndex::matchedWords()
{
    QFETCH(QString, query);
    QFETCH(QString, value);
    QFETCH(QString, marked);
    SearchIndex index(fixture(), 6);
    const auto places = index.matchedWords(index.prepare(query), store::cp1251::encode(value));
    QString text = value;
    for (auto place = places.rbegin(); place != places.rend(); ++place) {
        text.insert(place->first + place->second, u']');
        text.insert(place->first, u'[');
    }
    QCOMPARE(text, marked);
}

// The fields of vitamin p: the name after the p-th 'a' tag line, the others
// after the last tag line numbered p.
void tst_SearchIndex::fieldsOfRecords()
{
    WorkingList list;
    for (const char *line : { "a1", "Первый", "j1", "старые симптомы", "a2", "Второй", "j1", "новые симптомы", "s2" })
        list.Add(store::cp1251::encode(QString::fromUtf8(line)));
    SearchIndex index(list, 2);
    QCOMPARE(index.valueLine(1, 0), 1);
    QCOMPARE(index.valueLine(2, 0), 5);
    QCOMPARE(index.valueLine(1, 1), 7);
    QCOMPARE(index.valueLine(2, 2), -1); // "s2" is the last line: no value
    QCOMPARE(index.valueLine(3, 0), -1);
    QCOMPARE(format(index.find(index.prepare(u"симптомы"), 10).hits), u"1j"_s);
    QCOMPARE(format(index.find(index.prepare(u"старые"), 10).hits), u""_s);
}

// Large stores are indexed in parts, one per thread, and merged: the merged
// index answers as one built in one part.
void tst_SearchIndex::partsMergeLikeOneBuild()
{
    WorkingList list;
    const QStringList words = u"кость кости костная дёсны десна кровь крови молоко сыр печень"_s.split(u' ');
    constexpr qint32 Records = 5000;
    for (qint32 n = 1; n <= Records; ++n) {
        QStringList texts;
        texts.append(u"Витамин %1"_s.arg(n));
        for (int field = 1; field < 7; ++field)
            texts.append(words[(n * 7 + field * 3) % words.size()] + u' ' + words[(n / 3 + field) % words.size()]);
        store::addRecord(list, n, fieldsOf(texts));
    }
    SearchIndex one(list, Records, 1);
    SearchIndex parts(list, Records, 4);
    for (const QString &query : { u"кость"_s, u"десна кровь"_s, u"витамин 4"_s, u"к"_s, u"сыр печень молоко"_s }) {
        const store::SearchResult a = one.find(one.prepare(query), Records);
        const store::SearchResult b = parts.find(parts.prepare(query), Records);
        QVERIFY2(a.total > 0, qPrintable(query));
        QCOMPARE(b.total, a.total);
        QVERIFY2(a.hits == b.hits, qPrintable(query));
    }
}

QTEST_GUILESS_MAIN(tst_SearchIndex)
#include "tst_searchindex.moc"
