// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cp1251.h"
#include "StoreWriter.h"
#include "Support.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// What the form tests share: a fresh temporary folder as the current folder,
// the store file written from bytes, and a recorder for the program's message
// boxes, and a writer for windows made without a main window. Create one at
// the start of each test function, before those windows.
class FormsFixture {
public:
    FormsFixture()
        : m_previous(QDir::currentPath())
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir::setCurrent(m_dir.path()));
        forms::setBoxHook([this](const forms::ShownBox &box) { m_boxes.append(box); });
    }
    ~FormsFixture()
    {
        m_writer.finish();
        forms::setBoxHook({});
        forms::setAnswerHook({});
        QDir::setCurrent(m_previous);
    }

    QString path() const { return m_dir.path(); }
    forms::StoreWriter &writer() { return m_writer; }
    const QList<forms::ShownBox> &boxes() const { return m_boxes; }
    void clearBoxes() { m_boxes.clear(); }
    // The answer every question gets from here on.
    static void answer(bool yes)
    {
        forms::setAnswerHook([yes](const forms::ShownBox &) { return yes; });
    }

    static void writeStore(const QByteArray &bytes, const QString &name = QStringLiteral("vit1"))
    {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    // Waits until the write running in the background on `writer`, if any,
    // has ended and told how it went; false when it never does.
    static bool waitForWrite(const forms::StoreWriter &writer)
    {
        return QTest::qWaitFor([&writer] { return !writer.isBusy(); });
    }
    static QByteArray readStore(const QString &name = QStringLiteral("vit1"))
    {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QString m_previous;
    QTemporaryDir m_dir;
    QList<forms::ShownBox> m_boxes;
    forms::StoreWriter m_writer;
};

// The store's Windows-1251 bytes of a test text.
inline QByteArray cp(const QString &text)
{
    return store::cp1251::encode(text);
}
