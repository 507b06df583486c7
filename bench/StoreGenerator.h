// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// Synthetic stores for the benchmarks: the record format as the add window
// writes it, Windows-1251 with CR LF, the same bytes for the same size on
// every machine.
namespace bench {

// The food names a generated store draws its food lists from, in the store's
// bytes; the same list for every size.
const std::vector<QByteArray> &foodNames();

// Writes `records` records numbered from 1 to `fileName`: a unique name per
// record, five text fields of 200 to 600 bytes, a food list of 5 to 15 foods.
// The file appears under its name only once it is complete.
void writeStore(const QString &fileName, qint64 records);

// The folder holding the store `vit1` of `records` records under `root`,
// generated on first use and reused afterwards.
QString storeFolder(const QString &root, qint64 records);

// Where generated stores live: $ZEL_BENCH_DATA, else the folder "data" beside
// the running program.
QString dataRoot();

} // namespace bench
