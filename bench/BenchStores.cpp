#include "BenchStores.h"

#include "StoreGenerator.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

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

} // namespace bench
