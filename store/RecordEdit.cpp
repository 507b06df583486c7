#include "RecordEdit.h"

#include "Cp1251.h"
#include "Error.h"
#include "StoreFile.h"

#include <cerrno>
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

// Where line i of a loaded list starts in its file's bytes; Count() gives
// the end of the bytes.
qint64 fileOffset(const WorkingList &list, qsizetype i)
{
    const QByteArrayView bytes = list.fileBytes();
    if (i >= list.Count())
        return bytes.size();
    return list.line(i).data() - bytes.data();
}

void giveBytes(const WorkingList &list, qint64 from, qint64 to, const ByteSink &out)
{
    if (to > from)
        out(list.fileBytes().sliced(from, to - from));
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
// record against `before`, writes the new store through `change` and keeps
// the old one as the backup.
void changeRecordInFile(WorkingList &workingCopy, const QString &fileName, qint32 number, const QByteArrayList &before,
    const std::function<void(const RecordLayout &, const ByteSink &)> &change)
{
    std::optional<RecordLayout> layout;
    const auto check = [&](const WorkingList &list) {
        layout.emplace(list);
        if (number < 1 || number > layout->count() || recordLines(list, *layout, number) != before)
            throw Error::recordChanged(number);
    };
    const auto write = [&](int fd, const WorkingList &list, const OpenedFile &source) {
        // The bytes before the record stay as they are: they are copied from
        // the old file (by the kernel where it can) while it is as it was read.
        const qint64 front = fileOffset(list, layout->firstLine(number));
        const bool copied = front > 0 && sameFileState(source.fd.get(), source.info);
        if (copied)
            FileCopier(source.fd.get(), fd).copy(0, front, fileName);
        ChunkedWriter out(fd, copied ? front : 0);
        change(*layout, [&out](QByteArrayView bytes) { out.write(bytes); });
        out.flush();
    };
    rewriteStoreKeepingBackup(workingCopy, fileName, check, write);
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

void replaceRecord(
    const WorkingList &list, const RecordLayout &layout, qint32 number, const RecordFields &fields, const ByteSink &out)
{
    giveBytes(list, 0, fileOffset(list, layout.firstLine(number)), out);
    out(recordBytes(number, fields));
    giveBytes(list, fileOffset(list, layout.endLine(number)), list.fileBytes().size(), out);
}

void removeRecord(const WorkingList &list, const RecordLayout &layout, qint32 number, const ByteSink &out)
{
    giveBytes(list, 0, fileOffset(list, layout.firstLine(number)), out);
    qint64 from = fileOffset(list, layout.endLine(number));
    for (qint32 later = number + 1; later <= layout.count(); ++later) {
        for (qsizetype i = layout.firstLine(later); i < layout.endLine(later); ++i) {
            if (!isAnyTagLine(list, i))
                continue;
            const qint64 at = fileOffset(list, i);
            giveBytes(list, from, at, out);
            out(tagLine(list.firstByte(i), later - 1));
            from = at + list.lineLength(i);
        }
    }
    giveBytes(list, from, list.fileBytes().size(), out);
}

void editRecordInFile(WorkingList &workingCopy, const QString &fileName, qint32 number, const QByteArrayList &before,
    const RecordFields &fields)
{
    changeRecordInFile(workingCopy, fileName, number, before, [&](const RecordLayout &layout, const ByteSink &out) {
        replaceRecord(workingCopy, layout, number, fields, out);
    });
}

void deleteRecordFromFile(
    WorkingList &workingCopy, const QString &fileName, qint32 number, const QByteArrayList &before)
{
    changeRecordInFile(workingCopy, fileName, number, before,
        [&](const RecordLayout &layout, const ByteSink &out) { removeRecord(workingCopy, layout, number, out); });
}

bool hasBackup(const QString &fileName)
{
    try {
        const TargetFolder target(fileName, TargetFolder::Use::Rewrite);
        struct stat info { };
        return ::fstatat(target.folder(), backupName(target.name()).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(info.st_mode);
    } catch (const Error &) {
        return false;
    }
}

void restoreBackup(const QString &fileName)
{
    const TargetFolder target(fileName, TargetFolder::Use::Rewrite);
    target.lock();
    const int folder = target.folder();
    const QByteArray backup = backupName(target.name());
    struct stat info { };
    if (::fstatat(folder, backup.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
        throw Error::noBackup(fileName + u".bak"_s);
    // A store the add could not replace is not replaced here either.
    if (::fstatat(folder, target.name().constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
        && (!S_ISREG(info.st_mode) || ::faccessat(folder, target.name().constData(), W_OK, AT_EACCESS) != 0)) {
        const int error = errno;
        throw Error::cannotCreateFile(fileName).because(error);
    }
    if (::renameat(folder, backup.constData(), folder, target.name().constData()) != 0) {
        const int error = errno;
        throw Error::cannotCreateFile(fileName).because(error);
    }
    if (::fsync(folder) != 0) {
        const int error = errno;
        throw Error::streamWrite().because(error);
    }
}

} // namespace store
