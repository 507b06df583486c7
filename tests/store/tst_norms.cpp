// SPDX-License-Identifier: GPL-3.0-or-later
#include "Error.h"
#include "Norms.h"

#include <QTest>

using namespace Qt::StringLiterals;
using store::MassUnit;
using store::Norms;

namespace {

const QByteArray Header = "nutrient\tname\tgenitive\tgroup\tnorm\tunit\tupper\tupper_scope\tdocument\tnote\n"_ba;

// Two nutrients, two groups; magnesium's upper level limits supplements only.
const QByteArray Table = "# norms\n\n"_ba + Header
    + "Ca\tКальций\tкальция\tмужчины\t1000\tмг\t2500\tdiet\tтабл. 12\t\n"
      "Ca\tКальций\tкальция\tженщины\t1000\tмг\t2500\tdiet\tтабл. 17\t\n"
      "Mg\tМагний\tмагния\tмужчины\t420\tмг\t350\tsupplements\tтабл. 12\tтолько добавки\n"
      "Mg\tМагний\tмагния\tженщины\t420.5\tмг\t\t\tтабл. 17\t\n"_ba;

Norms parsed(const QByteArray &bytes)
{
    return Norms::parse(bytes, u"norms.tsv"_s);
}

} // namespace

class tst_Norms : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsNutrientsAndGroups();
    void rejectsMalformedTables_data();
    void rejectsMalformedTables();
};

void tst_Norms::readsNutrientsAndGroups()
{
    const Norms norms = parsed(Table);
    QCOMPARE(norms.groups(), QStringList({ u"мужчины"_s, u"женщины"_s }));
    QCOMPARE(norms.nutrients().size(), 2);
    QCOMPARE(norms.nutrients()[1].key, u"Mg"_s);
    QCOMPARE(norms.nutrients()[1].name, u"Магний"_s);
    QCOMPARE(norms.nutrientIndex(u"Mg"), 1);
    QCOMPARE(norms.nutrientIndex(u"Fe"), -1);

    const store::Norm &calcium = norms.norm(0, 1);
    QCOMPARE(calcium.norm.value, 1000.0);
    QCOMPARE(calcium.norm.unit, MassUnit::Milligram);
    QVERIFY(calcium.upper);
    QCOMPARE(calcium.upper->value, 2500.0);
    QVERIFY(!calcium.supplementUpper);
    QCOMPARE(calcium.document, u"табл. 17"_s);

    const store::Norm &magnesium = norms.norm(1, 0);
    QVERIFY(!magnesium.upper);
    QVERIFY(magnesium.supplementUpper);
    QCOMPARE(magnesium.supplementUpper->value, 350.0);
    QCOMPARE(magnesium.note, u"только добавки"_s);
    QCOMPARE(norms.norm(1, 1).norm.value, 420.5);
    QVERIFY(!norms.norm(1, 1).upper && !norms.norm(1, 1).supplementUpper);
}

void tst_Norms::rejectsMalformedTables_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");

    const QByteArray row = "Ca\tКальций\tкальция\tмужчины\t1000\tмг\t2500\tdiet\tтабл. 12\t\n"_ba;
    QTest::newRow("no header") << "# only comments\n"_ba
                               << u"norms.tsv, строка 1: столбцы не те, что нужны таблице норм"_s;
    QTest::newRow("a column missing") << "nutrient\tname\tgenitive\tgroup\tnorm\tunit\tupper\tdocument\tnote\n"_ba + row
                                      << u"norms.tsv, строка 1: столбцы не те, что нужны таблице норм"_s;
    QTest::newRow("a cell missing") << Header + "Ca\tКальций\tкальция\tмужчины\t1000\tмг\t2500\tdiet\tтабл. 12\n"_ba
                                    << u"norms.tsv, строка 2: ячеек 9, а столбцов 10"_s;
    QTest::newRow("a norm of nothing") << Header + "Ca\tКальций\tкальция\tмужчины\t0\tмг\t\t\tтабл. 12\t\n"_ba
                                       << u"norms.tsv, строка 2, столбец norm: «0» сюда не подходит"_s;
    QTest::newRow("a decimal comma") << Header + "Ca\tКальций\tкальция\tмужчины\t1,5\tмг\t\t\tтабл. 12\t\n"_ba
                                     << u"norms.tsv, строка 2, столбец norm: «1,5» сюда не подходит"_s;
    QTest::newRow("an unknown unit") << Header + "Ca\tКальций\tкальция\tмужчины\t1000\tМЕ\t\t\tтабл. 12\t\n"_ba
                                     << u"norms.tsv, строка 2, столбец unit: «МЕ» сюда не подходит"_s;
    QTest::newRow("an upper level without its scope")
        << Header + "Ca\tКальций\tкальция\tмужчины\t1000\tмг\t2500\t\tтабл. 12\t\n"_ba
        << u"norms.tsv, строка 2, столбец upper_scope: «» сюда не подходит"_s;
    QTest::newRow("a scope without an upper level")
        << Header + "Ca\tКальций\tкальция\tмужчины\t1000\tмг\t\tdiet\tтабл. 12\t\n"_ba
        << u"norms.tsv, строка 2, столбец upper_scope: «diet» сюда не подходит"_s;
    QTest::newRow("no document") << Header + "Ca\tКальций\tкальция\tмужчины\t1000\tмг\t\t\t\t\n"_ba
                                 << u"norms.tsv, строка 2, столбец document: «» сюда не подходит"_s;
    QTest::newRow("one nutrient in two units")
        << Header + row + "Ca\tКальций\tкальция\tженщины\t1\tг\t\t\tтабл. 17\t\n"_ba
        << u"norms.tsv, строка 3, столбец unit: «г» сюда не подходит"_s;
    QTest::newRow("a row twice") << Header + row + row
                                 << u"norms.tsv, строка 3: норма Ca для группы «мужчины» в таблице уже есть"_s;
    QTest::newRow("a group missing") << Header + row + "Mg\tМагний\tмагния\tженщины\t420\tмг\t\t\tтабл. 17\t\n"_ba
                                     << u"norms.tsv: нет нормы Ca для группы «женщины»"_s;
}

void tst_Norms::rejectsMalformedTables()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    try {
        parsed(bytes);
        QFAIL("the table was read");
    } catch (const store::Error &e) {
        QCOMPARE(e.text(), error);
    }
}

QTEST_GUILESS_MAIN(tst_Norms)
#include "tst_norms.moc"
