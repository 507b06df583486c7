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

void showBox(QMessageBox::Icon icon, const QString &text)
{
    const ShownBox shown{applicationTitle(), text, icon};
    if (boxHook()) {
        boxHook()(shown);
        return;
    }
    QMessageBox box(icon, shown.caption, text, QMessageBox::NoButton);
    QPushButton *ok = box.addButton(u"OK"_s, QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = box.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        box.move(frame.topLeft());
    }
    box.exec();
}

} // namespace

QString applicationTitle()
{
    return u"Zelmoraa"_s;
}

void showMessage(const QString &text)
{
    showBox(QMessageBox::NoIcon, text);
}

void showErrorBox(const QString &text)
{
    showBox(QMessageBox::Critical, store::errorBoxText(text));
}

void runHandler(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const store::Error &error) {
        showErrorBox(error.text());
    } catch (const std::exception &error) {
        showErrorBox(QString::fromLocal8Bit(error.what()));
    }
}

void setBoxHook(BoxHook hook)
{
    boxHook() = std::move(hook);
}

} // namespace forms
