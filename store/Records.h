// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Fields.h"
#include "WorkingList.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

// The record format of the store: fields as pairs of a tag line ('a12') and a
// value line, numbered records, food lists separated by ';'.
namespace store {

// Cuts a food list at every ';'. Items are not trimmed; "A;;B" gives an empty
// middle item and an empty list gives one empty item. The views point into
// `list`.
QList<QByteArrayView> SplitFoodList(QByteArrayView list);

// Calls visit(item) for each item SplitFoodList gives, in order, without
// building the list.
template<typename Visit> void forEachFood(QByteArrayView list, Visit visit)
{
    const char *start = list.data();
    const char *const end = start + list.size();
    while (start != end) {
        const auto *stop = static_cast<const char *>(std::memchr(start, ';', size_t(end - start)));
        if (!stop)
            break;
        visit(QByteArrayView(start, stop - start));
        start = stop + 1;
    }
    visit(QByteArrayView(start, end - start));
}

// The record number of a tag line of `letter`: the letter followed at once by
// a number as the add window writes it (decimal digits, the first not 0,
// nothing else). Empty for any other line. A number outside the 32-bit range
// throws the conversion error.
std::optional<qint32> tagNumber(QByteArrayView line, char letter);
bool isTagLine(QByteArrayView line, char letter);
// Any lower-case Latin letter followed by a record number.
bool isAnyTagLine(QByteArrayView line);
// The same for line i of a list and a lower-case `letter`, from what the list
// keeps beside its lines, without reading them.
bool isTagLine(const WorkingList &list, qsizetype i, char letter);
bool isAnyTagLine(const WorkingList &list, qsizetype i);

// The value of `digits` as a record number (decimal digits, the first not 0);
// 0 when it is not one or exceeds 2^31 - 1.
qint32 recordNumberValue(QByteArrayView digits);

// The tag line for `letter` and `number`, for instance "a5".
QByteArray tagLine(char letter, qint32 number);

// The number for a new record: that of the last 'a' tag line plus 1, or 1 when
// there is none.
qint32 nextRecordNumber(const WorkingList &list);

// The value of the tag line at index i: the next line, at most its first
// WorkingList::GetLimit bytes, empty when the tag line is the last line.
inline QByteArray valueAt(const WorkingList &list, qsizetype i)
{
    return list.Get(i + 1);
}

// The same as a view into the list that lasts until the list is changed.
inline QByteArrayView valueView(const WorkingList &list, qsizetype i)
{
    if (i + 1 >= list.Count())
        return {};
    const QByteArrayView line = list.line(i + 1);
    return line.first(std::min(line.size(), WorkingList::GetLimit));
}

// Calls visit(i) for every tag line i of the lower-case `letter`, in file
// order.
template<typename Visit> void forEachTagLine(const WorkingList &list, char letter, Visit visit)
{
    for (qsizetype i = 0; i < list.Count(); ++i) {
        if (isTagLine(list, i, letter))
            visit(i);
    }
}

// The add window's clean-up: removes the lines that are empty or a single
// space, and keeps every field a value line. Of the blank lines between a
// field's tag line and a tag line (or the end of the list), the first stays
// as that field's value. A field's tag line left right before the tag line
// its record has next (the next field's, or after 'k' the next record's 'a')
// or at the end gets an empty value line after it. Every other line stays.
// True when a line was removed or put in.
bool removeBlankLines(WorkingList &list);

// The fields of a record as the store's bytes, in the order of Fields.
using RecordFields = std::array<QByteArray, FieldCount>;

// Whether a field's text gives at least one line that is neither empty nor a
// single space, that is a value line that survives the clean-up.
bool hasValueLine(QByteArrayView text);

// The first line of a field's text (cut at line breaks as Add cuts it) that
// the readers would take for a field's tag line, such as "s12"; empty when
// there is none.
std::optional<QByteArray> lineReadAsTag(QByteArrayView text);

// The control characters a field's text may not hold, as bytes: every one
// below 0x20 but tab, LF and CR, and DEL (0x7F). The byte 0x98, which
// Windows-1251 leaves undefined, stays allowed: stores hold it, and it reads
// back as the same character (U+0098), so a record that holds it can still be
// changed.
bool isRefusedControl(char byte);

// Refuses the fields of a record about to be written when a reader could not
// use them: a name of nothing but spaces, tabs and line breaks fails with
// Error::fieldsMissing, as an empty one does; a control character
// (isRefusedControl) anywhere fails with Error::cannotStoreCharacters naming
// each such character once, as U+XXXX.
void checkRecordFields(const RecordFields &fields);

// Appends a record's fourteen lines: for each field its tag line with
// `number`, then its text (several lines when it holds line breaks). A field
// without a value line is stored as its tag line and one empty value line.
// When the list ends with a field's tag line (blank lines after it aside),
// an empty line comes first, so that the field keeps a value line.
void addRecord(WorkingList &list, qint32 number, const RecordFields &fields);

// What an add tells of itself, so that a copy of the store loaded before it
// can be brought up to date without reading the new store.
struct AddedRecord {
    // The file the add read and replaced, as it stood then; none when its
    // times could not tell.
    std::optional<WorkingList::FileIdentity> replaced;
    // The new record's number, and the line its lines begin at in the new store.
    qint32 number = 0;
    qsizetype firstLine = -1;
    // Whether the new store is exactly the old one's lines followed by the
    // record's: nothing put before them, the clean-up changing no line.
    bool appendedOnly = false;
    // The new store as it stood right after the save.
    std::optional<WorkingList::FileIdentity> written;
};

// One whole add, a write operation of rewriteStore (StoreFile.h): check the
// fields (checkRecordFields), reload the store into `workingCopy`, number
// the new record, add its lines, clean up, save; the working copy is freed
// afterwards. `added`, when given, tells of the add once it is saved.
void appendRecordToFile(
    WorkingList &workingCopy, const QString &fileName, const RecordFields &fields, AddedRecord *added = nullptr);

// For each of the lower-case tag `letters`, the line of the last tag line of
// each record number, so that a record's fields are found without scanning the
// store. Numbers above `maxNumber` are not indexed.
class TagIndex {
public:
    TagIndex() = default;
    TagIndex(const WorkingList &list, QByteArrayView letters, qint32 maxNumber);

    // The line index of the last tag line `letter``number`, or -1.
    qsizetype lastLine(char letter, qint32 number) const;
    // Indexes lines `begin` on as well, for record numbers up to `maxNumber`:
    // what an add appended to the list the index was built over.
    void extend(const WorkingList &list, qsizetype begin, qint32 maxNumber);
    // Record `number`'s lines first … oldEnd - 1 have been replaced by the
    // lines first … newEnd - 1 of `list`, the index being built over the list
    // before: the lines after them move along, and the record's tag lines are
    // indexed from the new ones.
    void recordReplaced(const WorkingList &list, qint32 number, qsizetype first, qsizetype oldEnd, qsizetype newEnd);
    // Record `number`'s lines first … end - 1 have been removed from `list`
    // and every later record numbered one lower, each record's lines lying
    // after those of the records before it.
    void recordRemoved(const WorkingList &list, qint32 number, qsizetype first, qsizetype end);
    // Whether the index was built over `list` as it is now.
    bool isCurrentFor(const WorkingList &list) const { return m_list == &list && m_revision == list.revision(); }

private:
    const WorkingList *m_list = nullptr;
    quint64 m_revision = 0;
    QByteArray m_letters;
    // Per letter, by record number, the line plus 1 (0 for none), in 32 bits
    // while the list's lines allow it, as a store of a million records has
    // five million of them.
    std::vector<std::vector<quint32>> m_lines;
    std::vector<std::vector<qsizetype>> m_wideLines;
};

} // namespace store
