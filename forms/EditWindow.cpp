// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditWindow.h"

#include "Cp1251.h"
#include "RecordEdit.h"
#include "RecordForm.h"
#include "StoreFile.h"
#include "StoreWriter.h"
#include "Support.h"

#include <QPlainTextEdit>
#include <QPushButton>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString Caption = u"Изменение записи"_s;
const QString SaveCaption = u"Сохранить"_s;
const QString CancelCaption = u"Отмена"_s;

} // namespace

EditWindow::EditWindow(forms::StoreWriter &writer, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_writer(writer)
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
    // The save runs in the background with the window hidden; it comes back,
    // the fields as they were typed, when the save fails or is refused.
    const qint32 number = m_number;
    auto backupFailure = std::make_shared<QString>();
    const auto save = [this, number, before = m_before, fields, backupFailure] {
        *backupFailure = store::editRecordInFile(Memo8, store::StoreFileName, number, before, fields);
    };
    const auto saved = [this, number, backupFailure](std::exception_ptr error) {
        forms::ChangeOutcome outcome = forms::ChangeOutcome::Refused;
        try {
            outcome = forms::runStoreChange([&] { forms::rethrowIfSet(error); });
        } catch (...) {
            show();
            throw;
        }
        if (outcome == forms::ChangeOutcome::Refused) {
            show();
            return;
        }
        forms::reportBackupFailure(*backupFailure);
        if (outcome == forms::ChangeOutcome::Done)
            Q_EMIT recordSaved(number);
        else
            Q_EMIT reloadAsked();
    };
    if (m_writer.start(this, save, saved))
        hide();
}

// A write of this window's working copy is finished before the window goes.
EditWindow::~EditWindow()
{
    m_writer.finish();
}

void EditWindow::CancelButtonClick(QObject *)
{
    hide();
}
