// SPDX-License-Identifier: GPL-3.0-or-later
#include "Unit2.h"

#include "Records.h"
#include "StoreFile.h"
#include "StoreWriter.h"
#include "Support.h"

#include <QPlainTextEdit>
#include <QPushButton>

#include <memory>
#include <tuple>

using namespace Qt::StringLiterals;

TForm2 *Form2 = nullptr;

namespace {

const QString RecordAdded = u"Запись в Базу данных произведена успешно!"_s;

const QString Caption = u"Zelmora Add TO DB"_s;
const QString AddCaption = u"Добавить"_s;
const QString ClearCaption = u"Отчистить"_s;

} // namespace

TForm2::TForm2(forms::StoreWriter &writer, QWidget *parent)
    : QWidget(parent,
        Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
            | Qt::WindowCloseButtonHint)
    , m_writer(writer)
{
    setObjectName(u"Form2"_s);
    forms::setUpRecordWindow(this, Caption);
    m_fields = forms::makeFieldBoxes(this);
    std::tie(Panel1, Panel2, Panel3, Panel4, Panel5, Panel6, Panel7) = std::tuple_cat(m_fields.panels);
    std::tie(Label1, Label8, Label3, Label2, Label5, Label6, Label4) = std::tuple_cat(m_fields.labels);
    std::tie(Memo1, Memo2, Memo3, Memo4, Memo5, Memo6, Memo7) = std::tuple_cat(m_fields.memos);
    Button3 = forms::makeLeftButton(this, u"Button3"_s, AddCaption);
    Button2 = forms::makeRightButton(this, u"Button2"_s, ClearCaption);

    // Tab order: the seven boxes, then "Отчистить", then "Добавить". The
    // first activation gives the focus to the first of them, Memo1.
    QWidget *const order[] = { Memo1, Memo2, Memo3, Memo4, Memo5, Memo6, Memo7, Button2, Button3 };
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);

    connect(Button3, &QPushButton::clicked, this, forms::guarded([this] { Button3Click(Button3); }));
    connect(Button2, &QPushButton::clicked, this, forms::guarded([this] { Button2Click(Button2); }));
}

void TForm2::Button3Click(QObject *)
{
    if (forms::requiredFieldsFilled(m_fields))
        Button1Click(nullptr);
}

void TForm2::Button1Click(QObject *)
{
    store::RecordFields fields;
    if (!forms::encodeFields(m_fields, fields))
        return;
    // The add runs in the background; the message comes once the record is
    // saved and the main window lists it.
    auto added = std::make_shared<store::AddedRecord>();
    m_writer.start(
        this, [this, fields, added] { store::appendRecordToFile(Memo8, store::StoreFileName, fields, added.get()); },
        [this, fields, added](std::exception_ptr error) {
            forms::rethrowIfSet(error);
            m_writer.tellAdded(fields, *added);
            forms::showMessage(RecordAdded);
        });
}

void TForm2::Button2Click(QObject *)
{
    for (QPlainTextEdit *memo : m_fields.memos)
        memo->clear();
    // A write under way has the working copy, and frees it as it ends.
    if (!m_writer.isBusy())
        Memo8.Clear();
}

// A write of this window's working copy is finished before the window goes.
TForm2::~TForm2()
{
    m_writer.finish();
}
