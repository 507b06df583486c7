// SPDX-License-Identifier: GPL-3.0-or-later
#include "Support.h"

#include "Error.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include <exception>

using namespace Qt::StringLiterals;

namespace forms {

namespace {

BoxHook &boxHook()
{
    static BoxHook hook;
    return hook;
}

AnswerHook &answerHook()
{
    static AnswerHook hook;
    return hook;
}

// A message box that stands at the centre of the screen once it has its
// final size, which QMessageBox settles only as it is shown.
class CentredBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
};

void showBox(QMessageBox::Icon icon, const QString &text)
{
    const ShownBox shown { applicationTitle(), text, icon };
    if (boxHook()) {
        boxHook()(shown);
        return;
    }
    CentredBox box(icon, shown.caption, text, QMessageBox::NoButton);
    QPushButton *ok = box.addButton(u"OK"_s, QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

class KeyHandler : public QObject {
public:
    KeyHandler(QWidget *widget, const QList<int> &keys, std::function<void()> handler)
        : QObject(widget)
        , m_keys(keys)
        , m_handler(std::move(handler))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto *key = static_cast<QKeyEvent *>(event);
        const int code = key->key() == Qt::Key_Enter ? Qt::Key_Return : key->key();
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || !m_keys.contains(code))
            return false;
        runHandler(m_handler);
        return true;
    }

private:
    QList<int> m_keys;
    std::function<void()> m_handler;
};

} // namespace

void onKeys(QWidget *widget, const QList<int> &keys, std::function<void()> handler)
{
    new KeyHandler(widget, keys, std::move(handler));
}

void closeOnEscape(QWidget *window)
{
    onKeys(window, { Qt::Key_Escape }, [window] { window->close(); });
}

QString applicationTitle()
{
    return u"Zelmoraa"_s;
}

QFont windowFont()
{
    return QFont(u"Liberation Sans"_s, 8);
}

void showMessage(const QString &text)
{
    showBox(QMessageBox::NoIcon, text);
}

void showErrorBox(const QString &text)
{
    showBox(QMessageBox::Critical, store::errorBoxText(text));
}

bool askQuestion(const QString &text)
{
    const ShownBox shown { applicationTitle(), text, QMessageBox::Question };
    if (boxHook()) {
        boxHook()(shown);
        return answerHook() && answerHook()(shown);
    }
    CentredBox box(QMessageBox::Question, shown.caption, text, QMessageBox::NoButton);
    QPushButton *yes = box.addButton(u"Да"_s, QMessageBox::YesRole);
    QPushButton *no = box.addButton(u"Нет"_s, QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

void runHandler(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const store::Error &error) {
        showErrorBox(error.message());
    } catch (const std::exception &error) {
        showErrorBox(QString::fromLocal8Bit(error.what()));
    }
}

void setUpWindow(QWidget *window, const QString &caption)
{
    window->setWindowTitle(caption);
    window->setFont(windowFont());
    window->setBackgroundRole(QPalette::Button);
    window->setAutoFillBackground(true);
    window->setAttribute(Qt::WA_QuitOnClose, false);
}

BusyCursor::BusyCursor()
{
    QApplication::setOverrideCursor(Qt::BusyCursor);
}

BusyCursor::~BusyCursor()
{
    QApplication::restoreOverrideCursor();
}

QString spokenHeading(const QString &heading)
{
    QString text = heading.simplified();
    if (text.endsWith(u':'))
        text.chop(1);
    return text;
}

void setBoxHook(BoxHook hook)
{
    boxHook() = std::move(hook);
}

void setAnswerHook(AnswerHook hook)
{
    answerHook() = std::move(hook);
}

} // namespace forms
