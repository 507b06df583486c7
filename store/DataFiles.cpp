// SPDX-License-Identifier: GPL-3.0-or-later
#include "DataFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace store {

// Both folders are set by the build: the installed data folder relative to
// the installed program, and the source tree's data folder.
QString installedDataFile(const QString &name)
{
    return QDir::cleanPath(
        QCoreApplication::applicationDirPath() + u'/' + QStringLiteral(ZEL_DATA_FROM_PROGRAM) + u'/' + name);
}

QString bundledDataFile(const QString &name)
{
    const QString installed = installedDataFile(name);
    const QString source = QDir::cleanPath(QStringLiteral(ZEL_SOURCE_DATA_DIR) + u'/' + name);
    for (const QString &path : { installed, source }) {
        if (QFileInfo(path).isFile())
            return path;
    }
    return installed;
}

} // namespace store
