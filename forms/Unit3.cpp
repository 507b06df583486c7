// SPDX-License-Identifier: GPL-3.0-or-later
#include "Unit3.h"

#include "Accessible.h"
#include "ScreenFit.h"
#include "Support.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QWindow>

using namespace Qt::StringLiterals;

TForm3 *Form3 = nullptr;

namespace {

const QString Title = u"Zelmora 1.0"_s;
const QString Purpose = u"Справочник  по витаминам и минералам."_s;
const QString Author = u"Создатель: Zelmora"_s;
const QString Wishes = u"С пожеланиями, предложениями, прозьба"_s;
const QString Contact = u"обрашятся на email: zel@example.org"_s;
const QString CloseMark = u"#"_s;
// What a screen reader calls the card, whose caption is not shown.
const QString SpokenTitle = u"О программе"_s;
// What a screen reader says for "#".
const QString SpokenClose = u"Закрыть"_s;
const QString SpokenCloseHow = u"Закрывает окно «О программе». Клавиши Esc, Enter и пробел тоже закрывают его."_s;

// The whole palette is made from the background colour, text and bevel
// included, so the card reads the same whatever the desktop's palette: dark
// text on its light blue.
void fillWith(QWidget *widget, const QColor &colour)
{
    widget->setPalette(QPalette(colour));
    widget->setAutoFillBackground(true);
}

QLabel *makeLabel(QLabel *label, const QString &name, const QRect &geometry, const QFont &font)
{
    label->setObjectName(name);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(geometry);
    return label;
}

} // namespace

TForm3::TForm3(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(u"Form3"_s);
    // Not shown, as the card has no title bar, but it names the window.
    setWindowTitle(u"About"_s);
    setAccessibleName(SpokenTitle);
    setFont(forms::windowFont());
    fillWith(this, QColor(0x8A, 0xA0, 0xB7));
    // Closing only hides the card, and it never ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);

    // With no frame, 321 × 146 is the whole window.
    move(317, 179);
    setFixedSize(321, 146);
    new forms::ScreenFit(this);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(u"Panel1"_s);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setGeometry(8, 8, 305, 129);
    Panel1->setFixedSize(305, 129);
    fillWith(Panel1, QColor(0x9A, 0xAD, 0xC0));

    // "Liberation Serif" stands in for "Times New Roman": the same widths,
    // and it has the Cyrillic letters.
    QFont serif(u"Liberation Serif"_s);
    serif.setItalic(true);
    serif.setPixelSize(16);
    // "Liberation Mono" stands in for "Courier New".
    QFont mono(u"Liberation Mono"_s);
    mono.setBold(true);
    mono.setPixelSize(21);

    Label3 = makeLabel(new QLabel(Title, Panel1), u"Label3"_s, QRect(24, 8, 87, 19), serif);
    Label2 = makeLabel(new QLabel(Purpose, Panel1), u"Label2"_s, QRect(16, 32, 282, 19), serif);
    Label9 = makeLabel(new QLabel(Author, Panel1), u"Label9"_s, QRect(40, 56, 195, 19), serif);
    Label8 = makeLabel(new QLabel(Wishes, Panel1), u"Label8"_s, QRect(8, 80, 287, 19), serif);
    Label7 = makeLabel(new QLabel(Contact, Panel1), u"Label7"_s, QRect(16, 104, 271, 19), serif);
    // "#" is pressed as a button, and a screen reader reports it as one.
    auto *closeMark = new forms::PressLabel(CloseMark, Panel1);
    Label6 = makeLabel(closeMark, u"Label6"_s, QRect(280, 8, 13, 23), mono);
    Label6->setCursor(Qt::PointingHandCursor);
    connect(closeMark, &forms::PressLabel::pressed, this, forms::guarded([this] { Label6Click(Label6); }));
    // The card's one control: it has the focus while the card is open, and
    // Esc, Enter and Space close the card as a click on "#" does.
    Label6->setAccessibleName(SpokenClose);
    Label6->setAccessibleDescription(SpokenCloseHow);
    forms::onKeys(this, { Qt::Key_Escape, Qt::Key_Return, Qt::Key_Space }, [this] { Label6Click(Label6); });

    connect(qApp, &QGuiApplication::focusWindowChanged, this, &TForm3::focusWindowChanged);
}

void TForm3::FormDeactivate(QObject *)
{
    Form3->close();
}

void TForm3::Label6Click(QObject *)
{
    Form3->close();
}

void TForm3::hideEvent(QHideEvent *event)
{
    m_activated = false;
    QWidget::hideEvent(event);
}

void TForm3::focusWindowChanged(QWindow *now)
{
    if (now != nullptr && now == windowHandle()) {
        m_activated = true;
        return;
    }
    // No focus window means another program was activated: the card stays.
    // Before the card has had the focus, a change elsewhere is not its
    // deactivation: shown from the main window's menu, the card is visible
    // while the closing popup still hands the focus back to the main window.
    if (now == nullptr || !isVisible() || !m_activated)
        return;
    forms::runHandler([this] { FormDeactivate(this); });
}
