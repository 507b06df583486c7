// SPDX-License-Identifier: GPL-3.0-or-later
#include "BenchStores.h"

#include "StoreGenerator.h"

#include "Cp1251.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace bench {

QString storeFolderFor(qint64 records)
{
    return storeFolder(dataRoot(), records);
}

QString storeFileFor(qint64 records)
{
    return storeFolderFor(records) + u"/vit1"_s;
}

QString scratchFolder(qint64 records)
{
    const QString folder = u"%1/scratch/%2"_s.arg(dataRoot()).arg(records);
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot create " + folder.toStdString());
    return folder;
}

qint64 statusKb(const char *field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

void resetPeak()
{
    QFile refs(u"/proc/self/clear_refs"_s);
    if (!refs.open(QIODevice::WriteOnly) || refs.write("5") != 1)
        throw std::runtime_error("cannot reset the peak through /proc/self/clear_refs");
}

QByteArray readWholeFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open " + fileName.toStdString());
    QByteArray bytes(file.size(), Qt::Uninitialized);
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 got = file.read(bytes.data() + done, bytes.size() - done);
        if (got <= 0)
            throw std::runtime_error("cannot read " + fileName.toStdString());
        done += got;
    }
    return bytes;
}

store::RecordFields newRecord()
{
    store::RecordFields fields;
    const QString texts[] = {
        u"Витамин для замеров"_s,
        u"Участвует в обмене веществ."_s,
        u"10 мг"_s,
        u"морковь;печень;шпинат"_s,
        u"Усиливает действие кальция."_s,
        u"Слабость, усталость."_s,
        u"Свет, нагревание."_s,
    };
    for (size_t i = 0; i < fields.size(); ++i)
        fields[i] = store::cp1251::encode(texts[i]);
    return fields;
}

QByteArray bytesAfterAdd(qint64 records)
{
    QByteArray bytes = readWholeFile(storeFileFor(records));
    const store::RecordFields fields = newRecord();
    for (size_t i = 0; i < fields.size(); ++i) {
        bytes += store::tagLine(store::FieldTags[i], qint32(records + 1)) + "\r\n";
        bytes += fields[i] + "\r\n";
    }
    return bytes;
}

ScratchStore::ScratchStore(qint64 records)
    : m_records(records)
    , m_folder(scratchFolder(records))
    , m_size(QFile(storeFileFor(records)).size())
{
    QFile::remove(fileName());
    if (!QFile::copy(storeFileFor(records), fileName()))
        throw std::runtime_error("cannot copy " + storeFileFor(records).toStdString());
}

void ScratchStore::cutBack() const
{
    if (::truncate(QFile::encodeName(fileName()).constData(), m_size) != 0)
        throw std::runtime_error("cannot truncate " + fileName().toStdString());
}

bool ScratchStore::holdsOneAdd() const
{
    return readWholeFile(fileName()) == bytesAfterAdd(m_records);
}

} // namespace bench
