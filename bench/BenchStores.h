#pragma once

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

// The whole of a file; throws when it cannot be read.
QByteArray readWholeFile(const QString &fileName);

} // namespace bench
