// SPDX-License-Identifier: GPL-3.0-or-later
// The store's load and add, each next to its floor: the least work a program
// must do to read a file as lines, or to write it durably.
#include "BenchStores.h"

#include "Cp1251.h"
#include "RecordEdit.h"
#include "Records.h"
#include "WorkingList.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

struct LineSpan {
    qint64 begin;
    qint64 length;
};

void splitLines(const char *data, qint64 size, std::vector<LineSpan> &lines);

// Reads the file whole into `buffer` and cuts it into lines at CR LF, LF and
// CR.
void readLines(const QByteArray &fileName, QByteArray &buffer, std::vector<LineSpan> &lines)
{
    const int fd = ::open(fileName.constData(), O_RDONLY | O_CLOEXEC);
    struct stat info { };
    if (fd < 0 || ::fstat(fd, &info) != 0)
        throw std::runtime_error("cannot open " + fileName.toStdString());
    buffer.resize(info.st_size);
    qint64 size = 0;
    while (size < info.st_size) {
        const ssize_t got = ::read(fd, buffer.data() + size, size_t(std::min<qint64>(info.st_size - size, 1 << 30)));
        if (got <= 0)
            throw std::runtime_error("cannot read " + fileName.toStdString());
        size += got;
    }
    ::close(fd);
    splitLines(buffer.constData(), size, lines);
}

// Cuts `size` bytes into lines at CR LF, LF and CR.
void splitLines(const char *data, qint64 size, std::vector<LineSpan> &lines)
{
    lines.clear();
    const char *const end = data + size;
    const char *start = data;
    const char *cr = static_cast<const char *>(std::memchr(start, '\r', size_t(end - start)));
    const char *lf = static_cast<const char *>(std::memchr(start, '\n', size_t(end - start)));
    while (start < end) {
        if (cr && cr < start)
            cr = static_cast<const char *>(std::memchr(start, '\r', size_t(end - start)));
        if (lf && lf < start)
            lf = static_cast<const char *>(std::memchr(start, '\n', size_t(end - start)));
        const char *stop = !cr ? lf : !lf ? cr : std::min(cr, lf);
        if (!stop) {
            lines.push_back({ start - data, end - start });
            break;
        }
        lines.push_back({ start - data, stop - start });
        start = stop + ((*stop == '\r' && stop + 1 < end && stop[1] == '\n') ? 2 : 1);
    }
}

// Each read starts from nothing, as a program that reads a file once does:
// its memory is fresh and given back afterwards.
void BM_Floor_ReadLines(benchmark::State &state)
{
    const QByteArray fileName = QFile::encodeName(bench::storeFileFor(state.range(0)));
    qint64 bytes = 0;
    size_t count = 0;
    for (auto _ : state) {
        QByteArray buffer;
        std::vector<LineSpan> lines;
        readLines(fileName, buffer, lines);
        benchmark::DoNotOptimize(lines.data());
        bytes = buffer.size();
        count = lines.size();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["lines"] = double(count);
}

// The limit a reader of the file can reach: the file mapped (its pages are
// the page cache's, nothing is copied) and cut into lines the same way.
void BM_Floor_MapLines(benchmark::State &state)
{
    const QByteArray fileName = QFile::encodeName(bench::storeFileFor(state.range(0)));
    size_t count = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        const int fd = ::open(fileName.constData(), O_RDONLY | O_CLOEXEC);
        struct stat info { };
        if (fd < 0 || ::fstat(fd, &info) != 0)
            throw std::runtime_error("cannot open " + fileName.toStdString());
        void *mapped = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        ::close(fd);
        if (mapped == MAP_FAILED)
            throw std::runtime_error("cannot map " + fileName.toStdString());
        std::vector<LineSpan> lines;
        splitLines(static_cast<const char *>(mapped), info.st_size, lines);
        benchmark::DoNotOptimize(lines.data());
        ::munmap(mapped, size_t(info.st_size));
        count = lines.size();
        bytes = info.st_size;
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["lines"] = double(count);
}

// A first load into a new list, like the floor's read (a list's later loads
// reuse its memory and are faster).
void BM_LoadFromFile(benchmark::State &state)
{
    const QString fileName = bench::storeFileFor(state.range(0));
    qsizetype count = 0;
    for (auto _ : state) {
        store::WorkingList list;
        list.LoadFromFile(fileName);
        count = list.Count();
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(state.iterations() * QFile(fileName).size());
    state.counters["lines"] = double(count);
}

void writeDurably(const QByteArray &temporary, const QByteArray &target, const QByteArray &bytes)
{
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + temporary.toStdString());
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote
            = ::write(fd, bytes.constData() + done, size_t(std::min<qint64>(bytes.size() - done, 1 << 30)));
        if (wrote <= 0)
            throw std::runtime_error("cannot write " + temporary.toStdString());
        done += wrote;
    }
    if (::fdatasync(fd) != 0 || ::close(fd) != 0 || ::rename(temporary.constData(), target.constData()) != 0)
        throw std::runtime_error("cannot save " + target.toStdString());
}

void BM_Floor_Write(benchmark::State &state)
{
    const QByteArray bytes = bench::bytesAfterAdd(state.range(0));
    const QString folder = bench::scratchFolder(state.range(0));
    const QByteArray temporary = QFile::encodeName(folder + u"/floor.tmp"_s);
    const QByteArray target = QFile::encodeName(folder + u"/floor"_s);
    for (auto _ : state)
        writeDurably(temporary, target, bytes);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// The least an add could write: the record's bytes appended to the file in
// place and synced. The add does not take this way: a store appended to in
// place is half-changed while it is written, and a kill or a full disk there
// leaves a record cut short, so every write rewrites the file whole under a
// new name and renames it (BM_Floor_Write is that floor).
void BM_Floor_Append(benchmark::State &state)
{
    const bench::ScratchStore scratch(state.range(0));
    const QByteArray fileName = QFile::encodeName(scratch.fileName());
    const QByteArray record = store::recordBytes(qint32(state.range(0)) + 1, bench::newRecord());
    for (auto _ : state) {
        state.PauseTiming();
        scratch.cutBack();
        state.ResumeTiming();
        const int fd = ::open(fileName.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0 || ::write(fd, record.constData(), size_t(record.size())) != record.size() || ::fdatasync(fd) != 0
            || ::close(fd) != 0)
            throw std::runtime_error("cannot append to " + fileName.toStdString());
    }
    if (!scratch.holdsOneAdd())
        state.SkipWithError("the append wrote other bytes than an add");
}

void BM_AddRecord(benchmark::State &state)
{
    const bench::ScratchStore scratch(state.range(0));
    const QString fileName = scratch.fileName();
    const store::RecordFields fields = bench::newRecord();
    // Each add into a new working copy, as the add window's first add: its
    // memory is fresh.
    for (auto _ : state) {
        state.PauseTiming();
        scratch.cutBack();
        auto workingCopy = std::make_unique<store::WorkingList>();
        state.ResumeTiming();
        store::appendRecordToFile(*workingCopy, fileName, fields);
        state.PauseTiming();
        workingCopy.reset();
        state.ResumeTiming();
    }
    if (!scratch.holdsOneAdd())
        state.SkipWithError("the add wrote other bytes than expected");
    state.SetBytesProcessed(state.iterations() * QFile(bench::storeFileFor(state.range(0))).size());
}

// An edit of record 1 of the generated store into newRecord(), or its delete:
// the first record, so that a delete renumbers every other one. The store
// changed is a hard link to the generated one, made again before each
// change: a change renames a new file over its name, so the generated store
// keeps its bytes.
void changeFirstRecord(benchmark::State &state, bool remove)
{
    const qint64 records = state.range(0);
    const QString original = bench::storeFileFor(records);
    const QString fileName = bench::scratchFolder(records) + u"/vit1"_s;
    const QByteArray from = QFile::encodeName(original);
    const QByteArray to = QFile::encodeName(fileName);
    store::WorkingList workingCopy;
    workingCopy.LoadFromFile(original);
    const QByteArrayList before = store::recordLines(workingCopy, store::RecordLayout(workingCopy), 1);
    const QByteArray secondName = workingCopy.line(store::RecordLayout(workingCopy).firstLine(2) + 1).toByteArray();
    workingCopy.Clear();
    const store::RecordFields fields = bench::newRecord();
    for (auto _ : state) {
        state.PauseTiming();
        ::unlink(to.constData());
        if (::link(from.constData(), to.constData()) != 0)
            throw std::runtime_error("cannot link " + to.toStdString());
        state.ResumeTiming();
        if (remove)
            store::deleteRecordFromFile(workingCopy, fileName, 1, before);
        else
            store::editRecordInFile(workingCopy, fileName, 1, before, fields);
    }
    store::WorkingList result;
    result.LoadFromFile(fileName);
    const store::RecordLayout layout(result);
    if (layout.count() != records - (remove ? 1 : 0) || result.line(1) != (remove ? secondName : fields[0]))
        state.SkipWithError("the change wrote other bytes than expected");
    state.SetBytesProcessed(state.iterations() * QFile(original).size());
}

void BM_EditRecord(benchmark::State &state)
{
    changeFirstRecord(state, false);
}

void BM_DeleteRecord(benchmark::State &state)
{
    changeFirstRecord(state, true);
}

void storeSizes(benchmark::internal::Benchmark *b)
{
    for (const qint64 records : { 1000, 10000, 100000, 1000000 })
        b->Arg(records);
    b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_Floor_ReadLines)->Apply(storeSizes);
BENCHMARK(BM_Floor_MapLines)->Apply(storeSizes);
BENCHMARK(BM_LoadFromFile)->Apply(storeSizes);
BENCHMARK(BM_Floor_Write)->Apply(storeSizes);
BENCHMARK(BM_Floor_Append)->Apply(storeSizes);
BENCHMARK(BM_AddRecord)->Apply(storeSizes);
BENCHMARK(BM_EditRecord)->Apply(storeSizes);
BENCHMARK(BM_DeleteRecord)->Apply(storeSizes);
