// SPDX-License-Identifier: GPL-3.0-or-later
#include "PageWidgets.h"

#include "ComboBox.h"
#include "Support.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <qdrawutil.h>

namespace forms {

namespace {

// A panel with a raised outer bevel and, for some, a lowered inner one.
class BevelPanel : public QFrame {
public:
    BevelPanel(QWidget *parent, bool innerLowered)
        : QFrame(parent)
        , m_innerLowered(innerLowered)
    {
        setFrameStyle(QFrame::Panel | QFrame::Raised);
        setLineWidth(1);
        // The button face, as the window's, not the tab pane's lighter colour
        // that would leave the raised bevel white on nearly white.
        setBackgroundRole(QPalette::Button);
        // Without this the background role above would have no effect, since a child widget
        // otherwise lets its parent show through.
        setAutoFillBackground(true);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QFrame::paintEvent(event);
        if (m_innerLowered) {
            QPainter painter(this);
            // Drawn after the frame and one pixel further in, so the one-pixel raised bevel stays
            // visible: a panel of 100 by 40 gets a lowered rectangle of 98 by 38 at (1, 1).
            qDrawShadePanel(&painter, rect().adjusted(1, 1, -1, -1), palette(), true, 1);
        }
    }

private:
    bool m_innerLowered;
};

} // namespace

QFrame *makePanel(QWidget *parent, const QString &name, const QString &spokenName, bool innerLowered)
{
    auto *panel = new BevelPanel(parent, innerLowered);
    panel->setObjectName(name);
    panel->setAccessibleName(spokenName);
    return panel;
}

QLabel *makeHeading(QFrame *panel, const QString &name, const QString &text, QPoint at)
{
    auto *label = new QLabel(text, panel);
    label->setObjectName(name);
    label->setAccessibleName(spokenHeading(text));
    label->move(at);
    // A label made without a layout keeps a default size, so it is fitted to its text here.
    label->adjustSize();
    return label;
}

QPlainTextEdit *makeMemo(QWidget *parent, const QString &name, const QString &spokenName, bool verticalBar)
{
    auto *memo = new QPlainTextEdit(parent);
    memo->setObjectName(name);
    memo->setAccessibleName(spokenName);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A word longer than the line is broken anywhere, which matters because the horizontal bar is
    // off and the rest could not be scrolled to.
    memo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Tab moves to the next control instead of typing a tab character.
    memo->setTabChangesFocus(true);
    memo->setVerticalScrollBarPolicy(verticalBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return memo;
}

ComboBox *makeBox(QWidget *parent, const QString &name, const QString &initialText, const QString &spokenName,
    const QString &spokenHow)
{
    auto *box = new ComboBox(parent);
    box->setObjectName(name);
    // Focus may be reported for the box or for its inner line edit, so both carry the same name
    // and description. The list's type is spelled out because the two pointers differ in type.
    for (QWidget *part : std::initializer_list<QWidget *> { box, box->lineEdit() }) {
        part->setAccessibleName(spokenName);
        part->setAccessibleDescription(spokenHow);
    }
    box->setEditText(initialText);
    return box;
}

} // namespace forms
