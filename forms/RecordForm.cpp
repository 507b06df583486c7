// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordForm.h"

#include "Error.h"
#include "FieldTexts.h"
#include "ScreenFit.h"
#include "Support.h"

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace forms {

namespace {

// %1: what the backup failed with, as the error box shows it.
const QString BackupFailed = u"Изменение сохранено, но резервную копию сделать не удалось: %1"_s;
// After the record-changed error's text.
const QString ReloadQuestion = u"\n\nПрочитать справочник из файла заново?"_s;

// One field of the window: its heading panel (345 × 25, at the left edge)
// holding the heading label at `labelLeft`, 4, and the field box under it
// (345 wide, at the left edge). The headings are the fields' own
// (store::Fields), in the same order.
struct HeadedField {
    const char16_t *panelName;
    int panelTop;
    const char16_t *labelName;
    int labelLeft;
    const char16_t *memoName;
    int memoTop;
    int memoHeight;
};

// clang-format off
const HeadedField Fields[] = {
    {u"Panel1", 0,   u"Label1", 118, u"Memo1", 24,  49},
    {u"Panel2", 72,  u"Label8", 71,  u"Memo2", 96,  57},
    {u"Panel3", 152, u"Label3", 130, u"Memo3", 176, 25},
    {u"Panel4", 200, u"Label2", 52,  u"Memo4", 224, 49},
    {u"Panel5", 272, u"Label5", 80,  u"Memo5", 296, 49},
    {u"Panel6", 344, u"Label6", 112, u"Memo6", 368, 49},
    {u"Panel7", 416, u"Label4", 24,  u"Memo7", 444, 41},
};
// clang-format on
static_assert(std::size(Fields) == store::Fields.size(), "a box for every field of a record");

QPushButton *makeButton(QWidget *window, const QString &name, const QString &caption, const QRect &geometry)
{
    auto *button = new QPushButton(caption, window);
    button->setObjectName(name);
    button->setAccessibleName(caption);
    button->setGeometry(geometry);
    return button;
}

} // namespace

void setUpRecordWindow(QWidget *window, const QString &caption)
{
    setUpWindow(window, caption);

    // The window's outer size is 354 × 535 on a window system with a 4-pixel
    // frame at the sides and the bottom and a 22-pixel title bar above: a client area of
    // 346 × 509, which the controls below fill to its right and bottom edges.
    // Here the window manager adds its own frame around that client area.
    window->move(380, 150);
    window->setFixedSize(346, 509);
    new ScreenFit(window);
    closeOnEscape(window);
}

FieldBoxes makeFieldBoxes(QWidget *window)
{
    FieldBoxes boxes {};
    for (size_t i = 0; i < std::size(Fields); ++i) {
        const HeadedField &field = Fields[i];
        const QString heading = QString::fromUtf16(store::Fields[i].recordHeading);
        QFrame *panel = boxes.panels[i] = new QFrame(window);
        panel->setObjectName(QString::fromUtf16(field.panelName));
        panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
        panel->setGeometry(0, field.panelTop, 345, 25);

        QLabel *label = boxes.labels[i] = new QLabel(heading, panel);
        label->setObjectName(QString::fromUtf16(field.labelName));
        label->move(field.labelLeft, 4);
        label->adjustSize();

        QPlainTextEdit *memo = boxes.memos[i] = new QPlainTextEdit(window);
        memo->setObjectName(QString::fromUtf16(field.memoName));
        memo->setAccessibleName(heading.trimmed());
        memo->setGeometry(0, field.memoTop, 345, field.memoHeight);
        memo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Enter starts a new line; Tab moves on to the next control.
        memo->setTabChangesFocus(true);
    }
    return boxes;
}

QPushButton *makeLeftButton(QWidget *window, const QString &name, const QString &caption)
{
    return makeButton(window, name, caption, QRect(0, 484, 161, 25));
}

QPushButton *makeRightButton(QWidget *window, const QString &name, const QString &caption)
{
    return makeButton(window, name, caption, QRect(192, 484, 153, 25));
}

bool requiredFieldsFilled(const FieldBoxes &boxes)
{
    // The fields that may stay empty (the food list) are the table's; a
    // single space or a lone line break counts as filled, except in the
    // name, which a record of nothing but spaces would lose.
    for (size_t i = 0; i < boxes.memos.size(); ++i) {
        const QString text = boxes.memos[i]->toPlainText();
        if (store::Fields[i].required && (text.isEmpty() || (i == 0 && text.trimmed().isEmpty()))) {
            showMessage(store::Error::fieldsMissing().text());
            return false;
        }
    }
    return true;
}

bool encodeFields(const FieldBoxes &boxes, store::RecordFields &fields)
{
    // Texts the store cannot hold as typed (a character outside its code
    // page, a line that would read as a tag line) would spoil the record, so
    // such a change is refused before the store is read.
    const EncodedFields encoded = encodeFieldBoxes(boxes.memos);
    if (!encoded.refusal.isEmpty()) {
        showMessage(encoded.refusal);
        return false;
    }
    fields = encoded.fields;
    return true;
}

void reportBackupFailure(const QString &failure)
{
    if (!failure.isEmpty())
        showMessage(BackupFailed.arg(store::errorBoxText(failure)));
}

ChangeOutcome runStoreChange(const std::function<void()> &change)
{
    try {
        {
            const BusyCursor busy;
            change();
        }
        return ChangeOutcome::Done;
    } catch (const store::Error &error) {
        if (!error.isRecordChanged())
            throw;
        const bool reload = askQuestion(store::errorBoxText(error.text()) + ReloadQuestion);
        return reload ? ChangeOutcome::ReloadAsked : ChangeOutcome::Refused;
    }
}

} // namespace forms
