#include "RecordEdit.h"

#include "Cp1251.h"
#include "Error.h"
#include "FolderLock.h"
#include "StoreWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <optional>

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
std::array<qsizetype, 7> tagLinesOf(const WorkingList &list, const RecordLayout &layout, qint32 number)
{
    std::array<qsizetype, 7> tags {};
    size_t field = 0;
    for (qsizetype i = layout.firstLine(number); i < layout.endLine(number) && field < tags.size(); ++i) {
        if (isAnyTagLine(list, i))
            tags[field++] = i;
    }
    return tags;
}

// Keeps the old store as its backup before a save replaces it: a hard link
// to the old file where the file system allows one, else a copy of its
// bytes. The link is made under a name of its own and renamed over the
// backup, so that a backup is always whole.
void keepBackup(const QString &fileName, QByteArrayView oldBytes)
{
    const QString target = replacedFile(fileName);
    const QString backup = backupOf(fileName);
    const QString shownName = QFileInfo(backup).fileName();
    const QByteArray from = QFile::encodeName(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString linkName = backup + u'.' + QString::number(QRandomGenerator::global()->generate() % 1000000, 36);
        const QByteArray link = QFile::encodeName(linkName);
        if (::link(from.constData(), link.constData()) == 0) {
            if (::rename(link.constData(), QFile::encodeName(backup).constData()) != 0) {
                ::unlink(link.constData());
                throw Error::cannotCreateFile(shownName);
            }
            return;
        }
        if (errno == EEXIST)
            continue;
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK)
            throw Error::cannotCreateFile(shownName);
        StoreWriter copy(backup);
        copy.write(oldBytes);
        copy.commit();
        return;
    }
    throw Error::cannotCreateFile(shownName);
}

// The part both changes share: lock, reload, check, write the new store
// through `change`, keep the backup, rename.
void changeRecordInFile(WorkingList &workingCopy, const QString &fileName, qint32 number, const QByteArrayList &before,
    const std::function<void(const RecordLayout &, const ByteSink &)> &change)
{
    const FolderLock lock(fileName);
    workingCopy.LoadFromFile(fileName);
    const RecordLayout layout(workingCopy);
    if (number < 1 || number > layout.count() || recordLines(workingCopy, layout, number) != before)
        throw Error::recordChanged(number);
    StoreWriter writer(fileName);
    change(layout, [&writer](QByteArrayView bytes) { writer.write(bytes); });
    writer.commit([&] { keepBackup(fileName, workingCopy.fileBytes()); });
    workingCopy.Clear();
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
        const char letter = FieldTags[field];
        if (!tag || !isTag(list, i, letter, record))
            throw Error::irregularStore(record, QString::fromLatin1(tagLine(letter, record)), quoted(list.line(i)));
        if (field == 0)
            m_starts.push_back(i);
        if (++field == std::size(FieldTags) - 1) {
            field = 0;
            ++record;
        }
    }
    if (field != 0)
        throw Error::irregularStore(record, QString::fromLatin1(tagLine(FieldTags[field], record)), std::nullopt);
    m_starts.push_back(list.Count());
}

RecordFields fieldsOf(const WorkingList &list, const RecordLayout &layout, qint32 number)
{
    const std::array<qsizetype, 7> tags = tagLinesOf(list, layout, number);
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

QString backupOf(const QString &fileName)
{
    return replacedFile(fileName) + u".bak"_s;
}

bool hasBackup(const QString &fileName)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(backupOf(fileName)).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

void restoreBackup(const QString &fileName)
{
    const FolderLock lock(fileName);
    const QString backup = backupOf(fileName);
    if (!hasBackup(fileName))
        throw Error::noBackup(QFileInfo(backup).fileName());
    const QByteArray target = QFile::encodeName(replacedFile(fileName));
    // A store the add could not write is not replaced here either.
    if ((::access(target.constData(), F_OK) == 0 && ::access(target.constData(), W_OK) != 0)
        || ::rename(QFile::encodeName(backup).constData(), target.constData()) != 0)
        throw Error::cannotCreateFile(fileName);
    syncFolderOf(replacedFile(fileName));
}

} // namespace store
