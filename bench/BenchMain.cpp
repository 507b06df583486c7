// SPDX-License-Identifier: GPL-3.0-or-later
// One program for every benchmark; the window benchmarks need an application
// object, so it runs offscreen unless told otherwise.
#include <QApplication>

#include <benchmark/benchmark.h>

void releaseFormBenchmarks();

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QApplication application(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    releaseFormBenchmarks();
    benchmark::Shutdown();
    return 0;
}
