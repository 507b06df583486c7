// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Backup.h"
#include "Records.h"
#include "WorkingList.h"

#include <QByteArrayList>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>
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

// The records beside one, as a view of the store showed them: empty where
// there was none.
struct Neighbours {
    QByteArrayList previous;
    QByteArrayList next;
};
Neighbours neighboursOf(const WorkingList &list, const RecordLayout &layout, qint32 number);

// One whole edit with the store's folder locked throughout: reload the store
// into `workingCopy`, check that it is regular and that record `number` still
// has the lines `before`, and save the store with the record's new fields,
// the old one kept as the backup (rewriteStoreKeepingBackup, StoreFile.h).
// When the record has changed nothing is written and the error says so
// (Error::isRecordChanged). Returns why the backup could not be made, or an
// empty text: the edit is saved all the same.
QString editRecordInFile(WorkingList &workingCopy, const QString &fileName, qint32 number, const QByteArrayList &before,
    const RecordFields &fields);
// The same for removing record `number`. With `seen`, the record's
// neighbours as the view the user chose it in showed them, a store in which
// they are not what the view showed (the record entered twice in a row, the
// other one deleted meanwhile, reads the same) is taken as a changed record
// too; a record after the view's last one is not.
QString deleteRecordFromFile(WorkingList &workingCopy, const QString &fileName, qint32 number,
    const QByteArrayList &before, const std::optional<Neighbours> &seen = std::nullopt);

// Whether there is a step to take back: a backup beside the file a save
// replaces (the target of a symbolic link), with ".bak" after its name, so
// "vit1.bak" for "vit1", that is a regular file and not the store itself;
// and whether the last change was itself a step back (its record says so),
// so that the next one brings back what it undid.
struct UndoState {
    bool possible = false;
    bool redo = false;
};
UndoState undoState(const QString &fileName);
bool hasBackup(const QString &fileName);

// What the question before the step back is about: the store as it is now,
// and whether it is still the store the backed-up change made (false when
// the record beside the backup says so; true when another window or program
// has written since, or nothing tells). Reads the whole store; fails with
// Error::noBackup when there is nothing to go back to.
struct UndoCheck {
    FileState store;
    bool changedSince = true;
    bool redo = false;
};
UndoCheck checkUndo(const QString &fileName);

// The step back, a write operation (swapWithBackup, StoreFile.h): the store
// and its backup trade places, so that the store replaced is kept and the
// step can itself be taken back. `asked` is the store's state the user was
// asked about (UndoCheck::store); a store that is no longer so fails with
// Error::storeChangedSinceQuestion. A backup that is not the file its record
// describes must load as a store of whole records, at least one; else the
// error (Error::backupNotAStore) says what is wrong with it. Nothing is
// written when it fails.
void undoLastChange(WorkingList &workingCopy, const QString &fileName, const FileState &asked);

} // namespace store
