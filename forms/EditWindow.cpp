// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditWindow.h"

#include "Cp1251.h"
#include "RecordEdit.h"
#include "RecordForm.h"
#include "StoreFile.h"
#include "Support.h"

#include <QPlainTextEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

const QString Caption = u"Изменение записи"_s;
const QString SaveCaption = u"Сохранить"_s;
const QString CancelCaption = u"Отмена"_s;

} // namespace

EditWindow::EditWindow(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(u"EditWindow"_s);
    forms::setUpRecordWindow(this, Caption);
    setWindowModality(Qt::ApplicationModal);
    Fields = forms::makeFieldBoxes(this);
    SaveButton = forms::makeLeftButton(this, u"SaveButton"_s, SaveCaption);
    CancelButton = forms::makeRightButton(this, u"CancelButton"_s, CancelCaption);

    // Tab order: the seven boxes, then "Сохранить", then "Отмена".
    QWidget *const order[] = { Fields.memos[0], Fields.memos[1], Fields.memos[2], Fields.memos[3], Fields.memos[4],
        Fields.memos[5], Fields.memos[6], SaveButton, CancelButton };
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);

    connect(SaveButton, &QPushButton::clicked, this, forms::guarded([this] { SaveButtonClick(SaveButton); }));
    connect(CancelButton, &QPushButton::clicked, this, forms::guarded([this] { CancelButtonClick(CancelButton); }));
}

void EditWindow::editRecord(const store::WorkingList &store, qint32 number)
{
    const store::RecordLayout layout(store);
    const store::RecordFields fields = store::fieldsOf(store, layout, number);
    m_number = number;
    m_before = store::recordLines(store, layout, number);
    for (size_t i = 0; i < fields.size(); ++i)
        Fields.memos[i]->setPlainText(store::cp1251::decode(fields[i]));
    show();
    raise();
    activateWindow();
    Fields.memos[0]->setFocus();
}

void EditWindow::SaveButtonClick(QObject *)
{
    store::RecordFields fields;
    if (!forms::requiredFieldsFilled(Fields) || !forms::encodeFields(Fields, fields))
        return;
    QString backupFailure;
    const auto save
        = [&] { backupFailure = store::editRecordInFile(Memo8, store::StoreFileName, m_number, m_before, fields); };
    const forms::ChangeOutcome outcome = forms::runStoreChange(save);
    if (outcome == forms::ChangeOutcome::Refused)
        return;
    hide();
    forms::reportBackupFailure(backupFailure);
    if (outcome == forms::ChangeOutcome::Done)
        Q_EMIT recordSaved(m_number);
    else
        Q_EMIT reloadAsked();
}

void EditWindow::CancelButtonClick(QObject *)
{
    hide();
}
