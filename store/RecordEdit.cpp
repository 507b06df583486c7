// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordEdit.h"

#include "Cp1251.h"
#include "Error.h"
#include "StoreFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace store {

namespace {

// How much of a line the irregular-store error quotes.
constexpr qsizetype QuotedLength = 60;

QString quoted(QByteArrayView line)
{
    if (line.size() <= QuotedLength)
        return cp1251::decode(line);
    return cp1251::decode(line.first(QuotedLength)) + u'…';
}

// Whether line i is the tag line of `letter` and `number`, mostly from what
// the list keeps beside the line.
bool isTag(const WorkingList &list, qsizetype i, char letter, qint32 number)
{
    if (const qint32 kept = list.tagNumber(i))
        return kept == number && list.firstByte(i) == letter;
    return list.line(i) == tagLine(letter, number);
}

// The new store a change writes, made of its own bytes and the bytes of the
// store it replaces: from the working copy's buffer when that was read
// whole, else from the old file itself, long runs copied by the kernel and
// the short ones between renumbered tag lines read through one window.
class NewStore {
public:
    NewStore(int fd, const WorkingList &list, const OpenedFile &old, const QString &shownName)
        : m_list(list)
        , m_old(old.fd.get())
        , m_shownName(shownName)
        , m_copier(old.fd.get(), fd)
        , m_out(fd)
    {
    }

    // The old store's bytes from `from` to `to`, a long run.
    void copy(qint64 from, qint64 to)
    {
        if (to <= from)
            return;
        if (!m_list.readsFromFile()) {
            m_out.write(m_list.fileBytes().sliced(from, to - from));
            return;
        }
        m_out.flush();
        m_copier.copy(from, to - from, m_shownName);
    }
    // The same for a short run, of which a change may give millions.
    void give(qint64 from, qint64 to)
    {
        if (!m_list.readsFromFile()) {
            copy(from, to);
            return;
        }
        while (from < to) {
            if (from < m_windowStart || from >= m_windowStart + m_windowSize)
                fillWindow(from);
            const qint64 end = std::min(to, m_windowStart + m_windowSize);
            m_out.write(QByteArrayView(m_window.constData() + (from - m_windowStart), end - from));
            from = end;
        }
    }
    void write(QByteArrayView bytes) { m_out.write(bytes); }
    void finish() { m_out.flush(); }

private:
    void fillWindow(qint64 from)
    {
        constexpr qint64 WindowSize = qint64(1) << 20;
        if (m_window.isEmpty())
            m_window.resize(qsizetype(WindowSize));
        for (;;) {
            const ssize_t got = ::pread(m_old, m_window.data(), size_t(WindowSize), off_t(from));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                const int error = got < 0 ? errno : 0;
                throw Error::cannotOpenFile(m_shownName).because(error);
            }
            m_windowStart = from;
            m_windowSize = got;
            return;
        }
    }

    const WorkingList &m_list;
    int m_old;
    QString m_shownName;
    FileCopier m_copier;
    ChunkedWriter m_out;
    QByteArray m_window;
    qint64 m_windowStart = 0;
    qint64 m_windowSize = 0;
};

// The loaded store with record `number` replaced by `fields`, keeping its
// number; every byte outside the record's lines is given as it was loaded.
void replaceRecord(
    const WorkingList &list, const RecordLayout &layout, qint32 number, const RecordFields &fields, NewStore &out)
{
    out.copy(0, list.fileOffset(layout.firstLine(number)));
    out.write(recordBytes(number, fields));
    out.copy(list.fileOffset(layout.endLine(number)), list.fileOffset(list.Count()));
}

// The loaded store without record `number`; the tag lines of every later
// record have their number lowered by one, written from what the working copy
// keeps of them, and every other byte is given as it was loaded.
void removeRecord(const WorkingList &list, const RecordLayout &layout, qint32 number, NewStore &out)
{
    out.copy(0, list.fileOffset(layout.firstLine(number)));
    qint64 from = list.fileOffset(layout.endLine(number));
    for (qint32 later = number + 1; later <= layout.count(); ++later) {
        for (qsizetype i = layout.firstLine(later); i < layout.endLine(later); ++i) {
            if (!isAnyTagLine(list, i))
                continue;
            const qint64 at = list.fileOffset(i);
            out.give(from, at);
            char tag[16] = { list.firstByte(i) };
            const char *const tagEnd = std::to_chars(tag + 1, tag + sizeof tag, later - 1).ptr;
            out.write(QByteArrayView(tag, tagEnd - tag));
            from = at + list.lineLength(i);
        }
    }
    out.give(from, list.fileOffset(list.Count()));
}

// The tag lines of record `number`, in field order.
std::array<qsizetype, FieldCount> tagLinesOf(const WorkingList &list, const RecordLayout &layout, qint32 number)
{
    std::array<qsizetype, FieldCount> tags {};
    size_t field = 0;
    for (qsizetype i = layout.firstLine(number); i < layout.endLine(number) && field < tags.size(); ++i) {
        if (isAnyTagLine(list, i))
            tags[field++] = i;
    }
    return tags;
}

// The part edit and delete share: one write operation that checks the
// record against `before` (and, when given, its neighbours against `seen`),
// writes the new store through `change` and keeps the old one as the backup.
QString changeRecordInFile(WorkingList &workingCopy, const QString &fileName, qint32 number,
    const QByteArrayList &before, const std::optional<Neighbours> &seen,
    const std::function<void(const RecordLayout &, NewStore &)> &change)
{
    std::optional<RecordLayout> layout;
    const auto check = [&](const WorkingList &list) {
        layout.emplace(list);
        if (number < 1 || number > layout->count() || recordLines(list, *layout, number) != before)
            throw Error::recordChanged(number);
        // A record entered twice in a row looks the same after the other one
        // is gone: the view must still see the same neighbours. A record
        // after the last one the view saw is another's add and changes
        // nothing.
        if (seen
            && (neighboursOf(list, *layout, number).previous != seen->previous
                || (!seen->next.isEmpty() && neighboursOf(list, *layout, number).next != seen->next)))
            throw Error::recordChanged(number);
    };
    const auto write = [&](int fd, const WorkingList &list, const OpenedFile &source) {
        NewStore out(fd, list, source, fileName);
        change(*layout, out);
        out.finish();
    };
    return rewriteStoreKeepingBackup(workingCopy, fileName, check, write);
}

} // namespace

RecordLayout::RecordLayout(const WorkingList &list)
{
    qint32 record = 1;
    size_t field = 0;
    for (qsizetype i = 0; i < list.Count(); ++i) {
        const bool tag = isAnyTagLine(list, i);
        if (!tag && !m_starts.empty())
            continue;
        const char letter = Fields[field].tag;
        if (!tag || !isTag(list, i, letter, record))
            throw Error::irregularStore(record, QString::fromLatin1(tagLine(letter, record)), quoted(list.line(i)));
        if (field == 0)
            m_starts.push_back(i);
        if (++field == Fields.size()) {
            field = 0;
            ++record;
        }
    }
    if (field != 0)
        throw Error::irregularStore(record, QString::fromLatin1(tagLine(Fields[field].tag, record)), std::nullopt);
    m_starts.push_back(list.Count());
}

RecordFields fieldsOf(const WorkingList &list, const RecordLayout &layout, qint32 number)
{
    const std::array<qsizetype, FieldCount> tags = tagLinesOf(list, layout, number);
    RecordFields fields;
    for (size_t f = 0; f < tags.size(); ++f) {
        const qsizetype end = f + 1 < tags.size() ? tags[f + 1] : layout.endLine(number);
        QByteArrayList lines;
        for (qsizetype i = tags[f] + 1; i < end; ++i)
            lines.append(list.line(i).toByteArray());
        fields[f] = lines.join('\n');
    }
    return fields;
}

QByteArrayList recordLines(const WorkingList &list, const RecordLayout &layout, qint32 number)
{
    QByteArrayList lines;
    for (qsizetype i = layout.firstLine(number); i < layout.endLine(number); ++i)
        lines.append(list.line(i).toByteArray());
    return lines;
}

QByteArray recordBytes(qint32 number, const RecordFields &fields)
{
    WorkingList lines;
    addRecord(lines, number, fields);
    removeBlankLines(lines);
    QByteArray bytes;
    for (qsizetype i = 0; i < lines.Count(); ++i)
        bytes.append(lines.line(i)).append("\r\n");
    return bytes;
}

Neighbours neighboursOf(const WorkingList &list, const RecordLayout &layout, qint32 number)
{
    Neighbours around;
    if (number > 1 && number - 1 <= layout.count())
        around.previous = recordLines(list, layout, number - 1);
    if (number >= 0 && number < layout.count())
        around.next = recordLines(list, layout, number + 1);
    return around;
}

QString editRecordInFile(WorkingList &workingCopy, const QString &fileName, qint32 number, const QByteArrayList &before,
    const RecordFields &fields)
{
    checkRecordFields(fields);
    return changeRecordInFile(workingCopy, fileName, number, before, std::nullopt,
        [&](const RecordLayout &layout, NewStore &out) { replaceRecord(workingCopy, layout, number, fields, out); });
}

QString deleteRecordFromFile(WorkingList &workingCopy, const QString &fileName, qint32 number,
    const QByteArrayList &before, const std::optional<Neighbours> &seen)
{
    return changeRecordInFile(workingCopy, fileName, number, before, seen,
        [&](const RecordLayout &layout, NewStore &out) { removeRecord(workingCopy, layout, number, out); });
}

UndoState undoState(const QString &fileName)
{
    try {
        const TargetFolder target(fileName, TargetFolder::Use::Rewrite);
        struct stat backup { };
        struct stat store { };
        if (::fstatat(target.folder(), backupName(target.name()).constData(), &backup, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(backup.st_mode))
            return {};
        // A backup that is the store itself (a change cut short right after
        // it kept its backup) has nothing to go back to.
        if (::fstatat(target.folder(), target.name().constData(), &store, AT_SYMLINK_NOFOLLOW) == 0
            && store.st_dev == backup.st_dev && store.st_ino == backup.st_ino)
            return {};
        const std::optional<BackupRecord> record = readBackupRecord(target.folder(), target.name());
        return { true, record && record->undo };
    } catch (const Error &) {
        return {};
    }
}

bool hasBackup(const QString &fileName)
{
    return undoState(fileName).possible;
}

UndoCheck checkUndo(const QString &fileName)
{
    const TargetFolder target(fileName, TargetFolder::Use::Rewrite);
    const OpenedFile store = openForReading(target.folder(), target.name(), fileName, false);
    const UndoState state = undoState(fileName);
    if (!state.possible)
        throw Error::noBackup(fileName + u".bak"_s);
    UndoCheck check;
    check.store = fileState(store.fd.get(), fileName);
    const std::optional<BackupRecord> record = readBackupRecord(target.folder(), target.name());
    check.changedSince = !record || record->store != check.store;
    check.redo = state.redo;
    return check;
}

void undoLastChange(WorkingList &workingCopy, const QString &fileName, const FileState &asked)
{
    const QString shownBackup = fileName + u".bak"_s;
    swapWithBackup(workingCopy, fileName, [&](const SwapView &view) {
        if (view.storeState != asked)
            throw Error::storeChangedSinceQuestion(fileName);
        // The backup as the change that made it left it needs no more
        // checking; any other must be a store of whole records.
        if (view.record && view.record->backup == view.backupState)
            return;
        try {
            if (RecordLayout(view.backupLines()).count() == 0)
                throw Error::backupNotAStore(shownBackup, u"в ней нет ни одной записи"_s);
        } catch (const Error &error) {
            if (error.text().startsWith(u"Резервная"_s))
                throw;
            throw Error::backupNotAStore(shownBackup, error.text());
        }
    });
}

} // namespace store
