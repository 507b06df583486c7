// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Composition.h"
#include "Norms.h"

#include <QList>
#include <QString>

#include <optional>

namespace store {

// How a day's amount of a nutrient stands against its norm.
enum class NormState {
    // Less than half of the norm.
    BelowHalf,
    // Half of it or more, but less than the whole norm.
    BelowNorm,
    // The norm or more, and no more than the upper level.
    Met,
    // More than the upper level for the whole day's food.
    AboveUpper,
};

// The state of `amount` against `norm`: `share` is amount ÷ norm.
NormState normState(double share, Quantity amount, const Norm &norm);

// One nutrient of the norms table summed over some foods (Composition::total)
// and measured against its norm.
struct NormTotal {
    // In the norm's unit; zero when no food has a figure.
    Quantity amount;
    // Whether at least one of the foods has a figure for the nutrient.
    bool known = false;
    // amount ÷ norm.
    double share = 0;
    NormState state = NormState::BelowHalf;
    // The foods of the day the table has no figure for.
    qsizetype foodsWithoutFigure = 0;
    // The item that gives most of the amount, -1 when none gives any.
    qsizetype mainItem = -1;
};

// What a day's food gives of every norm: the composition table read against
// the norms table, nutrient by nutrient in the norms table's order.
class Ration {
public:
    // Both tables must outlive the ration.
    Ration(const Composition &composition, const Norms &norms);

    const Composition &composition() const { return *m_composition; }
    const Norms &norms() const { return *m_norms; }
    // The composition table's column of norms nutrient `nutrient`, -1 when
    // the composition table has none.
    qsizetype column(qsizetype nutrient) const { return m_columns[nutrient]; }

    // Every nutrient of the norms table summed over `items`, measured
    // against the norms of group `group`.
    QList<NormTotal> totals(const QList<RationItem> &items, qsizetype group) const;

    // The foods whose usual portion holds most of nutrient `nutrient`,
    // richest first (equal ones in table order), at most `count` of them and
    // never more than RichestKept.
    QList<FoodAmount> richestPortions(qsizetype nutrient, qsizetype count) const;

    // Whether adding the usual portion of `food` to a day whose totals are
    // `totals` (for group `group`) takes any nutrient over its upper level
    // that it was not over before.
    bool portionExceedsAnUpperLevel(const QList<NormTotal> &totals, qsizetype food, qsizetype group) const;

    // What to add to a day whose totals are `totals` (for group `group`) for
    // nutrient `nutrient`: the foods richest in it per usual portion, leaving
    // out those whose portion holds none of it and those whose portion would
    // take the day over an upper level; at most `count` of them.
    QList<FoodAmount> suggestions(
        const QList<NormTotal> &totals, qsizetype nutrient, qsizetype group, qsizetype count) const;

    // At most this many are kept for each nutrient.
    static constexpr qsizetype RichestKept = 8;

private:
    const Composition *m_composition;
    const Norms *m_norms;
    QList<qsizetype> m_columns;
    // The richest portions of each nutrient, found on first use; the order
    // does not depend on the group, only the shares shown do.
    mutable QList<std::optional<QList<FoodAmount>>> m_richest;
};

// The day's list as it is kept between runs: food names and amounts.
struct KeptEntry {
    QString food;
    double amount = 0;
    bool operator==(const KeptEntry &) const = default;
};

// The day as it is kept between runs: the group chosen and the foods.
struct KeptRation {
    // The group's name as the norms table gives it; empty for none.
    QString group;
    QList<KeptEntry> entries;
    bool operator==(const KeptRation &) const = default;
};

// Reads the day kept in `path`. A missing file is an empty day. Throws
// store::Error::rationDamaged when the file is not one this program wrote
// (another first line, a line that is not a name and a positive amount,
// bytes that are not UTF-8), and cannotOpenFile when it cannot be read.
KeptRation readKeptRation(const QString &path);

// Writes the day to `path` whole, or leaves the old file as it was; makes
// the folder when it is missing. Throws store::Error on failure.
void writeKeptRation(const QString &path, const KeptRation &day);

// The kept entries whose foods the composition table has, as entries of
// `composition`; the names of those it lacks go to `dropped`.
QList<RationItem> resolveKeptRation(const Composition &composition, const QList<KeptEntry> &kept, QStringList &dropped);

} // namespace store
