#pragma once

#include "Records.h"
#include "WorkingList.h"

#include <QByteArrayList>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <vector>

// Changing and removing one record of the store, and the one step back kept
// before each such change.
namespace store {

// Where the records of a regular store lie. A store is regular when its
// records are numbered 1 … n in file order and each holds its seven tag lines
// in the add window's order (a, s, d, f, h, j, k), each tag line followed by
// the field's value lines, none of them a tag line; the add window writes
// stores so.
class RecordLayout {
public:
    // Fails with the irregular-store error naming the first record and line
    // that break the form.
    explicit RecordLayout(const WorkingList &list);

    qint32 count() const { return qint32(m_starts.size()) - 1; }
    // The lines of record `number` (from 1 to count()) are firstLine to
    // endLine - 1.
    qsizetype firstLine(qint32 number) const { return m_starts[size_t(number) - 1]; }
    qsizetype endLine(qint32 number) const { return m_starts[size_t(number)]; }

private:
    // The first line of each record, then the list's Count().
    std::vector<qsizetype> m_starts;
};

// The fields of record `number` as the store holds them; a value kept over
// several lines gives them all, joined by line feeds.
RecordFields fieldsOf(const WorkingList &list, const RecordLayout &layout, qint32 number);

// The record's lines: what a change compares to tell whether someone else has
// changed the record since it was read.
QByteArrayList recordLines(const WorkingList &list, const RecordLayout &layout, qint32 number);

// The bytes of record `number` as an add writes it: each field's tag line and
// its value lines without blank ones (one empty line for a field that has
// none), CR LF after each line.
QByteArray recordBytes(qint32 number, const RecordFields &fields);

// Where the bytes of a new store go, piece by piece, in order.
using ByteSink = std::function<void(QByteArrayView)>;

// The loaded store with record `number` replaced by `fields`, keeping its
// number; every byte outside the record's lines is given as it was loaded.
void replaceRecord(const WorkingList &list, const RecordLayout &layout, qint32 number, const RecordFields &fields,
    const ByteSink &out);
// The loaded store without record `number`; the tag lines of every later
// record have their number lowered by one, and every other byte is given as it
// was loaded.
void removeRecord(const WorkingList &list, const RecordLayout &layout, qint32 number, const ByteSink &out);

// One whole edit with the store's folder locked throughout: reload the store
// into `workingCopy`, check that it is regular and that record `number` still
// has the lines `before`, keep the old file as the backup, and save the store
// with the record's new fields. When the record has changed nothing is
// written and the error says so (Error::isRecordChanged).
void editRecordInFile(WorkingList &workingCopy, const QString &fileName, qint32 number, const QByteArrayList &before,
    const RecordFields &fields);
// The same for removing record `number`.
void deleteRecordFromFile(
    WorkingList &workingCopy, const QString &fileName, qint32 number, const QByteArrayList &before);

// Whether the store has a backup: beside the file a save replaces (the target
// of a symbolic link), with ".bak" after its name, so "vit1.bak" for "vit1".
bool hasBackup(const QString &fileName);
// Puts the backup back in the store's place in one rename, with the folder
// locked. Afterwards there is no backup.
void restoreBackup(const QString &fileName);

} // namespace store
