// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace store {

// The units a nutrient's amount is given in.
enum class MassUnit { Gram, Milligram, Microgram };

// The unit a text names: «г», «мг» or «мкг»; nothing for any other text.
std::optional<MassUnit> massUnitFromText(QStringView text);
// «г», «мг» or «мкг».
QString massUnitText(MassUnit unit);
// `value` given in `from`, expressed in `to`: 1 мг is 1000 мкг.
double convertMass(double value, MassUnit from, MassUnit to);

// An amount of a nutrient.
struct Quantity {
    double value = 0;
    MassUnit unit = MassUnit::Milligram;
};

// The part of `norm` that `amount` makes, 0.25 for a quarter; the two may be
// in different units. A norm of zero or less gives nothing.
std::optional<double> shareOfNorm(Quantity amount, Quantity norm);

// A nutrient column of the composition table: its key (`B12`, `Ca`) and the
// unit its amounts per 100 g are given in.
struct Nutrient {
    QString key;
    MassUnit unit = MassUnit::Milligram;
};

// One food of the composition table.
struct Food {
    // The food as the handbook names it.
    QString name;
    // Whether the portion is measured in millilitres rather than grams.
    bool measuredInMillilitres = false;
    // The usual portion, in grams or millilitres.
    double portion = 0;
    // How a reader knows the portion: «стакан 250 мл», «1 ст. л. 14,2 г».
    QString portionName;
    // Grams in a millilitre, for a food measured in millilitres; 1 otherwise.
    double density = 1;
    // The amount of each nutrient in 100 g, in the order of
    // Composition::nutrients(); nothing where the source gives none.
    QList<std::optional<double>> per100g;
    // Keys of the nutrients the source gives but the table leaves out on
    // purpose (a value that only a foreign fortification puts there).
    QStringList omitted;
    // Where the figures come from: the table and the row in it.
    QString source;
    // Where the portion's weight comes from.
    QString portionSource;
    // Anything a reviewer should know about the row; may be empty.
    QString note;

    // The weight of `amount` of the food, given in its own unit (grams or
    // millilitres).
    double grams(double amount) const { return measuredInMillilitres ? amount * density : amount; }
    // The weight of the usual portion.
    double portionGrams() const { return grams(portion); }
};

// An amount of one food of the table, in grams or millilitres as the food
// is measured: one line of a day's ration.
struct RationItem {
    qsizetype food = 0;
    double amount = 0;
};

// What a set of foods holds of one nutrient, and how many of them the table
// has no figure for (their share is not in the amount).
struct NutrientTotal {
    Quantity amount;
    qsizetype foodsWithoutFigure = 0;
};

// A food's amount of one nutrient in a portion.
struct FoodAmount {
    qsizetype food = 0;
    Quantity amount;
};

// The composition table of data/foods.tsv: the foods the handbook names, each
// with one usual portion, the amount of every nutrient per 100 g and its
// source.
//
// The file is UTF-8 text, one row per line, cells split by tabs. Lines
// starting with '#' and empty lines are comments. The first other line
// names the columns: `name`, `unit` («г» or «мл»), `portion`,
// `portion_name`, `density` (grams per millilitre, only for «мл»), then
// one column per nutrient as `key:unit` (`A:мкг`, `Fe:мг`), then
// `omitted`, `source`, `portion_source` and `note`. Numbers use a decimal
// point; an empty nutrient cell means the source has no figure.
class Composition {
public:
    Composition() = default;

    // Reads the table from `bytes`; `fileName` names it in error texts.
    // Throws store::Error on a malformed header or row.
    static Composition parse(const QByteArray &bytes, const QString &fileName);
    // Reads the table from the file at `path`; throws store::Error when it
    // cannot be opened or is malformed.
    static Composition load(const QString &path);

    const QList<Nutrient> &nutrients() const { return m_nutrients; }
    // The column of the nutrient `key`, -1 when the table has none.
    qsizetype nutrientIndex(QStringView key) const;

    const QList<Food> &foods() const { return m_foods; }
    // The row of the food named `name` exactly, -1 when there is none.
    qsizetype foodIndex(QStringView name) const;

    // The amount of nutrient `nutrient` in `amount` (grams or millilitres,
    // as the food is measured) of food `food`, in the nutrient's own unit;
    // nothing when the table has no figure.
    std::optional<Quantity> amountIn(qsizetype food, qsizetype nutrient, double amount) const;
    // The same for the food's usual portion.
    std::optional<Quantity> amountInPortion(qsizetype food, qsizetype nutrient) const;
    // The sum of nutrient `nutrient` over `items`, in the nutrient's unit.
    NutrientTotal total(const QList<RationItem> &items, qsizetype nutrient) const;

    // The foods whose usual portion holds at least `least` of `norm` of
    // nutrient `nutrient` (0.15 for 15 %), richest portion first, foods of
    // equal amounts in table order, at most `cap` of them.
    QList<FoodAmount> richestPortions(qsizetype nutrient, Quantity norm, double least, qsizetype cap) const;

private:
    QList<Nutrient> m_nutrients;
    QList<Food> m_foods;
};

} // namespace store
