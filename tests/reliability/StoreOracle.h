// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Records.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <limits>
#include <optional>

// What any store must read as, worked out apart from the store's own code:
// its lines, the number its next record gets, and its lines after an add.
namespace rel {

// Whether a working list holds exactly `lines`, in order.
inline bool sameLines(const store::WorkingList &list, const QList<QByteArray> &lines)
{
    if (list.Count() != lines.size())
        return false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (list.line(i) != lines[i])
            return false;
    }
    return true;
}

// The lines of a file as any reader must see them: CR LF, LF and CR each end
// a line, a break at the very end adds no line, a NUL is a character.
inline QList<QByteArray> linesOf(const QByteArray &bytes)
{
    QList<QByteArray> lines;
    const char *const begin = bytes.constData();
    const char *const end = begin + bytes.size();
    const char *start = begin;
    while (start < end) {
        const char *stop = std::find_if(start, end, [](char c) { return c == '\r' || c == '\n'; });
        lines.append(QByteArray(start, stop - start));
        if (stop == end)
            break;
        start = stop + (*stop == '\r' && stop + 1 < end && stop[1] == '\n' ? 2 : 1);
    }
    return lines;
}

inline QList<QByteArray> nonBlank(const QList<QByteArray> &lines)
{
    QList<QByteArray> kept;
    for (const QByteArray &line : lines) {
        if (!line.isEmpty() && line != " ")
            kept.append(line);
    }
    return kept;
}

// Whether a line is a field's tag line: one of the seven tag letters, then a
// record number (digits, the first not 0).
inline bool isFieldTag(const QByteArray &line)
{
    static const QByteArray letters = "asdfhjk";
    if (line.size() < 2 || !letters.contains(line[0]) || line[1] < '1' || line[1] > '9')
        return false;
    return std::all_of(line.begin() + 1, line.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The first field tag line that is not followed by a value line (the last
// line, or one right before another tag line), or -1.
inline qsizetype tagLineWithoutValue(const QList<QByteArray> &lines)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (isFieldTag(lines[i]) && (i + 1 == lines.size() || isFieldTag(lines[i + 1])))
            return i;
    }
    return -1;
}

// The vitamin list of a store: for every 'a' tag line, in file order, the
// line after it (its first 4096 bytes; nothing after the last line), one per
// record; only an empty name of the last record is left out.
inline QList<QByteArray> namesOf(const QList<QByteArray> &lines)
{
    QList<QByteArray> names;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith('a') && isFieldTag(lines[i]))
            names.append(i + 1 < lines.size() ? lines[i + 1].first(std::min<qsizetype>(lines[i + 1].size(), 4096))
                                              : QByteArray());
    }
    if (!names.isEmpty() && names.constLast().isEmpty())
        names.removeLast();
    return names;
}

// The next record's number: that of the last line that is 'a' and a record
// number (digits, the first not 0), plus 1. Empty when any such number, or
// the next one, is past 32 bits: each of them is converted.
inline std::optional<qint64> nextNumberOf(const QList<QByteArray> &lines)
{
    qint64 last = 0;
    for (const QByteArray &line : lines) {
        if (line.size() < 2 || line[0] != 'a' || line[1] < '1' || line[1] > '9')
            continue;
        if (!std::all_of(line.begin() + 1, line.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        last = line.size() > 11 ? std::numeric_limits<qint64>::max() : line.sliced(1).toLongLong();
        if (last > std::numeric_limits<qint32>::max())
            return std::nullopt;
    }
    if (last >= std::numeric_limits<qint32>::max())
        return std::nullopt;
    return last + 1;
}

// The non-blank lines of a store after one add of `fields` as record `number`:
// those it had, in order, then the new record's fourteen.
inline QList<QByteArray> linesAfterAdd(const QByteArray &before, qint64 number, const store::RecordFields &fields)
{
    static const char tags[] = "asdfhjk";
    QList<QByteArray> lines = nonBlank(linesOf(before));
    for (size_t i = 0; i < fields.size(); ++i)
        lines << tags[i] + QByteArray::number(number) << fields[i];
    return lines;
}

} // namespace rel
