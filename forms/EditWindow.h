// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecordForm.h"
#include "WorkingList.h"

#include <QByteArrayList>
#include <QWidget>

class QPushButton;

namespace forms {
class StoreWriter;
}

// The edit window: the add window's seven field boxes under their headings,
// filled with one record's values, "Сохранить" to put the changed record in
// its place in the store and "Отмена" (or Esc) to close without a change.
// While it is open the other windows wait. Its saves run on `writer`, the
// main window's, which outlives the window.
class EditWindow : public QWidget {
    Q_OBJECT

public:
    explicit EditWindow(forms::StoreWriter &writer, QWidget *parent = nullptr);
    ~EditWindow() override;

    // Fills the boxes with record `number` of `store`, the main window's copy
    // of the store, and shows the window. A store that is not regular fails
    // with the irregular-store error and nothing is shown.
    void editRecord(const store::WorkingList &store, qint32 number);

    // "Сохранить": the add window's checks, then the record is replaced.
    void SaveButtonClick(QObject *);
    // "Отмена"; Esc closes the window the same way.
    void CancelButtonClick(QObject *);

    forms::FieldBoxes Fields;
    QPushButton *SaveButton;
    QPushButton *CancelButton;

    // The working copy of the store during one save.
    store::WorkingList Memo8;

Q_SIGNALS:
    // The record is saved; the main window reads the store again and opens it.
    void recordSaved(qint32 number);
    // The store changed under the edit and the user wants to read it again.
    void reloadAsked();

private:
    forms::StoreWriter &m_writer;
    qint32 m_number = 0;
    // The record's lines when the edit began.
    QByteArrayList m_before;
};
