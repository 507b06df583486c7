// SPDX-License-Identifier: GPL-3.0-or-later
#include "Records.h"

#include "Error.h"
#include "IntConv.h"
#include "StoreFile.h"

#include <QStringList>

#include <algorithm>
#include <cstring>
#include <limits>

using namespace Qt::StringLiterals;

namespace store {

namespace {

// Whether the text after the tag letter is a record number as the add window
// writes it: decimal digits, the first not 0.
bool isRecordNumber(QByteArrayView digits)
{
    if (digits.isEmpty() || digits.front() < '1' || digits.front() > '9')
        return false;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// The value of a record number, or -1 when it does not fit in 32 bits.
qint64 numberValue(QByteArrayView digits)
{
    if (digits.size() > 10)
        return -1;
    qint64 value = 0;
    for (char c : digits)
        value = value * 10 + (c - '0');
    return value <= 0x7fffffff ? value : -1;
}

bool isBlank(const WorkingList &list, qsizetype i)
{
    const qsizetype length = list.lineLength(i);
    return length == 0 || (length == 1 && list.firstByte(i) == ' ');
}

// A tag line of one of a record's seven fields.
bool isFieldTagLine(const WorkingList &list, qsizetype i)
{
    return fieldOfTag(list.firstByte(i)) >= 0 && isAnyTagLine(list, i);
}

// The first line of `text`, cut at line breaks as Add cuts it, for which
// test(lines, i) holds.
template<typename Test> std::optional<QByteArray> firstLineWhere(QByteArrayView text, Test test)
{
    WorkingList lines;
    lines.Add(text);
    for (qsizetype i = 0; i < lines.Count(); ++i) {
        if (test(lines, i))
            return lines.line(i).toByteArray();
    }
    return std::nullopt;
}

// The record number of a field's tag line.
qint64 fieldTagNumber(const WorkingList &list, qsizetype i)
{
    const qint32 kept = list.tagNumber(i);
    return kept ? kept : recordNumberValue(list.line(i).sliced(1));
}

// Whether the field tag line `next` is the tag line that follows the field
// tag line `i` in a record as the add window writes it: the next field of the
// same record, or after the last field the next record's name.
bool isNextFieldTag(const WorkingList &list, qsizetype i, qsizetype next)
{
    const int field = fieldOfTag(list.firstByte(i));
    const bool lastField = field + 1 == FieldCount;
    const char nextLetter = Fields[lastField ? 0 : size_t(field) + 1].tag;
    const qint64 nextNumber = fieldTagNumber(list, i) + (lastField ? 1 : 0);
    return list.firstByte(next) == nextLetter && fieldTagNumber(list, next) == nextNumber;
}

// Whether lines a and b are equal, read only when what the list keeps beside
// them cannot tell.
bool sameLine(const WorkingList &list, qsizetype a, qsizetype b)
{
    if (list.lineLength(a) != list.lineLength(b) || list.firstByte(a) != list.firstByte(b))
        return false;
    if (list.tagNumber(a) || list.tagNumber(b))
        return list.tagNumber(a) == list.tagNumber(b);
    return list.line(a) == list.line(b);
}

} // namespace

QList<QByteArrayView> SplitFoodList(QByteArrayView list)
{
    QList<QByteArrayView> items;
    items.reserve(list.count(';') + 1);
    forEachFood(list, [&items](QByteArrayView item) { items.append(item); });
    return items;
}

bool isTagLine(QByteArrayView line, char letter)
{
    return !line.isEmpty() && line.front() == letter && isRecordNumber(line.sliced(1));
}

bool isAnyTagLine(QByteArrayView line)
{
    return !line.isEmpty() && line.front() >= 'a' && line.front() <= 'z' && isRecordNumber(line.sliced(1));
}

bool isTagLine(const WorkingList &list, qsizetype i, char letter)
{
    return list.firstByte(i) == letter && list.hasTagShape(i);
}

bool isAnyTagLine(const WorkingList &list, qsizetype i)
{
    return list.hasTagShape(i);
}

qint32 recordNumberValue(QByteArrayView digits)
{
    return isRecordNumber(digits) ? qint32(std::max<qint64>(numberValue(digits), 0)) : 0;
}

std::optional<qint32> tagNumber(QByteArrayView line, char letter)
{
    if (!isTagLine(line, letter))
        return std::nullopt;
    return StrToInt(line.sliced(1));
}

QByteArray tagLine(char letter, qint32 number)
{
    return QByteArray(1, letter) + QByteArray::number(number);
}

qint32 nextRecordNumber(const WorkingList &list)
{
    qint32 last = 0;
    for (qsizetype i = 0; i < list.Count(); ++i) {
        if (list.firstByte(i) != NameTag || !list.hasTagShape(i))
            continue;
        if (const qint32 number = list.tagNumber(i))
            last = number;
        else if (const std::optional<qint32> big = tagNumber(list.line(i), NameTag))
            last = *big; // beyond 31 bits: the conversion error
    }
    // The next number must itself be a valid record number.
    if (last == std::numeric_limits<qint32>::max())
        return StrToInt(QByteArray::number(qint64(last) + 1));
    return last + 1;
}

bool removeBlankLines(WorkingList &list)
{
    const qsizetype count = list.Count();
    std::vector<bool> kept(static_cast<size_t>(count));
    std::vector<bool> emptyAfter(static_cast<size_t>(count));
    // One pass from the end, so that what follows each line is known: the
    // next line that is not blank (a field's tag line or not, or the end),
    // and the next two lines that stay.
    bool tagFollows = true;
    qsizetype next = count;
    bool nextIsTag = false;
    qsizetype afterNext = count;
    // Whether line i is a field's tag line, worked out at most once per line.
    qsizetype knownLine = -1;
    bool knownTag = false;
    const auto isTag = [&](qsizetype i) {
        if (knownLine != i) {
            knownLine = i;
            knownTag = isFieldTagLine(list, i);
        }
        return knownTag;
    };
    for (qsizetype i = count - 1; i >= 0; --i) {
        if (isBlank(list, i)) {
            // Of the blank lines between a field's tag line and a tag line
            // (or the end), the first is that field's value.
            kept[size_t(i)] = tagFollows && i > 0 && isTag(i - 1);
        } else {
            kept[size_t(i)] = true;
            tagFollows = isTag(i);
            // A field's tag line that the clean-up leaves right before the
            // tag line a record has next, or at the end, has lost its value
            // line: it gets an empty one. The one exception is a next tag line
            // that is itself repeated: the first of the two is then the
            // field's value that merely reads as a tag line.
            if (tagFollows) {
                emptyAfter[size_t(i)] = next == count
                    || (nextIsTag && isNextFieldTag(list, i, next)
                        && (afterNext == count || !sameLine(list, afterNext, next)));
            }
        }
        if (kept[size_t(i)]) {
            afterNext = next;
            next = i;
            nextIsTag = !isBlank(list, i) && tagFollows;
        }
    }
    const bool changed = std::find(kept.begin(), kept.end(), false) != kept.end()
        || std::find(emptyAfter.begin(), emptyAfter.end(), true) != emptyAfter.end();
    list.retainMarkedLines(std::move(kept), std::move(emptyAfter));
    return changed;
}

bool hasValueLine(QByteArrayView text)
{
    return firstLineWhere(text, [](const WorkingList &lines, qsizetype i) { return !isBlank(lines, i); }).has_value();
}

std::optional<QByteArray> lineReadAsTag(QByteArrayView text)
{
    return firstLineWhere(text, isFieldTagLine);
}

bool isRefusedControl(char byte)
{
    const uchar b = uchar(byte);
    return (b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7f;
}

void checkRecordFields(const RecordFields &fields)
{
    const QByteArrayView name = fields[0];
    if (std::all_of(name.begin(), name.end(),
            [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\xa0'; }))
        throw Error::fieldsMissing();
    QStringList found;
    for (const QByteArray &field : fields) {
        for (const char c : field) {
            if (!isRefusedControl(c))
                continue;
            const QString code = u"U+%1"_s.arg(uchar(c), 4, 16, QLatin1Char('0')).toUpper();
            if (!found.contains(code))
                found.append(code);
        }
    }
    if (!found.isEmpty())
        throw Error::cannotStoreCharacters(found);
}

void addRecord(WorkingList &list, qint32 number, const RecordFields &fields)
{
    qsizetype last = list.Count() - 1;
    while (last >= 0 && isBlank(list, last))
        --last;
    if (last >= 0 && isFieldTagLine(list, last))
        list.Add("");
    for (size_t field = 0; field < fields.size(); ++field) {
        list.Add(tagLine(Fields[field].tag, number));
        list.Add(hasValueLine(fields[field]) ? QByteArrayView(fields[field]) : QByteArrayView(""));
    }
}

void appendRecordToFile(
    WorkingList &workingCopy, const QString &fileName, const RecordFields &fields, AddedRecord *added)
{
    checkRecordFields(fields);
    rewriteStore(workingCopy, fileName, [&fields, added](WorkingList &list) {
        const qsizetype before = list.Count();
        const qint32 number = nextRecordNumber(list);
        addRecord(list, number, fields);
        // An empty line comes before the record when the store ended with a
        // field's tag line.
        const qsizetype firstLine = before < list.Count() && isTagLine(list, before, NameTag) ? before : before + 1;
        const bool cleaned = removeBlankLines(list);
        if (added)
            *added = { list.loadedFile(), number, firstLine, !cleaned && firstLine == before, std::nullopt };
    });
    if (added)
        added->written = WorkingList::stateOf(fileName);
}

TagIndex::TagIndex(const WorkingList &list, QByteArrayView letters, qint32 maxNumber)
    : m_letters(letters.toByteArray())
{
    if (quint64(list.Count()) >= quint64(std::numeric_limits<quint32>::max()))
        m_wideLines.resize(size_t(letters.size()));
    else
        m_lines.resize(size_t(letters.size()));
    extend(list, 0, maxNumber);
}

void TagIndex::extend(const WorkingList &list, qsizetype begin, qint32 maxNumber)
{
    const bool wide = !m_wideLines.empty();
    if (!wide && quint64(list.Count()) >= quint64(std::numeric_limits<quint32>::max())) {
        *this = TagIndex(list, m_letters, maxNumber);
        return;
    }
    m_list = &list;
    m_revision = list.revision();
    const size_t numbers = size_t(std::max(maxNumber, 0)) + 1;
    for (auto &lines : m_wideLines)
        lines.resize(numbers, -1);
    for (auto &lines : m_lines)
        lines.resize(numbers, 0);
    std::array<qint8, 256> letterIndex;
    letterIndex.fill(-1);
    for (qsizetype k = 0; k < m_letters.size(); ++k)
        letterIndex[uchar(m_letters[k])] = qint8(k);
    for (qsizetype i = begin; i < list.Count(); ++i) {
        const char first = list.firstByte(i);
        const qint8 letter = letterIndex[uchar(first)];
        if (letter < 0)
            continue;
        const qint32 number = list.tagNumber(i);
        if (number > 0 && number <= maxNumber) {
            if (wide)
                m_wideLines[size_t(letter)][size_t(number)] = i;
            else
                m_lines[size_t(letter)][size_t(number)] = quint32(i + 1);
        }
    }
}

namespace {

// Calls move(line) for every line a TagIndex holds, in either width; `move`
// gives the line's new place.
template<typename Move>
void moveTagLines(std::vector<std::vector<quint32>> &narrow, std::vector<std::vector<qsizetype>> &wide, Move move)
{
    for (auto &lines : narrow) {
        for (quint32 &line : lines) {
            if (line != 0)
                line = quint32(move(qsizetype(line) - 1) + 1);
        }
    }
    for (auto &lines : wide) {
        for (qsizetype &line : lines) {
            if (line >= 0)
                line = move(line);
        }
    }
}

} // namespace

void TagIndex::recordReplaced(
    const WorkingList &list, qint32 number, qsizetype first, qsizetype oldEnd, qsizetype newEnd)
{
    // Lines past 32 bits: the index is left stale, to be built again whole.
    if (m_wideLines.empty() && quint64(list.Count()) >= quint64(std::numeric_limits<quint32>::max())) {
        m_list = nullptr;
        return;
    }
    const qsizetype shift = newEnd - oldEnd;
    moveTagLines(m_lines, m_wideLines, [&](qsizetype line) { return line >= oldEnd ? line + shift : line; });
    for (qsizetype k = 0; k < m_letters.size(); ++k) {
        const bool wide = !m_wideLines.empty();
        const size_t numbers = wide ? m_wideLines[size_t(k)].size() : m_lines[size_t(k)].size();
        if (number <= 0 || size_t(number) >= numbers)
            continue;
        qsizetype found = -1;
        for (qsizetype i = first; i < newEnd; ++i) {
            if (list.firstByte(i) == m_letters[k] && list.tagNumber(i) == number)
                found = i;
        }
        if (wide)
            m_wideLines[size_t(k)][size_t(number)] = found;
        else
            m_lines[size_t(k)][size_t(number)] = quint32(found + 1);
    }
    m_list = &list;
    m_revision = list.revision();
}

void TagIndex::recordRemoved(const WorkingList &list, qint32 number, qsizetype first, qsizetype end)
{
    const auto drop = [number](auto &lines) {
        if (number > 0 && size_t(number) < lines.size())
            lines.erase(lines.begin() + number);
    };
    for (auto &lines : m_lines)
        drop(lines);
    for (auto &lines : m_wideLines)
        drop(lines);
    const qsizetype removed = end - first;
    moveTagLines(m_lines, m_wideLines, [&](qsizetype line) { return line >= end ? line - removed : line; });
    m_list = &list;
    m_revision = list.revision();
}

qsizetype TagIndex::lastLine(char letter, qint32 number) const
{
    const qsizetype index = m_letters.indexOf(letter);
    if (index < 0 || number <= 0)
        return -1;
    if (!m_wideLines.empty()) {
        const std::vector<qsizetype> &lines = m_wideLines[size_t(index)];
        return size_t(number) < lines.size() ? lines[size_t(number)] : -1;
    }
    const std::vector<quint32> &lines = m_lines[size_t(index)];
    return size_t(number) < lines.size() ? qsizetype(lines[size_t(number)]) - 1 : -1;
}

} // namespace store
