#include "Unit2.h"

#include "FieldTexts.h"
#include "Records.h"
#include "ScreenFit.h"
#include "Support.h"

#include <QApplication>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>

using namespace Qt::StringLiterals;

TForm2 *Form2 = nullptr;

namespace {

const QString FieldsMissing = u"Не заполнеы все необходимые поля!"_s;
const QString RecordAdded = u"Запись в Базу данных произведена успешно!"_s;

const QString StoreFileName = u"vit1"_s;

const QString Caption = u"Zelmora Add TO DB"_s;
const QString AddCaption = u"Добавить"_s;
const QString ClearCaption = u"Отчистить"_s;

// One field of the window: its heading panel (345 × 25, at the left edge)
// holding the heading label at `labelLeft`, 4, and the field box under it
// (345 wide, at the left edge).
struct HeadedField {
    QFrame *TForm2::*panel;
    const char16_t *panelName;
    int panelTop;
    QLabel *TForm2::*label;
    const char16_t *labelName;
    int labelLeft;
    const char16_t *heading;
    QPlainTextEdit *TForm2::*memo;
    const char16_t *memoName;
    int memoTop;
    int memoHeight;
};

// clang-format off
const HeadedField Fields[] = {
    {&TForm2::Panel1, u"Panel1", 0,   &TForm2::Label1, u"Label1", 118, u"Название витамина:",
     &TForm2::Memo1, u"Memo1", 24,  49},
    {&TForm2::Panel2, u"Panel2", 72,  &TForm2::Label8, u"Label8", 71,  u"Влияние на основные функции организма:",
     &TForm2::Memo2, u"Memo2", 96,  57},
    {&TForm2::Panel3, u"Panel3", 152, &TForm2::Label3, u"Label3", 130, u"Суточная норма",
     &TForm2::Memo3, u"Memo3", 176, 25},
    {&TForm2::Panel4, u"Panel4", 200, &TForm2::Label2, u"Label2", 52,  u"продукты питания содерж. витамин ( через \";\") ",
     &TForm2::Memo4, u"Memo4", 224, 49},
    {&TForm2::Panel5, u"Panel5", 272, &TForm2::Label5, u"Label5", 80,  u"Синергизм с пищевыми добавками:",
     &TForm2::Memo5, u"Memo5", 296, 49},
    {&TForm2::Panel6, u"Panel6", 344, &TForm2::Label6, u"Label6", 112, u"Симптомы дефицита: ",
     &TForm2::Memo6, u"Memo6", 368, 49},
    {&TForm2::Panel7, u"Panel7", 416, &TForm2::Label4, u"Label4", 24,  u"Факторы, снижающие содержания витамина в организме: ",
     &TForm2::Memo7, u"Memo7", 444, 41},
};
// clang-format on

void makeField(TForm2 *window, const HeadedField &field)
{
    const QString heading = QString::fromUtf16(field.heading);
    QFrame *panel = window->*field.panel = new QFrame(window);
    panel->setObjectName(QString::fromUtf16(field.panelName));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setGeometry(0, field.panelTop, 345, 25);

    QLabel *label = window->*field.label = new QLabel(heading, panel);
    label->setObjectName(QString::fromUtf16(field.labelName));
    label->move(field.labelLeft, 4);
    label->adjustSize();

    QPlainTextEdit *memo = window->*field.memo = new QPlainTextEdit(window);
    memo->setObjectName(QString::fromUtf16(field.memoName));
    memo->setAccessibleName(heading.trimmed());
    memo->setGeometry(0, field.memoTop, 345, field.memoHeight);
    memo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Enter starts a new line; Tab moves on to the next control.
    memo->setTabChangesFocus(true);
}

QPushButton *makeButton(QWidget *window, const QString &name, const QString &caption, const QRect &geometry)
{
    auto *button = new QPushButton(caption, window);
    button->setObjectName(name);
    button->setAccessibleName(caption);
    button->setGeometry(geometry);
    return button;
}

} // namespace

TForm2::TForm2(QWidget *parent)
    : QWidget(parent,
        Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
            | Qt::WindowCloseButtonHint)
{
    setObjectName(u"Form2"_s);
    setWindowTitle(Caption);
    setFont(forms::windowFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    // Closing only hides the window, and it never ends the program: that is
    // the main window's alone.
    setAttribute(Qt::WA_QuitOnClose, false);

    // The window's outer size is 354 × 535 on a window system with a 4-pixel
    // frame at the sides and the bottom and a 22-pixel title bar above: a client area of
    // 346 × 509, which the controls below fill to its right and bottom edges.
    // Here the window manager adds its own frame around that client area.
    move(380, 150);
    setFixedSize(346, 509);
    new forms::ScreenFit(this);
    forms::closeOnEscape(this);

    for (const HeadedField &field : Fields)
        makeField(this, field);
    Button3 = makeButton(this, u"Button3"_s, AddCaption, QRect(0, 484, 161, 25));
    Button2 = makeButton(this, u"Button2"_s, ClearCaption, QRect(192, 484, 153, 25));

    // Tab order: the seven boxes, then "Отчистить", then "Добавить". The
    // first activation gives the focus to the first of them, Memo1.
    QWidget *const order[] = { Memo1, Memo2, Memo3, Memo4, Memo5, Memo6, Memo7, Button2, Button3 };
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);

    connect(Button3, &QPushButton::clicked, this, [this] { forms::runHandler([this] { Button3Click(Button3); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { forms::runHandler([this] { Button2Click(Button2); }); });
}

QStringList TForm2::fieldHeadings()
{
    QStringList headings;
    for (const HeadedField &field : Fields)
        headings.append(QString::fromUtf16(field.heading));
    return headings;
}

std::array<QPlainTextEdit *, 7> TForm2::fieldBoxes() const
{
    return { Memo1, Memo2, Memo3, Memo4, Memo5, Memo6, Memo7 };
}

void TForm2::Button3Click(QObject *)
{
    // The food list, Memo4, may stay empty; a single space or a lone line
    // break counts as filled.
    for (const QPlainTextEdit *memo : { Memo1, Memo2, Memo3, Memo5, Memo6, Memo7 }) {
        if (memo->toPlainText().isEmpty()) {
            forms::showMessage(FieldsMissing);
            return;
        }
    }
    Button1Click(nullptr);
}

void TForm2::Button1Click(QObject *)
{
    // Texts the store cannot hold as typed (a character outside its code
    // page, a line that would read as a tag line) would spoil the record, so
    // such an add is refused before the store is read.
    const forms::EncodedFields encoded = forms::encodeFieldBoxes(fieldBoxes());
    if (!encoded.refusal.isEmpty()) {
        forms::showMessage(encoded.refusal);
        return;
    }
    {
        // A busy cursor while the store is read and written, gone before any
        // box comes up.
        QApplication::setOverrideCursor(Qt::BusyCursor);
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        store::appendRecordToFile(Memo8, StoreFileName, encoded.fields);
    }
    forms::showMessage(RecordAdded);
}

void TForm2::Button2Click(QObject *)
{
    for (QPlainTextEdit *memo : fieldBoxes())
        memo->clear();
    Memo8.Clear();
}
