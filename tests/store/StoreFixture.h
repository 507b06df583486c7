// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "WorkingList.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

// A fresh temporary folder as the current folder for each test function.
class StoreFolder {
public:
    StoreFolder()
        : m_previous(QDir::currentPath())
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir::setCurrent(m_dir.path()));
    }
    ~StoreFolder() { QDir::setCurrent(m_previous); }

    QString path() const { return m_dir.path(); }

private:
    QString m_previous;
    QTemporaryDir m_dir;
};

inline void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

inline QByteArray readFile(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The whole lines of a list, as bytes.
inline QByteArrayList linesOf(const store::WorkingList &list)
{
    QByteArrayList lines;
    for (qsizetype i = 0; i < list.Count(); ++i)
        lines.append(list.line(i).toByteArray());
    return lines;
}
