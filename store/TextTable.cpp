// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextTable.h"

#include "Error.h"

#include <QFile>
#include <QLocale>

#include <cmath>

namespace store::texttable {

std::optional<double> number(const QString &text)
{
    if (text.isEmpty() || text.front() == u'-' || text.front() == u'+' || text.contains(u'e', Qt::CaseInsensitive))
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

qint64 forEachRow(const QByteArray &bytes, const std::function<void(qint64 line, const QStringList &cells)> &row)
{
    QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        row(i + 1, line.split(u'\t'));
    }
    return lines.size();
}

QByteArray readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error::cannotOpenFile(path);
    return file.readAll();
}

} // namespace store::texttable
