// SPDX-License-Identifier: GPL-3.0-or-later
#include "Ration.h"

#include "Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace store {

namespace {

// The first line of a kept day; anything else is not one of ours. The group
// follows on a line of its own when one was chosen.
const QByteArray KeptHeader = "# Zelmoraa: рацион на день"_ba;
// The blank at the end belongs to the mark: what follows it on the line is taken as the group
// exactly as it stands.
const auto KeptGroup = u"# для кого: "_s;

} // namespace

NormState normState(double share, Quantity amount, const Norm &norm)
{
    // Tested before the share, so an amount above the upper level is reported as such even where
    // the norm is not reached. An amount equal to the level is not above it.
    if (norm.upper && convertMass(amount.value, amount.unit, norm.upper->unit) > norm.upper->value)
        return NormState::AboveUpper;
    // The bounds belong to the better state: a share of exactly 0.5 is BelowNorm and one of
    // exactly 1 is Met.
    if (share < 0.5)
        return NormState::BelowHalf;
    if (share < 1)
        return NormState::BelowNorm;
    return NormState::Met;
}

// Both tables are kept as pointers and must outlive the Ration. m_richest starts with one unfilled
// place per nutrient.
Ration::Ration(const Composition &composition, const Norms &norms)
    : m_composition(&composition)
    , m_norms(&norms)
    , m_richest(norms.nutrients().size())
{
    // Columns stand in the order of the norms' nutrients, so one index serves m_columns, m_richest
    // and the totals. A negative column marks a nutrient the composition has no figures for.
    for (const NormNutrient &nutrient : norms.nutrients())
        m_columns.append(composition.nutrientIndex(nutrient.key));
}

QList<NormTotal> Ration::totals(const QList<RationItem> &items, qsizetype group) const
{
    QList<NormTotal> totals;
    totals.reserve(m_columns.size());
    for (qsizetype n = 0; n < m_columns.size(); ++n) {
        const Norm &norm = m_norms->norm(n, group);
        NormTotal total;
        total.amount = { 0, norm.norm.unit };
        // The starting point is that no food has a figure, which stays so for a nutrient without a
        // column.
        total.foodsWithoutFigure = items.size();
        if (m_columns[n] >= 0) {
            const NutrientTotal sum = m_composition->total(items, m_columns[n]);
            total.amount.value = convertMass(sum.amount.value, sum.amount.unit, norm.norm.unit);
            total.foodsWithoutFigure = sum.foodsWithoutFigure;
            // Starting from 0 means a food must contribute something to become the main item. Of
            // equal amounts the earlier item stays.
            double most = 0;
            for (qsizetype i = 0; i < items.size(); ++i) {
                const auto amount = m_composition->amountIn(items[i].food, m_columns[n], items[i].amount);
                if (amount && amount->value > most) {
                    most = amount->value;
                    total.mainItem = i;
                }
            }
        }
        // One food with a figure is enough. An empty ration is not known either, as no count is
        // below 0 items.
        total.known = total.foodsWithoutFigure < items.size();
        total.share = total.amount.value / norm.norm.value;
        total.state = normState(total.share, total.amount, norm);
        totals.append(total);
    }
    return totals;
}

QList<FoodAmount> Ration::richestPortions(qsizetype nutrient, qsizetype count) const
{
    if (m_columns[nutrient] < 0)
        return {};
    // Worked out on the first request for a nutrient and kept for later ones, though the method is
    // const. The list is always made RichestKept long where there are enough foods, whatever
    // `count` was asked, so that a later, larger request can use it.
    std::optional<QList<FoodAmount>> &richest = m_richest[nutrient];
    if (!richest) {
        // The RichestKept largest portions in one pass, equal ones in table
        // order: a table of many foods is neither copied nor sorted whole.
        const qsizetype column = m_columns[nutrient];
        QList<FoodAmount> top;
        for (qsizetype food = 0; food < m_composition->foods().size(); ++food) {
            const std::optional<Quantity> amount = m_composition->amountInPortion(food, column);
            // Once the list is full, a portion must beat the smallest one kept; an equal one comes
            // later in the table and is passed over.
            if (!amount || (top.size() == RichestKept && !(amount->value > top.constLast().amount.value)))
                continue;
            // The list runs from large to small, hence the reversed comparison. The place found is
            // behind equal amounts: into 9, 5, 5 a 7 goes after the 9, and another 5 goes last.
            const auto at = std::upper_bound(top.begin(), top.end(), amount->value,
                [](double value, const FoodAmount &kept) { return value > kept.amount.value; });
            top.insert(at, { food, *amount });
            if (top.size() > RichestKept)
                top.removeLast();
        }
        richest = std::move(top);
    }
    return richest->mid(0, count);
}

bool Ration::portionExceedsAnUpperLevel(const QList<NormTotal> &totals, qsizetype food, qsizetype group) const
{
    for (qsizetype n = 0; n < m_columns.size(); ++n) {
        const Norm &norm = m_norms->norm(n, group);
        // A nutrient already above its level is left out, as otherwise any food with a figure for
        // it would be turned down. The totals must be those of the same group, since their state
        // was judged by its norms.
        if (!norm.upper || m_columns[n] < 0 || totals[n].state == NormState::AboveUpper)
            continue;
        const auto portion = m_composition->amountInPortion(food, m_columns[n]);
        if (!portion)
            continue;
        // Both amounts are brought to the upper level's unit before adding, as the total is in the
        // norm's unit and the portion in the table's.
        const double after = convertMass(totals[n].amount.value, totals[n].amount.unit, norm.upper->unit)
            + convertMass(portion->value, portion->unit, norm.upper->unit);
        if (after > norm.upper->value)
            return true;
    }
    return false;
}

QList<FoodAmount> Ration::suggestions(
    const QList<NormTotal> &totals, qsizetype nutrient, qsizetype group, qsizetype count) const
{
    QList<FoodAmount> found;
    for (const FoodAmount &rich : richestPortions(nutrient, RichestKept)) {
        // The portions come in falling order, so after the first one that is not above 0 there is
        // nothing left to suggest. The result can be shorter than `count`, since only the
        // RichestKept largest are tried.
        if (found.size() == count || !(rich.amount.value > 0))
            break;
        if (!portionExceedsAnUpperLevel(totals, rich.food, group))
            found.append(rich);
    }
    return found;
}

KeptRation readKeptRation(const QString &path)
{
    QFile file(path);
    // No file means no day was kept: an empty ration, not an error.
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw Error::cannotOpenFile(path);
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringConverter::Utf8);
    const QString text = decoder(bytes);
    QStringList lines = text.split(u'\n');
    // takeFirst() also removes the header, so the lines left start with the group or the first
    // entry.
    if (decoder.hasError() || lines.isEmpty() || lines.takeFirst() != QString::fromUtf8(KeptHeader))
        throw Error::rationDamaged(path);
    // The newline that ends the file leaves one empty piece after the split. Just that one is
    // dropped; an empty line elsewhere fails the check for two cells below.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    KeptRation day;
    if (!lines.isEmpty() && lines.constFirst().startsWith(KeptGroup))
        day.group = lines.takeFirst().sliced(KeptGroup.size());
    for (const QString &line : std::as_const(lines)) {
        const QStringList cells = line.split(u'\t');
        bool ok = false;
        // `ok` stays false unless there are exactly two cells. The C locale matches how the amount
        // is written, whatever the user's own decimal sign.
        const double amount = cells.size() == 2 ? QLocale::c().toDouble(cells[1], &ok) : 0;
        // The finite check is needed besides the sign: "inf" and "nan" can be parsed as numbers,
        // and a NaN is not <= 0.
        if (!ok || cells[0].isEmpty() || !std::isfinite(amount) || amount <= 0)
            throw Error::rationDamaged(path);
        day.entries.append({ cells[0], amount });
    }
    return day;
}

void writeKeptRation(const QString &path, const KeptRation &day)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QByteArray bytes = KeptHeader + '\n';
    if (!day.group.isEmpty())
        bytes += (KeptGroup + day.group).toUtf8() + '\n';
    // The reader splits at newlines and tabs, so a food's name must contain neither to be read
    // back.
    for (const KeptEntry &entry : day.entries)
        bytes += entry.food.toUtf8() + '\t' + QByteArray::number(entry.amount, 'g', 10) + '\n';
    // Written beside the old file and renamed over it, so that a failed
    // write leaves the old day whole. Not synced to the disk: the day is
    // kept on every change the reader makes, and a change lost to a power
    // cut is one the reader sees again.
    const QString fresh = path + u".new"_s;
    QFile file(fresh);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error::cannotCreateFile(path);
    // The flush brings out a write error still hidden in the buffer while the old file is
    // untouched, and the file is closed before it is renamed.
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    // std::rename replaces an existing file on POSIX systems, where QFile::rename would refuse to.
    if (!written || std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(fresh);
        throw Error::streamWrite();
    }
}

QList<RationItem> resolveKeptRation(const Composition &composition, const QList<KeptEntry> &kept, QStringList &dropped)
{
    QList<RationItem> entries;
    for (const KeptEntry &entry : kept) {
        const qsizetype food = composition.foodIndex(entry.food);
        // Foods the composition does not have are added to `dropped` by name, after whatever the
        // caller's list already holds; the others keep their order.
        if (food < 0)
            dropped.append(entry.food);
        else
            entries.append({ food, entry.amount });
    }
    return entries;
}

} // namespace store
