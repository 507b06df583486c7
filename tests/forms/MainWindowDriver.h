// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ComboBox.h"
#include "Cp1251.h"
#include "ProductIndex.h"
#include "StoreWriter.h"
#include "Zelmora.h"

#include <QAbstractItemView>
#include <QByteArray>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// What the main window's tests share: stores written from records, the main
// window started as the program starts it, and the user's ways of choosing.

// One record's seven fields in store order: name, effect, daily norm, food
// list, synergy, symptoms, factors.
using Fields = QStringList;

// A record whose fields are derived from its name, with the given food list.
inline Fields vitamin(const QString &name, const QString &foods)
{
    return { name, u"действие "_s + name, u"норма "_s + name, foods, u"синергия "_s + name, u"симптомы "_s + name,
        u"факторы "_s + name };
}

// The store's bytes (Windows-1251, CR LF) for lines given as text.
inline QByteArray storeLines(const QStringList &lines)
{
    return store::cp1251::encode(lines.join(u"\r\n"_s) + u"\r\n"_s);
}

// The lines of records numbered from 1, each field as its tag line and value.
inline QStringList recordLines(const QList<Fields> &records)
{
    QStringList lines;
    for (qsizetype r = 0; r < records.size(); ++r) {
        for (qsizetype f = 0; f < records[r].size(); ++f)
            lines << QChar::fromLatin1("asdfhjk"[f]) + QString::number(r + 1) << records[r][f];
    }
    return lines;
}

inline QByteArray storeOf(const QList<Fields> &records)
{
    return storeLines(recordLines(records));
}

// The main window as the program makes it: Form1 points at it while it lives.
class MainWindow {
public:
    MainWindow()
        : m_window(std::make_unique<TForm1>())
    {
        Form1 = m_window.get();
    }
    ~MainWindow() { Form1 = nullptr; }

    // Shows the window, which runs the load steps, and waits until it is up
    // and its lists are filled; a window that never shows or never finishes
    // loading fails the test.
    TForm1 *start()
    {
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            QTest::qFail("the main window was not exposed", __FILE__, __LINE__);
        if (!QTest::qWaitFor([this] { return !m_window->isLoading(); }))
            QTest::qFail("the store never finished loading", __FILE__, __LINE__);
        return m_window.get();
    }
    // Waits until a write in the background and the load the window runs
    // again after it (after an edit, say) have ended; false when they never do.
    bool waitLoaded()
    {
        return QTest::qWaitFor([this] { return !m_window->storeWriter().isBusy() && m_window->isReady(); });
    }
    // Starts the window and makes it the active one, as for the user's keys.
    bool startActive()
    {
        start();
        m_window->activateWindow();
        return QTest::qWaitForWindowActive(m_window.get());
    }
    TForm1 *operator->() const { return m_window.get(); }

private:
    std::unique_ptr<TForm1> m_window;
};

// Presses and releases one key per character, Cyrillic ones included
// (QTest::keyClicks takes Latin-1 only).
inline void typeKeys(QWidget *widget, const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
}

// Types into a combo box as the user does after selecting its whole text.
inline void typeInto(forms::ComboBox *box, const QString &text)
{
    box->setFocus();
    box->lineEdit()->selectAll();
    typeKeys(box, text);
}

// Opens the drop-down list and clicks the entry.
inline bool pickWithMouse(forms::ComboBox *box, int entry)
{
    box->showPopup();
    QAbstractItemView *view = box->view();
    if (!QTest::qWaitForWindowExposed(view->window()))
        return false;
    const QRect item = view->visualRect(view->model()->index(entry, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
    return QTest::qWaitFor([view] { return !view->isVisible(); });
}

inline QStringList textLines(const QPlainTextEdit *memo)
{
    return memo->toPlainText().split(u'\n');
}

inline QStringList entries(const forms::ComboBox *box)
{
    QStringList texts;
    for (qsizetype i = 0; i < box->Count(); ++i)
        texts << box->Get(i);
    return texts;
}

inline QStringList itemTexts(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

inline QStringList itemTexts(const forms::VitaminList *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->text(i);
    return texts;
}

inline QStringList listLines(const store::WorkingList &list)
{
    QStringList lines;
    for (qsizetype i = 0; i < list.Count(); ++i)
        lines << store::cp1251::decode(list.Get(i));
    return lines;
}
