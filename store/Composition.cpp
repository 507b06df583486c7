// SPDX-License-Identifier: GPL-3.0-or-later
#include "Composition.h"

#include "Error.h"
#include "TextTable.h"

#include <QSet>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace store {

namespace {

// This text serves both as a nutrient's unit and as the unit a food is measured in; «мл» is only
// the latter.
const auto Gram = u"г"_s;
const auto Milligram = u"мг"_s;
const auto Microgram = u"мкг"_s;
const auto Millilitre = u"мл"_s;

// The columns before the nutrients and after them, in file order.
const QStringList LeadingColumns = { u"name"_s, u"unit"_s, u"portion"_s, u"portion_name"_s, u"density"_s };
// readFood takes the cells by their position, so a change of order or number in either list needs
// the same change there.
const QStringList TrailingColumns = { u"omitted"_s, u"source"_s, u"portion_source"_s, u"note"_s };

// Counted in the smallest unit, so that every factor is a whole number.
double factorToMicrograms(MassUnit unit)
{
    switch (unit) {
    case MassUnit::Gram:
        return 1e6;
    case MassUnit::Milligram:
        return 1e3;
    case MassUnit::Microgram:
        return 1;
    }
    return 1;
}

// Reads the rows of one table, keeping the line number of each for the
// error texts.
class TableReader {
public:
    TableReader(const QByteArray &bytes, const QString &fileName)
        : m_fileName(fileName)
        , m_bytes(bytes)
    {
    }

    // The first row is the header and fixes the nutrients and the number of cells; every later row
    // is one food. The lists are filled as the rows come, so after an error they hold the rows
    // before it.
    void read(QList<Nutrient> &nutrients, QList<Food> &foods)
    {
        bool header = true;
        qsizetype columns = 0;
        QSet<QString> names;
        // What forEachRow returns becomes the line named when no header was found; within the
        // rows, m_line is set before any check that may throw.
        m_line = texttable::forEachRow(m_bytes, [&](qint64 line, const QStringList &cells) {
            m_line = line;
            if (header) {
                nutrients = readHeader(cells);
                columns = cells.size();
                header = false;
                return;
            }
            // readFood indexes the cells without further checks, relying on this one.
            if (cells.size() != columns)
                throw Error::compositionCells(m_fileName, m_line, cells.size(), columns);
            Food food = readFood(cells, nutrients);
            if (names.contains(food.name))
                throw Error::compositionDuplicate(m_fileName, m_line, food.name);
            // The name must be noted before the food is moved into the list.
            names.insert(food.name);
            foods.append(std::move(food));
        });
        // Still set when there was no row at all, as in an empty table or one of comments only.
        if (header)
            throw Error::compositionColumns(m_fileName, m_line);
    }

private:
    QList<Nutrient> readHeader(const QStringList &cells) const
    {
        const qsizetype fixed = LeadingColumns.size() + TrailingColumns.size();
        // With five columns before the nutrients and four after, at least ten cells are needed: a
        // table without a nutrient is refused.
        if (cells.size() <= fixed || cells.mid(0, LeadingColumns.size()) != LeadingColumns
            || cells.mid(cells.size() - TrailingColumns.size()) != TrailingColumns)
            throw Error::compositionColumns(m_fileName, m_line);
        QList<Nutrient> nutrients;
        QSet<QString> keys;
        for (qsizetype i = LeadingColumns.size(); i < cells.size() - TrailingColumns.size(); ++i) {
            // "Fe:мг" has its colon at 2, so the key is "Fe" and the unit starts at 3. Without a
            // colon the index is -1: the key comes out empty and the whole cell is read as the
            // unit, which stays within bounds, and the test of the colon below refuses it even if
            // the unit is a good one.
            const qsizetype colon = cells[i].indexOf(u':');
            const QString key = cells[i].first(qMax(colon, 0));
            const auto unit = massUnitFromText(QStringView(cells[i]).sliced(colon + 1));
            if (colon <= 0 || !unit || keys.contains(key))
                throw Error::compositionColumns(m_fileName, m_line);
            keys.insert(key);
            nutrients.append({ key, *unit });
        }
        return nutrients;
    }

    Food readFood(const QStringList &cells, const QList<Nutrient> &nutrients) const
    {
        Food food;
        food.name = cells[0];
        // foodIndex compares names exactly, so a space at either end would keep the food from
        // being found.
        if (food.name.isEmpty() || food.name.trimmed() != food.name)
            throw Error::compositionValue(m_fileName, m_line, u"name"_s, food.name);
        if (cells[1] != Gram && cells[1] != Millilitre)
            throw Error::compositionValue(m_fileName, m_line, u"unit"_s, cells[1]);
        food.measuredInMillilitres = cells[1] == Millilitre;
        food.portion = positive(cells[2], u"portion"_s);
        food.portionName = cells[3];
        if (food.portionName.isEmpty())
            throw Error::compositionValue(m_fileName, m_line, u"portion_name"_s, cells[3]);
        // A density is required for millilitres and must be left empty for grams, where the
        // default of 1 stays.
        if (food.measuredInMillilitres)
            food.density = positive(cells[4], u"density"_s);
        else if (!cells[4].isEmpty())
            throw Error::compositionValue(m_fileName, m_line, u"density"_s, cells[4]);
        const qsizetype first = LeadingColumns.size();
        // Each nutrient adds one entry, with or without a figure, so that an index into the
        // nutrients is also the index into per100g.
        for (qsizetype i = 0; i < nutrients.size(); ++i) {
            const QString &text = cells[first + i];
            if (text.isEmpty()) {
                food.per100g.append(std::nullopt);
                continue;
            }
            const auto value = texttable::number(text);
            // Only an empty cell means no figure; text that is not a number is an error, not a
            // gap.
            if (!value)
                throw Error::compositionValue(m_fileName, m_line, nutrients[i].key, text);
            food.per100g.append(value);
        }
        const qsizetype trailing = first + nutrients.size();
        food.omitted = cells[trailing].split(u' ', Qt::SkipEmptyParts);
        for (const QString &key : std::as_const(food.omitted)) {
            const auto column
                = std::find_if(nutrients.cbegin(), nutrients.cend(), [&](const Nutrient &n) { return n.key == key; });
            // An omitted key must name a column whose cell is empty. The test is for the presence
            // of a figure, so a 0 there is refused as well. It needs per100g complete, hence its
            // place after the loop above.
            if (column == nutrients.cend() || food.per100g[column - nutrients.cbegin()])
                throw Error::compositionValue(m_fileName, m_line, u"omitted"_s, cells[trailing]);
        }
        food.source = cells[trailing + 1];
        if (food.source.isEmpty())
            throw Error::compositionValue(m_fileName, m_line, u"source"_s, food.source);
        food.portionSource = cells[trailing + 2];
        if (food.portionSource.isEmpty())
            throw Error::compositionValue(m_fileName, m_line, u"portion_source"_s, food.portionSource);
        food.note = cells[trailing + 3];
        return food;
    }

    // Zero is refused too: a portion or density of 0 would turn the food's amounts into 0.
    double positive(const QString &text, const QString &column) const
    {
        const auto value = texttable::number(text);
        if (!value || *value <= 0)
            throw Error::compositionValue(m_fileName, m_line, column, text);
        return *value;
    }

    QString m_fileName;
    QByteArray m_bytes;
    qint64 m_line = 0;
};

} // namespace

std::optional<MassUnit> massUnitFromText(QStringView text)
{
    if (text == Gram)
        return MassUnit::Gram;
    if (text == Milligram)
        return MassUnit::Milligram;
    if (text == Microgram)
        return MassUnit::Microgram;
    return std::nullopt;
}

QString massUnitText(MassUnit unit)
{
    switch (unit) {
    case MassUnit::Gram:
        return Gram;
    case MassUnit::Milligram:
        return Milligram;
    case MassUnit::Microgram:
        return Microgram;
    }
    return {};
}

// Goes through micrograms: 250 мкг in мг is 250 * 1 / 1000 = 0.25.
double convertMass(double value, MassUnit from, MassUnit to)
{
    return value * factorToMicrograms(from) / factorToMicrograms(to);
}

// The norm's unit is the common one: 300 мкг against a norm of 1.2 мг is 0.3 / 1.2 = 0.25.
std::optional<double> shareOfNorm(Quantity amount, Quantity norm)
{
    // Written as a negation so that a norm that is not a number is turned away too, which a test
    // for <= 0 would let pass.
    if (!(norm.value > 0))
        return std::nullopt;
    return convertMass(amount.value, amount.unit, norm.unit) / norm.value;
}

// The table is filled locally, so an error leaves the caller with no half-read one.
Composition Composition::parse(const QByteArray &bytes, const QString &fileName)
{
    Composition table;
    TableReader(bytes, fileName).read(table.m_nutrients, table.m_foods);
    return table;
}

Composition Composition::load(const QString &path)
{
    return parse(texttable::readWhole(path), path);
}

// At most one column can match, as the header is refused when a key repeats.
qsizetype Composition::nutrientIndex(QStringView key) const
{
    for (qsizetype i = 0; i < m_nutrients.size(); ++i) {
        if (m_nutrients[i].key == key)
            return i;
    }
    return -1;
}

qsizetype Composition::foodIndex(QStringView name) const
{
    for (qsizetype i = 0; i < m_foods.size(); ++i) {
        if (m_foods[i].name == name)
            return i;
    }
    return -1;
}

// Both indices must be valid: the -1 of foodIndex or nutrientIndex is not checked here. For 250 мл
// at a density of 1.03 and 120 мг per 100 g, the weight is 257.5 g and the amount 309 мг.
std::optional<Quantity> Composition::amountIn(qsizetype food, qsizetype nutrient, double amount) const
{
    const std::optional<double> per100g = m_foods[food].per100g[nutrient];
    if (!per100g)
        return std::nullopt;
    return Quantity { *per100g * m_foods[food].grams(amount) / 100, m_nutrients[nutrient].unit };
}

std::optional<Quantity> Composition::amountInPortion(qsizetype food, qsizetype nutrient) const
{
    return amountIn(food, nutrient, m_foods[food].portion);
}

// amountIn gives each amount in the unit of the nutrient's column, so the values add up without
// conversion. A food listed twice without a figure counts twice; an empty list gives 0 and 0.
NutrientTotal Composition::total(const QList<RationItem> &items, qsizetype nutrient) const
{
    NutrientTotal total { { 0, m_nutrients[nutrient].unit }, 0 };
    for (const RationItem &item : items) {
        if (const std::optional<Quantity> amount = amountIn(item.food, nutrient, item.amount))
            total.amount.value += amount->value;
        else
            ++total.foodsWithoutFigure;
    }
    return total;
}

// With a norm of 10 мг and a least share of 0.15, a portion with 2 мг (0.2) is taken and one with
// 1 мг (0.1) is not. A norm of zero or less gives no share, so the list is empty.
QList<FoodAmount> Composition::richestPortions(qsizetype nutrient, Quantity norm, double least, qsizetype cap) const
{
    QList<FoodAmount> found;
    for (qsizetype i = 0; i < m_foods.size(); ++i) {
        const std::optional<Quantity> amount = amountInPortion(i, nutrient);
        if (!amount)
            continue;
        const std::optional<double> share = shareOfNorm(*amount, norm);
        if (share && *share >= least)
            found.append({ i, *amount });
    }
    // The bare values can be compared because all are in the same column's unit. The sort must be
    // stable to keep equal amounts in table order, and must come before the cut to `cap`, or
    // richer foods further down the table would be lost.
    std::stable_sort(found.begin(), found.end(),
        [](const FoodAmount &a, const FoodAmount &b) { return a.amount.value > b.amount.value; });
    if (found.size() > cap)
        found.resize(cap);
    return found;
}

} // namespace store
