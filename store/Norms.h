// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Composition.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace store {

// A nutrient of the norms table: its key as in the composition table
// (`Ca`), the name the ration window gives it («Кальций») and the unit of its
// norms.
struct NormNutrient {
    QString key;
    QString name;
    // The name as «мало …» takes it: «железа».
    QString genitive;
    MassUnit unit = MassUnit::Milligram;
};

// One nutrient's daily norm for one group.
struct Norm {
    Quantity norm;
    // The upper level (ВУП) the whole day's food counts towards; nothing
    // where none is set or where it limits only supplements.
    std::optional<Quantity> upper;
    // An upper level that limits supplements and drugs only, not food.
    std::optional<Quantity> supplementUpper;
    // Where in the norms document the figure stands: «табл. 12».
    QString document;
    QString note;
};

// The daily norms of data/norms.tsv: for every nutrient and every group of
// adults the norm, the upper level and where they come from.
//
// The file is UTF-8 text, one row per nutrient and group, cells split by
// tabs; lines starting with '#' and empty lines are comments. The first
// other line names the columns: `nutrient`, `name`, `genitive`, `group`, `norm`, `unit`
// («г», «мг» or «мкг»), `upper`, `upper_scope` (`diet` or `supplements`,
// empty with an empty `upper`), `document` and `note`. Numbers use a decimal
// point. Nutrients and groups come in the order they first appear, and every
// nutrient has one row for each group.
class Norms {
public:
    Norms() = default;

    // Reads the table from `bytes`; `fileName` names it in error texts.
    // Throws store::Error on a malformed header or row, a second row for one
    // nutrient and group, or a nutrient without a row for some group.
    static Norms parse(const QByteArray &bytes, const QString &fileName);
    // Reads the table from the file at `path`; throws store::Error when it
    // cannot be opened or is malformed.
    static Norms load(const QString &path);

    const QList<NormNutrient> &nutrients() const { return m_nutrients; }
    const QStringList &groups() const { return m_groups; }
    // The place of the nutrient `key`, -1 when the table has none.
    qsizetype nutrientIndex(QStringView key) const;
    // The norm of nutrient `nutrient` for group `group` (places in
    // nutrients() and groups()).
    const Norm &norm(qsizetype nutrient, qsizetype group) const { return m_norms[nutrient * m_groups.size() + group]; }

private:
    QList<NormNutrient> m_nutrients;
    QStringList m_groups;
    // Nutrient by nutrient, each with its groups in order.
    QList<Norm> m_norms;
};

// The handbook record of the nutrient named `nutrientName` (a name of
// Norms::nutrients()): the first of `recordNames` that is that name, or
// begins with it and a space («Витамин A (ретинол)» for «Витамин A», but not
// «Витамин B12 (кобаламин)» for «Витамин B1»); -1 when none is.
qsizetype nutrientRecord(QStringView nutrientName, const QStringList &recordNames);

} // namespace store
