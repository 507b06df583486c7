// SPDX-License-Identifier: GPL-3.0-or-later
// Generates the benchmarks' stores ahead of a run:
//   zel-genstore RECORDS...    prints the folder of each store
#include "StoreGenerator.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <exception>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: zel-genstore RECORDS...\n");
        return 2;
    }
    try {
        for (const QString &argument : arguments) {
            bool ok = false;
            const qint64 records = argument.toLongLong(&ok);
            if (!ok || records < 0) {
                std::fprintf(stderr, "not a number of records: %s\n", qPrintable(argument));
                return 2;
            }
            std::printf("%s\n", qPrintable(bench::storeFolder(bench::dataRoot(), records)));
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
