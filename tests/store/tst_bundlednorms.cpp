// SPDX-License-Identifier: GPL-3.0-or-later
#include "Composition.h"
#include "Cp1251.h"
#include "Error.h"
#include "Norms.h"
#include "WorkingList.h"

#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype LinesPerRecord = 14;
constexpr qsizetype NameField = 0;
constexpr qsizetype EffectField = 1;
constexpr qsizetype NormField = 2;

// The groups whose norms the handbook's norm field states.
const QStringList AdultGroups = { u"мужчины 18–64"_s, u"женщины 18–64"_s };
// The groups the effect field speaks of where their norm differs.
const QStringList OlderGroups = { u"мужчины старше 65"_s, u"женщины старше 65"_s };

// A figure as the handbook writes it: a decimal comma, no grouping.
QString handbookNumber(double value)
{
    return QString::number(value, 'g', 10).replace(u'.', u',');
}

// Whether `text` holds `figure` as a number of its own ("2,0" for 2),
// followed by `unit` (directly, or after a range's upper end, «2–6 г»).
bool statesFigure(const QString &text, double figure, store::MassUnit unit)
{
    const QRegularExpression pattern(
        u"(?<![\\d,])(\\d+(?:,\\d+)?)(?:–\\d+(?:,\\d+)?)?\\s*%1(?![а-я])"_s.arg(store::massUnitText(unit)));
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        if (it.next().captured(1).replace(u',', u'.').toDouble() == figure)
            return true;
    }
    return false;
}

} // namespace

// The norms table in data/norms.tsv against the handbook and the composition
// table it ships with: the figures a reader reads in a record and those the
// ration window counts with are the same.
class tst_BundledNorms : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void everyNutrientHasItsRecordAndColumn();
    void normFieldsStateTheTable_data();
    void normFieldsStateTheTable();

private:
    QString field(qsizetype record, qsizetype field) const
    {
        return store::cp1251::decode(m_list.line(record * LinesPerRecord + field * 2 + 1));
    }

    store::WorkingList m_list;
    store::Composition m_foods;
    store::Norms m_norms;
    QStringList m_names;
};

void tst_BundledNorms::initTestCase()
{
    const QString sourceDir = qEnvironmentVariable("ZEL_SOURCE_DIR");
    QVERIFY2(!sourceDir.isEmpty(), "ZEL_SOURCE_DIR is not set");
    try {
        m_list.LoadFromFile(sourceDir + u"/data/vit1"_s);
        m_foods = store::Composition::load(sourceDir + u"/data/foods.tsv"_s);
        m_norms = store::Norms::load(sourceDir + u"/data/norms.tsv"_s);
    } catch (const store::Error &error) {
        QFAIL(qPrintable(error.text()));
    }
    for (qsizetype record = 0; record < m_list.Count() / LinesPerRecord; ++record)
        m_names.append(field(record, NameField));
    for (const QString &group : AdultGroups + OlderGroups)
        QVERIFY2(m_norms.groups().contains(group), qPrintable(group));
}

// One record for each nutrient and each record for one nutrient, and a
// column of the composition table in a unit the norm converts to.
void tst_BundledNorms::everyNutrientHasItsRecordAndColumn()
{
    QCOMPARE(m_norms.nutrients().size(), m_names.size());
    QCOMPARE(m_norms.nutrients().size(), m_foods.nutrients().size());
    QList<qsizetype> records;
    for (const store::NormNutrient &nutrient : m_norms.nutrients()) {
        const qsizetype record = store::nutrientRecord(nutrient.name, m_names);
        QVERIFY2(record >= 0, qPrintable(u"«%1» names no record"_s.arg(nutrient.name)));
        QVERIFY2(!records.contains(record), qPrintable(u"«%1» names a record twice"_s.arg(nutrient.name)));
        records.append(record);
        QVERIFY2(m_foods.nutrientIndex(nutrient.key) >= 0, qPrintable(u"no column %1"_s.arg(nutrient.key)));
    }
}

void tst_BundledNorms::normFieldsStateTheTable_data()
{
    QTest::addColumn<qsizetype>("nutrient");
    for (qsizetype n = 0; n < m_norms.nutrients().size(); ++n)
        QTest::newRow(qPrintable(m_norms.nutrients()[n].key)) << n;
}

// The record's norm field states the adult norm of men and of women and the
// upper level (or that there is none); a group over 65 with a norm of its own
// has it in the norm or the effect field.
void tst_BundledNorms::normFieldsStateTheTable()
{
    QFETCH(qsizetype, nutrient);
    const store::NormNutrient &about = m_norms.nutrients()[nutrient];
    const qsizetype record = store::nutrientRecord(about.name, m_names);
    QVERIFY(record >= 0);
    const QString norm = field(record, NormField);
    const QString stated = norm.section(u';', 0, 0);
    const QString upperPart = norm.section(u';', 1);
    for (const QString &group : AdultGroups) {
        const store::Norm &figure = m_norms.norm(nutrient, m_norms.groups().indexOf(group));
        QVERIFY2(statesFigure(stated, figure.norm.value, figure.norm.unit),
            qPrintable(u"«%1» does not state %2 %3 for %4"_s.arg(
                norm, handbookNumber(figure.norm.value), store::massUnitText(figure.norm.unit), group)));
        const auto upper = figure.upper ? figure.upper : figure.supplementUpper;
        if (upper)
            QVERIFY2(statesFigure(upperPart, upper->value, upper->unit),
                qPrintable(u"«%1» does not state the upper level %2"_s.arg(norm, handbookNumber(upper->value))));
        else
            QVERIFY2(upperPart.isEmpty() || upperPart.contains(u"не установлен"_s),
                qPrintable(u"«%1» states an upper level the table lacks"_s.arg(norm)));
    }
    const QString effect = field(record, EffectField);
    for (qsizetype k = 0; k < OlderGroups.size(); ++k) {
        const store::Norm &older = m_norms.norm(nutrient, m_norms.groups().indexOf(OlderGroups[k]));
        const store::Norm &adult = m_norms.norm(nutrient, m_norms.groups().indexOf(AdultGroups[k]));
        if (older.norm.value != adult.norm.value)
            QVERIFY2(statesFigure(norm + u' ' + effect, older.norm.value, older.norm.unit),
                qPrintable(u"record «%1» does not state %2 for %3"_s.arg(
                    m_names[record], handbookNumber(older.norm.value), OlderGroups[k])));
    }
}

QTEST_GUILESS_MAIN(tst_BundledNorms)
#include "tst_bundlednorms.moc"
