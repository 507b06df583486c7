// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreGenerator.h"

#include "Records.h"
#include "WorkingList.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

class tst_StoreGenerator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void storesAreRecordsInTheStoreFormat();
    void storesAreTheSameBytesEachTime();
    void foodNamesAreDistinctItems();

private:
    QByteArray generate(qint64 records);
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_StoreGenerator::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QByteArray tst_StoreGenerator::generate(qint64 records)
{
    const QString name = m_dir->filePath(u"vit1-%1"_s.arg(records));
    bench::writeStore(name, records);
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void tst_StoreGenerator::storesAreRecordsInTheStoreFormat()
{
    constexpr int Records = 60;
    const QByteArray bytes = generate(Records);
    QVERIFY(!QFile::exists(m_dir->filePath(u"vit1-60.part"_s)));
    // Every line ends in CR LF and holds no other control character.
    QCOMPARE(bytes.count("\r\n"), bytes.count('\r'));
    QCOMPARE(bytes.count("\r\n"), bytes.count('\n'));
    QVERIFY(std::none_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x20 && c != '\r' && c != '\n'; }));

    store::WorkingList list;
    list.LoadFromFile(m_dir->filePath(u"vit1-60"_s));
    QCOMPARE(list.Count(), 14 * Records);
    const auto &foods = bench::foodNames();
    const QSet<QByteArray> known(foods.begin(), foods.end());
    QSet<QByteArray> names;
    for (qint32 record = 1; record <= Records; ++record) {
        for (qsizetype field = 0; field < 7; ++field) {
            const qsizetype line = 14 * (record - 1) + 2 * field;
            QCOMPARE(list.line(line), store::tagLine(store::FieldTags[field], record));
            const QByteArrayView value = list.line(line + 1);
            QVERIFY(!store::isAnyTagLine(value));
            if (field == 0) {
                names.insert(value.toByteArray());
            } else if (field == 3) {
                const QList<QByteArrayView> items = store::SplitFoodList(value);
                QVERIFY(items.size() >= 5 && items.size() <= 15);
                for (const QByteArrayView item : items)
                    QVERIFY(known.contains(item.toByteArray()));
            } else {
                QVERIFY2(value.size() >= 200 && value.size() <= 600, qPrintable(QString::number(value.size())));
            }
        }
    }
    QCOMPARE(names.size(), Records);
}

// A smaller store is the start of a larger one, and the same on every run.
void tst_StoreGenerator::storesAreTheSameBytesEachTime()
{
    const QByteArray small = generate(25);
    const QByteArray large = generate(40);
    QVERIFY(large.startsWith(small));
    QVERIFY(large.size() > small.size());
    QCOMPARE(generate(25), small);
}

void tst_StoreGenerator::foodNamesAreDistinctItems()
{
    const auto &foods = bench::foodNames();
    QCOMPARE(QSet<QByteArray>(foods.begin(), foods.end()).size(), qsizetype(foods.size()));
    QVERIFY(foods.size() >= 1900 && foods.size() <= 2100);
    for (const QByteArray &food : foods)
        QVERIFY(!food.isEmpty() && !food.contains(';') && !food.startsWith(' ') && !food.endsWith(' '));
}

QTEST_GUILESS_MAIN(tst_StoreGenerator)
#include "tst_storegenerator.moc"
