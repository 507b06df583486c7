// SPDX-License-Identifier: GPL-3.0-or-later
#include "Composition.h"
#include "Cp1251.h"
#include "Error.h"
#include "Records.h"
#include "WorkingList.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;
using store::WorkingList;

namespace {

constexpr qsizetype LinesPerRecord = 14;

// All thirteen vitamins and the sixteen minerals and nutrients a reader looks
// for first.
constexpr qsizetype LeastRecords = 29;

// The handbook is Russian text with Latin letters and digits: anything else
// (a control character, bytes of another encoding read as Windows-1251)
// means the file was saved wrongly.
bool isHandbookCharacter(QChar c)
{
    if (c.unicode() >= 0x20 && c.unicode() < 0x7f)
        return true;
    if ((c >= u'А' && c <= u'я') || c == u'ё' || c == u'Ё')
        return true;
    return u"«»—–№"_s.contains(c);
}

// A food name reduced to what a reader would not tell apart: letter case, ё
// for е, spaces and the order of the words.
QString foodKey(const QString &food)
{
    QStringList words = food.toLower().replace(u'ё', u'е').split(u' ', Qt::SkipEmptyParts);
    words.sort();
    return words.join(u' ');
}

// A food is listed for a nutrient when its usual portion holds this share of
// the lower adult norm, at most this many foods a list.
constexpr double LeastShareOfNorm = 0.15;
constexpr qsizetype FoodsPerList = 15;

constexpr qsizetype LeastTableFoods = 120;

// Where data/vit1.txt marks a record's first warning.
const auto WarningMark = u"{!}"_s;

// The lower adult norm a norm field states: the smallest of the figures
// before its ';' that are given in г, мг or мкг (the first of a range).
std::optional<store::Quantity> lowerNorm(const QString &normField)
{
    static const QRegularExpression figure(u"(\\d+(?:,\\d+)?)(?:–\\d+(?:,\\d+)?)?\\s*(мкг|мг|г)(?![а-я])"_s);
    std::optional<store::Quantity> lowest;
    auto it = figure.globalMatch(normField.section(u';', 0, 0));
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const store::Quantity norm { match.captured(1).replace(u',', u'.').toDouble(),
            *store::massUnitFromText(match.captured(2)) };
        if (!lowest || store::convertMass(norm.value, norm.unit, lowest->unit) < lowest->value)
            lowest = norm;
    }
    return lowest;
}

} // namespace

// The handbook shipped in data/vit1, read as the program reads it.
class tst_BundledStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void fileHasCrLfLineEnds();
    void recordsAreWellFormed();
    void valuesAreOneReadableLine();
    void foodListsAreCleanAndShared();
    void eachFoodHasOneSpelling();
    void namesAreUnique();
    void matchesItsSource();
    void compositionTableHasEnoughFoods();
    void everyListedFoodHasASourcedRow();
    void foodListsFollowTheTable();
    void everyRecordMarksItsFirstWarning();
    void abbreviationsAreExplained_data();
    void abbreviationsAreExplained();

private:
    QString field(qsizetype record, qsizetype field) const
    {
        return store::cp1251::decode(m_list.line(record * LinesPerRecord + field * 2 + 1));
    }

    QString m_path;
    WorkingList m_list;
    store::Composition m_table;
    // The lines of data/vit1.txt.
    QStringList m_source;
};

void tst_BundledStore::initTestCase()
{
    const QString sourceDir = qEnvironmentVariable("ZEL_SOURCE_DIR");
    QVERIFY2(!sourceDir.isEmpty(), "ZEL_SOURCE_DIR is not set");
    m_path = sourceDir + u"/data/vit1"_s;
    try {
        m_list.LoadFromFile(m_path);
        m_table = store::Composition::load(sourceDir + u"/data/foods.tsv"_s);
    } catch (const store::Error &error) {
        QFAIL(qPrintable(error.text()));
    }
    QFile source(sourceDir + u"/data/vit1.txt"_s);
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    QVERIFY2(!bytes.contains('\r'), "data/vit1.txt has CR line ends");
    QVERIFY2(bytes.endsWith('\n'), "data/vit1.txt does not end with a line break");
    m_source = QString::fromUtf8(bytes.chopped(1)).split(u'\n');
}

void tst_BundledStore::fileHasCrLfLineEnds()
{
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    QVERIFY(bytes.endsWith("\r\n"));
    bytes.replace("\r\n", "");
    QVERIFY2(!bytes.contains('\r') && !bytes.contains('\n'), "a line ends with a lone CR or LF");
}

void tst_BundledStore::recordsAreWellFormed()
{
    QVERIFY2(m_list.Count() >= LeastRecords * LinesPerRecord, "the handbook lacks records");
    QCOMPARE(m_list.Count() % LinesPerRecord, 0);
    for (qsizetype i = 0; i < m_list.Count(); i += 2) {
        const qint32 number = qint32(i / LinesPerRecord) + 1;
        const char letter = store::FieldTags[(i % LinesPerRecord) / 2];
        const QByteArrayView tag = m_list.line(i);
        const QString expected = QString::fromLatin1(store::tagLine(letter, number));
        QVERIFY2(store::tagNumber(tag, letter) == number,
            qPrintable(u"line %1 is '%2', not '%3'"_s.arg(i + 1).arg(store::cp1251::decode(tag), expected)));
    }
}

void tst_BundledStore::valuesAreOneReadableLine()
{
    for (qsizetype i = 1; i < m_list.Count(); i += 2) {
        const QByteArrayView value = m_list.line(i);
        const QString where = u"line %1"_s.arg(i + 1);
        QVERIFY2(!value.isEmpty(), qPrintable(where + u" is empty"_s));
        QVERIFY2(!store::isAnyTagLine(value), qPrintable(where + u" reads as a tag line"_s));
        QVERIFY2(value.size() < WorkingList::GetLimit, qPrintable(where + u" is too long to be read whole"_s));
        const QString text = store::cp1251::decode(value);
        for (QChar c : text) {
            const QString code = u"%1"_s.arg(uint(c.unicode()), 4, 16, QChar(u'0'));
            QVERIFY2(isHandbookCharacter(c), qPrintable(where + u" holds U+"_s + code));
        }
    }
}

void tst_BundledStore::foodListsAreCleanAndShared()
{
    QHash<QByteArray, int> recordsNaming;
    for (qsizetype i = 6; i < m_list.Count(); i += LinesPerRecord) {
        QVERIFY(store::isTagLine(m_list.line(i), 'f'));
        QSet<QByteArray> foods;
        for (QByteArrayView food : store::SplitFoodList(m_list.line(i + 1))) {
            const QString where = u"food '%1' on line %2"_s.arg(store::cp1251::decode(food)).arg(i + 2);
            QVERIFY2(!food.isEmpty() && food.trimmed() == food, qPrintable(where + u" is empty or padded"_s));
            QVERIFY2(!foods.contains(food.toByteArray()), qPrintable(where + u" is named twice"_s));
            foods.insert(food.toByteArray());
        }
        for (const QByteArray &food : std::as_const(foods))
            ++recordsNaming[food];
    }
    int widest = 0;
    for (int count : std::as_const(recordsNaming))
        widest = qMax(widest, count);
    QVERIFY2(widest >= 3, "no food is named by three or more records");
}

void tst_BundledStore::eachFoodHasOneSpelling()
{
    QHash<QString, QString> spellings;
    for (qsizetype i = 7; i < m_list.Count(); i += LinesPerRecord) {
        for (QByteArrayView item : store::SplitFoodList(m_list.line(i))) {
            const QString food = store::cp1251::decode(item);
            const QString known = spellings.value(foodKey(food), food);
            QVERIFY2(
                known == food, qPrintable(u"'%1' on line %2 is also spelt '%3'"_s.arg(food).arg(i + 1).arg(known)));
            spellings.insert(foodKey(food), food);
        }
    }
}

void tst_BundledStore::namesAreUnique()
{
    QSet<QString> names;
    for (qsizetype i = 1; i < m_list.Count(); i += LinesPerRecord) {
        const QString name = store::cp1251::decode(m_list.line(i)).toLower();
        QVERIFY2(!names.contains(name), qPrintable(u"'%1' on line %2 is named twice"_s.arg(name).arg(i + 1)));
        names.insert(name);
    }
}

// data/vit1 is written from data/vit1.txt by scripts/build-vit1.py; the two
// hold the same lines, the source in UTF-8 with LF line ends and with the
// marks of the first warnings.
void tst_BundledStore::matchesItsSource()
{
    QCOMPARE(m_source.size(), m_list.Count());
    for (qsizetype i = 0; i < qMin(m_source.size(), m_list.Count()); ++i) {
        const QString bundled = store::cp1251::decode(m_list.line(i));
        const QString source = QString(m_source[i]).remove(WarningMark);
        QVERIFY2(bundled == source,
            qPrintable(u"line %1 differs: run scripts/build-vit1.py\n  vit1:     %2\n  vit1.txt: %3"_s.arg(i + 1).arg(
                bundled, source)));
    }
}

// Every record's effect field marks its first warning, once; no other
// field holds the mark.
void tst_BundledStore::everyRecordMarksItsFirstWarning()
{
    for (qsizetype i = 1; i < m_source.size(); i += 2) {
        const bool effect = i % LinesPerRecord == 3;
        const qsizetype marks = m_source[i].count(WarningMark);
        QVERIFY2(marks == (effect ? 1 : 0),
            qPrintable(u"line %1 of data/vit1.txt holds %2 warning marks"_s.arg(i + 1).arg(marks)));
    }
}

void tst_BundledStore::abbreviationsAreExplained_data()
{
    QTest::addColumn<QString>("abbreviation");
    QTest::addColumn<QString>("meaning");
    QTest::newRow("upper level") << u"ВУП"_s << u"верхн* допустим* уров* потребления"_s;
    QTest::newRow("international units") << u"МЕ"_s << u"международные единицы"_s;
    QTest::newRow("EPA") << u"ЭПК"_s << u"эйкозапентаеновая"_s;
    QTest::newRow("DHA") << u"ДГК"_s << u"докозагексаеновая"_s;
    QTest::newRow("niacin equivalent") << u"ниац. экв."_s << u"ниациновом эквиваленте"_s;
    QTest::newRow("tocopherol equivalent") << u"ток. экв."_s << u"токоферольном эквиваленте"_s;
    QTest::newRow("adequate level") << u"адекватный уровень"_s << u"оценива* по тому, сколько получают здоровые люди"_s;
    QTest::newRow("adequate level, capital")
        << u"Адекватный уровень"_s << u"оценк* по тому, сколько получают здоровые люди"_s;
    QTest::newRow("EFSA") << u"EFSA"_s << u"Европейское агентство по безопасности пищи"_s;
}

// A reader meets an abbreviation explained in its record: in the effect
// field, which the page shows first, or in the field that first uses it,
// no later than right after that use.
void tst_BundledStore::abbreviationsAreExplained()
{
    QFETCH(QString, abbreviation);
    QFETCH(QString, meaning);
    const QRegularExpression word(
        u"(?<![а-яА-ЯёЁA-Za-z])"_s + QRegularExpression::escape(abbreviation) + u"(?![а-яА-ЯёЁA-Za-z])"_s);
    const QRegularExpression explained(
        QRegularExpression::wildcardToRegularExpression(meaning, QRegularExpression::UnanchoredWildcardConversion),
        QRegularExpression::CaseInsensitiveOption);
    // How far after the first use the explanation may end.
    constexpr qsizetype Reach = 80;
    bool used = false;
    for (qsizetype record = 0; record < m_list.Count() / LinesPerRecord; ++record) {
        QString text;
        for (qsizetype f = 1; f < 7; ++f)
            text += field(record, f) + u'\n';
        const QRegularExpressionMatch use = word.match(text);
        if (!use.hasMatch())
            continue;
        used = true;
        const QRegularExpressionMatch meant = explained.match(text);
        const bool inEffect = meant.hasMatch() && meant.capturedEnd() <= field(record, 1).size();
        QVERIFY2(meant.hasMatch() && (inEffect || meant.capturedStart() <= use.capturedEnd() + Reach),
            qPrintable(u"«%1» in «%2» is not explained"_s.arg(abbreviation, field(record, 0))));
    }
    QVERIFY2(used, "no record uses the abbreviation");
}

void tst_BundledStore::compositionTableHasEnoughFoods()
{
    QVERIFY2(m_table.foods().size() >= LeastTableFoods, qPrintable(u"%1 foods"_s.arg(m_table.foods().size())));
    // One nutrient column per record, in record order.
    QCOMPARE(m_table.nutrients().size(), m_list.Count() / LinesPerRecord);
}

void tst_BundledStore::everyListedFoodHasASourcedRow()
{
    for (qsizetype record = 0; record < m_list.Count() / LinesPerRecord; ++record) {
        for (const QString &food : field(record, 3).split(u';')) {
            const qsizetype row = m_table.foodIndex(food);
            QVERIFY2(row >= 0,
                qPrintable(u"«%1» in the list of «%2» has no row in data/foods.tsv"_s.arg(food, field(record, 0))));
            QVERIFY(!m_table.foods()[row].source.isEmpty());
        }
    }
}

// Each list is what the table gives by the rule; scripts/food-lists.py
// writes them. Only the nutrients no table here measures for these foods
// keep their lists as written.
void tst_BundledStore::foodListsFollowTheTable()
{
    QStringList kept;
    for (qsizetype record = 0; record < m_list.Count() / LinesPerRecord; ++record) {
        const QString name = field(record, 0);
        const bool hasFigures = std::any_of(m_table.foods().cbegin(), m_table.foods().cend(),
            [&](const store::Food &food) { return food.per100g[record].has_value(); });
        if (!hasFigures) {
            kept.append(m_table.nutrients()[record].key);
            continue;
        }
        const auto norm = lowerNorm(field(record, 2));
        QVERIFY2(norm, qPrintable(u"no norm read in «%1»"_s.arg(field(record, 2))));
        QStringList expected;
        for (const store::FoodAmount &item : m_table.richestPortions(record, *norm, LeastShareOfNorm, FoodsPerList))
            expected.append(m_table.foods()[item.food].name);
        QVERIFY2(field(record, 3) == expected.join(u';'),
            qPrintable(
                u"the list of «%1» is not the table's: run scripts/food-lists.py --write\n  list:  %2\n  table: %3"_s
                    .arg(name, field(record, 3), expected.join(u';'))));
    }
    QCOMPARE(kept, (QStringList { u"B7"_s, u"Cr"_s, u"Mo"_s, u"F"_s, u"n3"_s }));
}

QTEST_GUILESS_MAIN(tst_BundledStore)
#include "tst_bundledstore.moc"
