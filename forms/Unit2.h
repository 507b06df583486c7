// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecordForm.h"
#include "WorkingList.h"

#include <QWidget>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace forms {
class StoreWriter;
}

// The add-record window: seven field boxes under their headings, "Добавить"
// to append them to the store as one record and "Отчистить" to empty them.
// Its adds run on `writer`, the main window's, which outlives the window.
class TForm2 : public QWidget {
    Q_OBJECT

public:
    explicit TForm2(forms::StoreWriter &writer, QWidget *parent = nullptr);
    ~TForm2() override;

    // "Добавить": the six fields other than the food list must be filled,
    // then Button1Click adds the record.
    void Button3Click(QObject *);
    // "Отчистить": empties the seven boxes and the working copy.
    void Button2Click(QObject *);
    // The append-and-save step, run only from Button3Click.
    void Button1Click(QObject *);

    QFrame *Panel1;
    QLabel *Label1;
    QPlainTextEdit *Memo1;
    QFrame *Panel2;
    QLabel *Label8;
    QPlainTextEdit *Memo2;
    QFrame *Panel3;
    QLabel *Label3;
    QPlainTextEdit *Memo3;
    QFrame *Panel4;
    QLabel *Label2;
    QPlainTextEdit *Memo4;
    QFrame *Panel5;
    QLabel *Label5;
    QPlainTextEdit *Memo5;
    QFrame *Panel6;
    QLabel *Label6;
    QPlainTextEdit *Memo6;
    QFrame *Panel7;
    QLabel *Label4;
    QPlainTextEdit *Memo7;
    QPushButton *Button3;
    QPushButton *Button2;

    // The working copy of the store during one add.
    store::WorkingList Memo8;

private:
    forms::StoreWriter &m_writer;
    // The field boxes in the order of the record's fields (a, s, d, f, h, j, k).
    forms::FieldBoxes m_fields;
};

extern TForm2 *Form2;
