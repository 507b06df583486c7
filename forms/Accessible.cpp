// SPDX-License-Identifier: GPL-3.0-or-later
#include "Accessible.h"

#include "ComboBox.h"
#include "Support.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace forms {

namespace {

// A combo box of ours (a ComboBox or a plain one) as a screen reader sees
// it: its accessible name, its current
// text as its value, the drop-down list and the line edit as its children,
// and an action that opens or closes the list.
class AccessibleComboBox : public QAccessibleWidget {
public:
    explicit AccessibleComboBox(QComboBox *box)
        : QAccessibleWidget(box, QAccessible::ComboBox)
    {
    }

    // The value is the current text whatever the base class would say. The name falls back to that
    // text only when the base class has none, so a name set on the box wins.
    QString text(QAccessible::Text kind) const override
    {
        const QString own = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Value || (kind == QAccessible::Name && own.isEmpty()))
            return box()->currentText();
        return own;
    }

    // A combo box has a line edit only while it is editable, so the count can change during the
    // box's life. The numbering here, in child() and in indexOfChild() has to agree: 0 is the
    // list, 1 the line edit.
    int childCount() const override { return box()->lineEdit() ? 2 : 1; }

    QAccessibleInterface *child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(box()->view());
        if (index == 1 && box()->lineEdit())
            return QAccessible::queryAccessibleInterface(box()->lineEdit());
        return nullptr;
    }

    // Children are matched by the object behind them, not by interface pointer. A null child, or
    // one that belongs to another widget, gives -1.
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            if (child && this->child(i) && this->child(i)->object() == child->object())
                return i;
        }
        return -1;
    }

    QAccessible::State state() const override
    {
        // Starts from the base class's state, so that flags such as focused or disabled are kept
        // and only the combo box's own are added.
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = box()->view()->isVisible();
        state.editable = box()->isEditable();
        return state;
    }

    QStringList actionNames() const override { return { showMenuAction() }; }

    // One action both opens and closes: whether the list is visible at that moment decides which.
    // Other action names go to the base class.
    void doAction(const QString &action) override
    {
        if (action != showMenuAction())
            return QAccessibleWidget::doAction(action);
        runHandler([this] {
            if (box()->view()->isVisible())
                box()->hidePopup();
            else
                box()->showPopup();
        });
    }

private:
    // The cast is unchecked; it holds because the constructor takes nothing but a QComboBox.
    QComboBox *box() const { return static_cast<QComboBox *>(widget()); }
};

// A PressLabel as a button, pressed by the press action.
class AccessiblePressLabel : public QAccessibleWidget {
public:
    explicit AccessiblePressLabel(PressLabel *label)
        : QAccessibleWidget(label, QAccessible::Button)
    {
    }

    // A label without an accessible name of its own is read out by the text it shows.
    QString text(QAccessible::Text kind) const override
    {
        const QString own = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && own.isEmpty())
            return static_cast<PressLabel *>(widget())->text();
        return own;
    }

    QStringList actionNames() const override { return { pressAction() }; }

    void doAction(const QString &action) override
    {
        // Emits the same signal as a mouse click, so whatever is connected to pressed() serves
        // both ways of pressing.
        if (action == pressAction())
            Q_EMIT static_cast<PressLabel *>(widget())->pressed();
    }
};

// Qt asks with the object's own class name first, then with each base class's name until some
// factory answers. A class derived from QComboBox therefore gets its interface when its base's
// name comes up, though the names are compared exactly. Null leaves the object to the other
// factories and to Qt; an interface returned is owned by Qt from then on.
QAccessibleInterface *ourInterfaces(const QString &className, QObject *object)
{
    // A window of ours made as a dialog (Desktop.h), not a QDialog, which
    // Qt reports as one already: a dialog, not a filler, named by its title.
    if (object->isWidgetType() && className == QLatin1String(object->metaObject()->className())) {
        // The condition above lets this run only for the first name asked, the object's own class,
        // so the window is judged once and before Qt can answer for a base such as QWidget. A
        // widget that is no such window falls through to the tests below.
        auto *window = static_cast<QWidget *>(object);
        if (window->isWindow() && window->windowType() == Qt::Dialog && !qobject_cast<QDialog *>(window))
            return new QAccessibleWidget(window, QAccessible::Dialog);
    }
    if (className == QLatin1String(ComboBox::staticMetaObject.className())
        || className == QLatin1String(QComboBox::staticMetaObject.className()))
        return new AccessibleComboBox(static_cast<QComboBox *>(object));
    if (className == QLatin1String(PressLabel::staticMetaObject.className()))
        return new AccessiblePressLabel(static_cast<PressLabel *>(object));
    return nullptr;
}

} // namespace

void installAccessibleInterfaces()
{
    // The initializer runs on the first call only, so every PressLabel can call this function
    // without registering the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(ourInterfaces);
        return true;
    }();
    Q_UNUSED(installed);
}

PressLabel::PressLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    installAccessibleInterfaces();
    // A plain QLabel takes no focus. With this, Tab and a click can both give it, and paintEvent
    // has a focus to show.
    setFocusPolicy(Qt::StrongFocus);
}

// A click: the left button released over the label.
void PressLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    // The widget that got the press also gets the release, even with the pointer outside it by
    // then. The rectangle test lets a user call off a click by dragging away before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT pressed();
}

void PressLabel::paintEvent(QPaintEvent *event)
{
    // The label is painted first, so that the focus frame lies on top of its text.
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.backgroundColor = palette().color(QPalette::Window);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

// Tells assistive tools that the name has changed, so that they ask for it again; the event itself
// doesn't carry the new text.
void announce(QWidget *widget)
{
    QAccessibleEvent renamed(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&renamed);
}

void showStatus(QLabel *status, const QString &text)
{
    // Setting the same text again returns early, so a status refreshed repeatedly is announced
    // once and not read out each time.
    if (status->text() == text)
        return;
    // The text has to be in place before the announcement, because a reader may ask for the name
    // while handling it.
    status->setText(text);
    announce(status);
}

} // namespace forms
