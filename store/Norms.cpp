// SPDX-License-Identifier: GPL-3.0-or-later
#include "Norms.h"

#include "Error.h"
#include "TextTable.h"

#include <QHash>
#include <QSet>

using namespace Qt::StringLiterals;

namespace store {

namespace {

// Reads the norms table into a dense grid of nutrients by groups and looks nutrients up in it.
// load passes the file's bytes to parse, which checks each row as it comes and gives nutrients and
// groups their places in order of first appearance. Only after the last row are the norms laid out
// in the grid, because its width is the final number of groups. The table is a local until it is
// returned, so an error leaves no half-filled one behind.
const QStringList Columns = { u"nutrient"_s, u"name"_s, u"genitive"_s, u"group"_s, u"norm"_s, u"unit"_s, u"upper"_s,
    u"upper_scope"_s, u"document"_s, u"note"_s };
// Indexes both Columns and a row's cells, so its order must match that of Columns.
enum Column { Key, Name, Genitive, Group, NormValue, Unit, Upper, UpperScope, Document, Note };

const auto WholeDiet = u"diet"_s;
const auto SupplementsOnly = u"supplements"_s;

// A positive number with an optional decimal point, nothing else.
std::optional<double> positiveNumber(const QString &text)
{
    const auto value = texttable::number(text);
    // Text such as "+5" or ".5" is refused for its first character, and zero for its value.
    if (!value || !text.front().isDigit() || *value <= 0)
        return std::nullopt;
    return value;
}

// A checked row waiting for its place in the grid; nutrient and group are indexes into the table's
// lists.
struct Row {
    qsizetype nutrient;
    qsizetype group;
    Norm norm;
};

} // namespace

Norms Norms::parse(const QByteArray &bytes, const QString &fileName)
{
    Norms table;
    QList<Row> rows;
    QHash<QString, qsizetype> nutrientPlaces;
    QHash<QString, qsizetype> groupPlaces;
    QSet<QString> seen;
    bool header = true;
    qint64 lineNumber = 0;
    // The callback keeps lineNumber current for the errors it throws; the returned value then
    // replaces it and is the line named when no header was met.
    lineNumber = texttable::forEachRow(bytes, [&](qint64 line, const QStringList &cells) {
        lineNumber = line;
        if (header) {
            // The names must match exactly and in order, since cells are later read by position.
            if (cells != Columns)
                throw Error::normsColumns(fileName, lineNumber);
            header = false;
            return;
        }
        // Must come before any cell is read by column, which would otherwise run past a short row.
        if (cells.size() != Columns.size())
            throw Error::compositionCells(fileName, lineNumber, cells.size(), Columns.size());
        const auto bad = [&](Column column) {
            return Error::compositionValue(fileName, lineNumber, Columns[column], cells[column]);
        };
        // Parsed ahead but judged in column order below, so of several bad cells among these six
        // the leftmost is reported.
        const auto unit = massUnitFromText(cells[Unit]);
        const auto norm = positiveNumber(cells[NormValue]);
        if (cells[Key].isEmpty())
            throw bad(Key);
        if (cells[Name].isEmpty())
            throw bad(Name);
        if (cells[Genitive].isEmpty())
            throw bad(Genitive);
        if (cells[Group].isEmpty())
            throw bad(Group);
        if (!norm)
            throw bad(NormValue);
        if (!unit)
            throw bad(Unit);
        // A place of -1 marks a nutrient or group not met before; it is then appended and its
        // index remembered.
        Row row { nutrientPlaces.value(cells[Key], -1), groupPlaces.value(cells[Group], -1), {} };
        if (row.nutrient < 0) {
            row.nutrient = table.m_nutrients.size();
            nutrientPlaces.insert(cells[Key], row.nutrient);
            table.m_nutrients.append({ cells[Key], cells[Name], cells[Genitive], *unit });
        }
        // The nutrient's first row fixes its name, genitive and unit, and later rows must repeat
        // them.
        const NormNutrient &nutrient = table.m_nutrients[row.nutrient];
        if (nutrient.name != cells[Name] || nutrient.genitive != cells[Genitive])
            throw bad(Name);
        if (nutrient.unit != *unit)
            throw bad(Unit);
        if (row.group < 0) {
            row.group = table.m_groups.size();
            groupPlaces.insert(cells[Group], row.group);
            table.m_groups.append(cells[Group]);
        }
        row.norm.norm = { *norm, *unit };
        // An upper level takes the norm's unit and needs a scope, which decides the field it
        // fills; a scope without a level is refused as well.
        if (!cells[Upper].isEmpty()) {
            const auto upper = positiveNumber(cells[Upper]);
            if (!upper)
                throw bad(Upper);
            if (cells[UpperScope] == WholeDiet)
                row.norm.upper = Quantity { *upper, *unit };
            else if (cells[UpperScope] == SupplementsOnly)
                row.norm.supplementUpper = Quantity { *upper, *unit };
            else
                throw bad(UpperScope);
        } else if (!cells[UpperScope].isEmpty()) {
            throw bad(UpperScope);
        }
        row.norm.document = cells[Document];
        if (row.norm.document.isEmpty())
            throw bad(Document);
        row.norm.note = cells[Note];
        // Cells are split at tabs, so a tab between the two keeps different pairs from giving the
        // same text.
        const QString pair = cells[Key] + u'\t' + cells[Group];
        if (seen.contains(pair))
            throw Error::normsDuplicate(fileName, lineNumber, nutrient.key, cells[Group]);
        seen.insert(pair);
        rows.append(std::move(row));
    });
    // No header was met, as in a file that is empty or holds only comments.
    if (header)
        throw Error::normsColumns(fileName, lineNumber);

    // With 3 groups, nutrient 1 and group 2 go to slot 1 * 3 + 2 = 5. Norms::norm uses the same
    // formula, so the two must change together.
    const qsizetype groups = table.m_groups.size();
    QList<std::optional<Norm>> placed(table.m_nutrients.size() * groups);
    for (Row &row : rows)
        placed[row.nutrient * groups + row.group] = std::move(row.norm);
    table.m_norms.reserve(placed.size());
    for (qsizetype i = 0; i < placed.size(); ++i) {
        // An empty slot is a pair without a row; slot 5 of 3 groups leads back to nutrient 5 / 3 =
        // 1 and group 5 % 3 = 2. A group first met late in the file is thus required of earlier
        // nutrients too. With no rows the loop never runs, so nothing is divided by zero.
        if (!placed[i])
            throw Error::normsMissing(fileName, table.m_nutrients[i / groups].key, table.m_groups[i % groups]);
        table.m_norms.append(std::move(*placed[i]));
    }
    return table;
}

Norms Norms::load(const QString &path)
{
    // The path doubles as the name shown in error texts.
    return parse(texttable::readWhole(path), path);
}

qsizetype Norms::nutrientIndex(QStringView key) const
{
    // Compares keys exactly, including case.
    for (qsizetype i = 0; i < m_nutrients.size(); ++i) {
        if (m_nutrients[i].key == key)
            return i;
    }
    return -1;
}

qsizetype nutrientRecord(QStringView nutrientName, const QStringList &recordNames)
{
    for (qsizetype i = 0; i < recordNames.size(); ++i) {
        const QString &name = recordNames[i];
        // The prefix test comes first: past it the name is at least as long as nutrientName, and
        // the size test rules out equal length, so the index is in range.
        if (name.startsWith(nutrientName) && (name.size() == nutrientName.size() || name[nutrientName.size()] == u' '))
            return i;
    }
    return -1;
}

} // namespace store
