// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cp1251.h"
#include "Records.h"
#include "SearchIndex.h"
#include "SearchWords.h"

#include <QTest>

#include <limits>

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

WorkingList listOf(const QList<QStringList> &records)
{
    WorkingList list;
    qint32 number = 0;
    for (const QStringList &record : records)
        store::addRecord(list, ++number, fieldsOf(record));
    return list;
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
    return listOf(records);
}

// Eight records written the way a handbook puts things, for queries written
// the way a reader does.
WorkingList handbookFixture()
{
    const QList<QStringList> records = {
        { u"Витамин C (аскорбиновая кислота)"_s, u"Поддерживает иммунную защиту и сосуды"_s, u"90 мг"_s,
            u"шиповник;смородина;перец"_s, u"Железо усваивается лучше"_s, u"Кровоточат дёсны, утомляемость"_s,
            u"Нагревание"_s },
        { u"Витамин D (кальциферол)"_s, u"Укрепляет кости и зубы"_s, u"15 мкг"_s, u"рыба;яйца"_s, u"Кальций"_s,
            u"Рахит, мышечные спазмы"_s, u"Недостаток солнца"_s },
        { u"Витамин B12 (кобаламин)"_s, u"Кроветворение"_s, u"2,4 мкг"_s, u"печень;мясо"_s, u"Витамин B9"_s,
            u"Малокровие, покалывание в руках"_s, u"Алкоголь"_s },
        { u"Витамин K"_s, u"Свёртывание крови"_s, u"120 мкг"_s, u"шпинат;капуста"_s, u"Витамин D"_s,
            u"Кровоточивость"_s, u"Антибиотики"_s },
        { u"Йод"_s, u"Щитовидная железа"_s, u"150 мкг"_s, u"ламинария;рыба"_s, u"Селен"_s, u"Зоб, слабость"_s,
            u"Нехватка в почве"_s },
        { u"Магний"_s, u"Нервы и мышцы"_s, u"400 мг"_s, u"орехи;гречка"_s, u"Витамин B6"_s,
            u"Судороги в ногах, усталость"_s, u"Кофе"_s },
        { u"Витамин A (ретинол)"_s, u"Зрение в сумерках"_s, u"900 мкг"_s, u"морковь;печень"_s, u"Жиры"_s,
            u"Куриная слепота, жёлтая кожа"_s, u"Свет"_s },
        { u"Витамин B3 (PP, ниацин)"_s, u"Энергия клеток"_s, u"20 мг"_s, u"тунец;арахис"_s, u"Витамин B2"_s,
            u"Пеллагра"_s, u"Алкоголь"_s },
    };
    return listOf(records);
}

// A reader's words for handbookFixture, in the file's own format.
const char ReaderWordsText[] = "# a reader's word = the handbook's\n"
                               "анемия = малокровие\n"
                               "аскорбинка = аскорбиновая кислота   # the name's alias\n"
                               "морская капуста = ламинария\n"
                               "свёртываемость = свёртывание\n"
                               "иммунитет = иммунный\n"
                               "вижу = зрение\n"
                               "темнота = сумерки\n"
                               "онемение = покалывание\n";

// Hits as "2j 3s / 4f": the vitamin number and the tag of the field the
// result names; those holding only some of the words after the slash.
QString format(const std::vector<store::SearchHit> &hits)
{
    QString text;
    bool complete = true;
    for (const store::SearchHit &hit : hits) {
        if (complete && !hit.complete) {
            text += text.isEmpty() ? u"/"_s : u" /"_s;
            complete = false;
        }
        if (!text.isEmpty())
            text += u' ';
        text += QString::number(hit.number) + QLatin1Char(store::RankedTags[hit.field]);
    }
    return text;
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
    void readerQueries_data();
    void readerQueries();
    void queryNotes_data();
    void queryNotes();
    void readerWordsFile();
    void fieldsOfRecords();
    void partsMergeLikeOneBuild();
    void laterTagLinesAcrossParts();
    void wordsSplitLikeByteByByte_data();
    void wordsSplitLikeByteByByte();
    void tableFilledAtOnceFindsAll_data();
    void tableFilledAtOnceFindsAll();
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
    QTest::newRow("prefix only for the last word") << u"шип кровоточат"_s << u"/ 1j 6j"_s;
    QTest::newRow("earlier words whole, the heading by weight") << u"кровоточат шип"_s << u"1f / 6j"_s;
    QTest::newRow("names first, then file order") << u"витамин"_s << u"1a 2a 4a 6a 3h"_s;
    QTest::newRow("exact name, then the field of most words, then some words")
        << u"витамин d"_s << u"2a 6h 3h / 1a 4a"_s;
    QTest::newRow("Latin word") << u"FOLIC"_s << u"5a"_s;
    QTest::newRow("English stem") << u"vitamins bean"_s << u"5f"_s;
    QTest::newRow("digits") << u"1000"_s << u"3d"_s;
    QTest::newRow("food sources") << u"молоко"_s << u"3f 4f"_s;
    QTest::newRow("punctuation and ; separate") << u"трещины,в;уголках...рта!"_s << u"4j"_s;
    QTest::newRow("no match") << u"зебра"_s << u""_s;
    QTest::newRow("one word matching nothing") << u"кость зебра"_s << u"/ 2j 3s"_s;
    QTest::newRow("empty") << QString() << u""_s;
    QTest::newRow("only spaces") << u"    "_s << u""_s;
    QTest::newRow("only punctuation") << u";,.!?"_s << u""_s;
    QTest::newRow("10,000 characters of words") << u"кость "_s.repeated(1667) << u"2j 3s"_s;
    QTest::newRow("one 10,000-letter word") << u"к"_s.repeated(10000) << u""_s;
    QTest::newRow("outside Windows-1251, left out") << u"кость ü"_s << u"2j 3s"_s;
    QTest::newRow("outside the BMP, left out") << u"кость\U0001F600"_s << u"2j 3s"_s;
    QTest::newRow("only outside Windows-1251") << u"漢字"_s << u""_s;
    QTest::newRow("a word with a character outside, left out") << u"кость костü"_s << u"2j 3s"_s;
    QTest::newRow("the word typed last left out: no prefix") << u"кость иммунü"_s << u"2j 3s"_s;
}

void tst_SearchIndex::find()
{
    QFETCH(QString, query);
    QFETCH(QString, hits);
    SearchIndex index(fixture(), 6);
    const store::SearchResult result = index.find(index.prepare(query), 500);
    QCOMPARE(format(result.hits), hits);
    QCOMPARE(result.complete + result.partial, qint64(result.hits.size()));
}

void tst_SearchIndex::limitKeepsTotal()
{
    SearchIndex index(fixture(), 6);
    const store::SearchResult result = index.find(index.prepare(u"витамин"), 2);
    QCOMPARE(format(result.hits), u"1a 2a"_s);
    QCOMPARE(result.complete, 5);
    QCOMPARE(result.partial, 0);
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
    QTest::newRow("one letter: whole letters only")
        << u"витамин д"_s << u"Витамин D, для дёсен, витамином Д"_s << u"[Витамин] [D], для дёсен, [витамином] [Д]"_s;
    QTest::newRow("a typo's word") << u"малоко "_s << u"Молоко и малина"_s << u"[Молоко] и малина"_s;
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

// Queries in a reader's words over a handbook's wording: function words left
// out, letters in either script, the reader's words, typos, partial matches.
void tst_SearchIndex::readerQueries_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("hits");
    QTest::newRow("function words left out") << u"судороги в ногах"_s << u"6j"_s;
    QTest::newRow("a question") << u"что укрепляет кости"_s << u"2s"_s;
    QTest::newRow("only function words count") << u"в"_s << u"3a 8a 6h 7s 5k"_s;
    QTest::newRow("a reader's extra word: partial match") << u"постоянная усталость"_s << u"/ 6j"_s;
    QTest::newRow("a word the whole handbook is about need not match") << u"дефицит магния"_s << u"6a"_s;
    QTest::newRow("an adverb of time left out") << u"после антибиотиков"_s << u"4k"_s;
    QTest::newRow("every word, then most words") << u"рыба кальций солнце"_s << u"2k / 5f"_s;
    QTest::newRow("Cyrillic С alone") << u"С"_s << u"1a 2j 5j 6j 7j"_s;
    QTest::newRow("Cyrillic Д after вит") << u"вит д"_s << u"2a 4h 1j / 3a 7a"_s;
    QTest::newRow("вит. with a full stop") << u"вит. K "_s << u"4a / 1a 2a 3a 7a"_s;
    QTest::newRow("Cyrillic в12") << u"в12"_s << u"3a"_s;
    QTest::newRow("Cyrillic б12") << u"б12"_s << u"3a"_s;
    QTest::newRow("ПП is PP") << u"витамин ПП"_s << u"8a / 1a 2a 3a 4a"_s;
    QTest::newRow("D3 is D") << u"витамин д3"_s << u"2a 4h / 1a 3a 7a"_s;
    QTest::newRow("a letter after a mistyped витамин") << u"витамн с "_s << u"1a / 2a 3a 4a 7a"_s;
    QTest::newRow("Latin C after витамин") << u"витамин C"_s << u"1a / 2a 3a 4a 7a"_s;
    QTest::newRow("one letter: the whole letter first") << u"к"_s << u"4a 1a 2a 3a 7j"_s;
    QTest::newRow("a Latin letter in a Russian word") << u"желеpо"_s << u"5s 1h"_s;
    QTest::newRow("a Cyrillic letter in a Latin word") << u"vitаmin"_s << u""_s;
    QTest::newRow("reader's word: анемия") << u"анемия"_s << u"3j"_s;
    QTest::newRow("reader's word: аскорбинка") << u"аскорбинка"_s << u"1a"_s;
    QTest::newRow("a reader's word mistyped") << u"аскарбинка"_s << u"1a"_s;
    QTest::newRow("reader's phrase: морская капуста") << u"морская капуста"_s << u"5f / 4f"_s;
    QTest::newRow("derived word through the reader's words") << u"свёртываемость"_s << u"4s"_s;
    QTest::newRow("иммунитета finds иммунной") << u"иммунитета"_s << u"1s"_s;
    QTest::newRow("two reader's words") << u"плохо вижу в темноте"_s << u"/ 7s"_s;
    QTest::newRow("typo of one letter") << u"витамн D"_s << u"2a 4h / 1a 3a 7a"_s;
    QTest::newRow("typo of two letters in a long word") << u"кравоточивасть"_s << u"1j 4j"_s;
    QTest::newRow("short words are not corrected") << u"рыбв"_s << u""_s;
    QTest::newRow("ё typed, е in the prefix") << u"желт"_s << u"7j"_s;
    QTest::newRow("ё in the prefix typed") << u"жёлт"_s << u"7j"_s;
}

void tst_SearchIndex::readerQueries()
{
    QFETCH(QString, query);
    QFETCH(QString, hits);
    SearchIndex index(handbookFixture(), 8);
    index.setReaderWords(std::make_shared<store::ReaderWords>(store::ReaderWords::parse(ReaderWordsText)));
    QCOMPARE(format(index.find(index.prepare(query), 5).hits), hits);
}

// What a query tells beside its hits: characters left out, corrections,
// words that found nothing and the index words nearest to them.
void tst_SearchIndex::queryNotes_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("ignored");
    QTest::addColumn<QString>("corrections");
    QTest::addColumn<QString>("unmatched");
    QTest::addColumn<QString>("suggestions");
    QTest::newRow("nothing to say") << u"рыба"_s << u""_s << u""_s << u""_s << u""_s;
    QTest::newRow("outside the code page: the word left out")
        << u"Витамин B12 café ☺"_s << u"é☺"_s << u""_s << u""_s << u""_s;
    QTest::newRow("a typo corrected") << u"витамн D"_s << u""_s << u"витамн → витамин"_s << u""_s << u""_s;
    QTest::newRow("short word: suggestions") << u"рыбв "_s << u""_s << u""_s << u"рыбв"_s << u"рыба"_s;
    QTest::newRow("nothing near") << u"зебра"_s << u""_s << u""_s << u"зебра"_s << u""_s;
}

void tst_SearchIndex::queryNotes()
{
    QFETCH(QString, query);
    QFETCH(QString, ignored);
    QFETCH(QString, corrections);
    QFETCH(QString, unmatched);
    QFETCH(QString, suggestions);
    SearchIndex index(handbookFixture(), 8);
    const SearchIndex::Query prepared = index.prepare(query);
    QStringList taken;
    for (const auto &[typed, meant] : prepared.corrections)
        taken.append(typed + u" → "_s + meant);
    QCOMPARE(prepared.ignored, ignored);
    QCOMPARE(taken.join(u", "_s), corrections);
    QCOMPARE(prepared.unmatched.join(u", "_s), unmatched);
    QCOMPARE(prepared.suggestions.join(u", "_s), suggestions);
}

void tst_SearchIndex::readerWordsFile()
{
    const store::ReaderWords words = store::ReaderWords::parse("# a comment\n"
                                                               "\n"
                                                               "анемия = малокровие = малокровное   # a note\n"
                                                               "only one phrase\n"
                                                               "  = \n"
                                                               "Морская  капуста=ламинария\r\n");
    QCOMPARE(words.rows().size(), size_t(2));
    QCOMPARE(words.skippedLines(), 2);
    QCOMPARE(words.rows()[0].size(), size_t(3));
    QCOMPARE(words.rows()[1][0].keys.size(), size_t(2));
    QCOMPARE(words.rows()[1][1].keys.size(), size_t(1));
    QVERIFY(store::ReaderWords::load(u"no such file"_s).rows().empty());
}

// The fields of vitamin p: the name after the p-th 'a' tag line, the others
// after the last tag line numbered p.
void tst_SearchIndex::fieldsOfRecords()
{
    WorkingList list;
    for (const char *line : { "a1", "Первый", "j1", "старые симптомы", "a2", "Второй", "j1", "новые симптомы", "s2" })
        list.Add(store::cp1251::encode(QString::fromUtf8(line)));
    SearchIndex index(list, 2);
    QCOMPARE(format(index.find(index.prepare(u"первый"), 10).hits), u"1a"_s);
    QCOMPARE(format(index.find(index.prepare(u"второй"), 10).hits), u"2a"_s);
    QCOMPARE(format(index.find(index.prepare(u"симптомы"), 10).hits), u"1j"_s);
    QCOMPARE(format(index.find(index.prepare(u"старые"), 10).hits), u""_s);
}

// Large stores are indexed in parts, one per thread, and merged: the merged
// index answers as one built in one part, a query found on several threads
// as one found on one, and a word's postings gathered as plain scores as
// those gathered record by record.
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
    parts.setQueryThreads(3);
    // Every word of several gathered one way in one index, the other way in
    // the other.
    one.setScoresFrom(std::numeric_limits<qint64>::max());
    parts.setScoresFrom(0);
    for (const QString &query : { u"кость"_s, u"десна кровь"_s, u"витамин 4"_s, u"к"_s, u"сыр печень молоко"_s,
             u"сыр зебра"_s, u"молако"_s, u"4999"_s }) {
        const store::SearchResult a = one.find(one.prepare(query), Records);
        const store::SearchResult b = parts.find(parts.prepare(query), Records);
        QVERIFY2(a.complete > 0 || a.partial > 0, qPrintable(query));
        QCOMPARE(b.complete, a.complete);
        QCOMPARE(b.partial, a.partial);
        QVERIFY2(a.hits == b.hits, qPrintable(query));
    }
}

// The value lines are found by several threads, each over its own run of
// lines: a field's tag line repeated in a later run, and a record's name in
// another run than its fields, are read as one thread reads them.
void tst_SearchIndex::laterTagLinesAcrossParts()
{
    WorkingList list;
    constexpr qint32 Records = 4000;
    for (qint32 n = 1; n <= Records; ++n) {
        QStringList texts { u"Витамин %1"_s.arg(n) };
        for (int field = 1; field < 7; ++field)
            texts.append(u"старое"_s);
        store::addRecord(list, n, fieldsOf(texts));
    }
    for (const char *line : { "j1", "новое", "f3999", "другое", "a4001", "Лишний" })
        list.Add(store::cp1251::encode(QString::fromUtf8(line)));
    for (const int threads : { 1, 4, 7 }) {
        SearchIndex index(list, Records, threads);
        QCOMPARE(format(index.find(index.prepare(u"новое"), 10).hits), u"1j"_s);
        QCOMPARE(format(index.find(index.prepare(u"другое"), 10).hits), u"3999f"_s);
        QCOMPARE(format(index.find(index.prepare(u"лишний"), 10).hits), u""_s);
        QCOMPARE(index.find(index.prepare(u"старое"), Records).complete, qint64(Records));
    }
}

// Words are folded and split many bytes at a time: the same words, at the
// same places, as folding and splitting byte by byte, for every byte and
// words across the blocks the bytes are read in.
void tst_SearchIndex::wordsSplitLikeByteByByte_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QByteArray everyByte;
    for (int b = 1; b < 256; ++b) {
        everyByte.append(char(b));
        if (b % 5 == 0)
            everyByte.append(' ');
    }
    QTest::newRow("every byte") << everyByte;
    QTest::newRow("every byte, one word each") << QByteArray(everyByte).replace(' ', "").replace("", " ");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("only separators") << QByteArray(100, ',');
    QTest::newRow("one letter") << QByteArray("Q");
    QTest::newRow("a word across a block") << QByteArray(60, ' ') + "ABCDEFGHIJ" + QByteArray(5, ' ');
    QTest::newRow("a word of a whole block") << QByteArray(64, 'x') + " y";
    QTest::newRow("a word over two blocks") << QByteArray(1, '.') + QByteArray(140, 'Z');
    QTest::newRow("words to the last byte") << store::cp1251::encode(u"Ёлка ЁЖИК ўзор Їжак "_s.repeated(5) + u"щи"_s);
    QTest::newRow("block ends between words") << QByteArray(63, 'k') + " " + QByteArray(64, 'm');
}

void tst_SearchIndex::wordsSplitLikeByteByByte()
{
    QFETCH(QByteArray, bytes);
    QStringList expected;
    QByteArray word;
    for (qsizetype i = 0; i <= bytes.size(); ++i) {
        const char folded = i < bytes.size() ? store::WordStemmer::foldByte(bytes[i]) : 0;
        if (folded)
            word.append(folded);
        else if (!word.isEmpty())
            expected.append(u"%1+%2 %3"_s.arg(i - word.size()).arg(word.size()).arg(QLatin1String(word.toHex())));
        if (!folded)
            word.clear();
    }
    QStringList found;
    std::vector<char> scratch;
    store::searchwords::forEachWord(bytes, scratch, [&](qsizetype start, qsizetype length, QByteArrayView w) {
        found.append(u"%1+%2 %3"_s.arg(start).arg(length).arg(QLatin1String(w.toByteArray().toHex())));
    });
    QCOMPARE(found, expected);
}

// A table filled by many threads at once finds each string at its id and
// nothing else, however the strings fall into the threads' runs of slots.
void tst_SearchIndex::tableFilledAtOnceFindsAll_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("threads");
    QTest::newRow("empty") << 0 << 3;
    QTest::newRow("one string") << 1 << 4;
    QTest::newRow("one thread") << 1000 << 1;
    QTest::newRow("more threads than fit") << 40 << 64;
    QTest::newRow("many strings") << 20000 << 7;
}

void tst_SearchIndex::tableFilledAtOnceFindsAll()
{
    QFETCH(int, count);
    QFETCH(int, threads);
    std::vector<QByteArray> strings;
    store::ByteTable interned;
    size_t bytes = 0;
    for (int i = 0; i < count; ++i) {
        strings.push_back(QByteArray::number(qint64(i) * 7919, 36));
        interned.intern(strings.back());
        bytes += size_t(strings.back().size());
    }
    interned.squeeze();
    store::ByteTable table;
    table.resizeFor(strings.size(), bytes);
    quint64 start = 0;
    for (quint32 id = 0; id < strings.size(); ++id) {
        table.place(id, start, strings[id]);
        start += quint64(strings[id].size());
    }
    table.buildLookup(threads);
    QCOMPARE(table.size(), quint32(count));
    QCOMPARE(table.memoryBytes(), interned.memoryBytes());
    for (quint32 id = 0; id < strings.size(); ++id) {
        QCOMPARE(table.at(id), QByteArrayView(strings[id]));
        QCOMPARE(table.find(strings[id]), qint64(id));
    }
    for (const QByteArray &absent : { QByteArray("-"), QByteArray("zzzzzzzzz"), QByteArray() })
        QCOMPARE(table.find(absent), qint64(-1));
}

QTEST_GUILESS_MAIN(tst_SearchIndex)
#include "tst_searchindex.moc"
