#include "Support.h"

#include "Error.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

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

} // namespace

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

void setBoxHook(BoxHook hook)
{
    boxHook() = std::move(hook);
}

void setAnswerHook(AnswerHook hook)
{
    answerHook() = std::move(hook);
}

} // namespace forms
