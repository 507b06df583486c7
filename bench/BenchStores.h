// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Records.h"

#include <QByteArray>
#include <QString>

// What the benchmarks share: the generated stores and scratch folders.
namespace bench {

// The generated store of `records` records, made on first use: its folder
// (holding `vit1`) and the file's full name.
QString storeFolderFor(qint64 records);
QString storeFileFor(qint64 records);

// A folder, made on first use, for the files a benchmark writes; each
// benchmark overwrites what it wrote there before.
QString scratchFolder(qint64 records);

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:"); -1 when unknown.
qint64 statusKb(const char *field);
// Sets the process's peak (VmHWM) back to what it holds now, through
// /proc/self/clear_refs; throws when it cannot.
void resetPeak();

// The whole of a file; throws when it cannot be read.
QByteArray readWholeFile(const QString &fileName);

// The record every add benchmark adds, and the bytes an add of it writes for
// a generated store: the store as it is, then the record's fourteen lines.
store::RecordFields newRecord();
QByteArray bytesAfterAdd(qint64 records);

// A copy of a generated store in its scratch folder, for the adds to change.
// Every add starts from the generated store: the copy is cut back to it
// between adds, which leaves the same bytes, as an add only appends here.
class ScratchStore {
public:
    explicit ScratchStore(qint64 records);
    QString folder() const { return m_folder; }
    QString fileName() const { return m_folder + QStringLiteral("/vit1"); }
    void cutBack() const;
    // Whether the copy holds the store and one added record.
    bool holdsOneAdd() const;

private:
    qint64 m_records;
    QString m_folder;
    qint64 m_size;
};

} // namespace bench
