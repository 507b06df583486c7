// SPDX-License-Identifier: GPL-3.0-or-later
#include "Startup.h"

#include "Support.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace forms {

bool loadQtTranslation(QCoreApplication &application)
{
    auto *translator = new QTranslator(&application);
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), u"qt"_s, u"_"_s,
            QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

QIcon applicationIcon()
{
    QIcon bundled;
    for (const int size : { 16, 22, 24, 32, 48, 64, 128, 256 })
        bundled.addFile(u":/icons/org.example.zelmoraa-%1.png"_s.arg(size), QSize(size, size));
    return QIcon::fromTheme(u"org.example.zelmoraa"_s, bundled);
}

void setUpApplication(QApplication &application)
{
    QApplication::setApplicationName(applicationTitle());
    QGuiApplication::setDesktopFileName(u"org.example.zelmoraa"_s);
    QApplication::setWindowIcon(applicationIcon());
    loadQtTranslation(application);
}

} // namespace forms
