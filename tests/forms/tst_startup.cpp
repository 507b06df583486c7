// SPDX-License-Identifier: GPL-3.0-or-later
#include "Startup.h"
#include "Zelmora.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPixmap>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

class tst_Startup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void qtSpeaksRussianWhateverTheLocale();
    void bundledIconWithoutATheme();
};

// The edit fields' own context menu, which Qt writes, comes in Russian even
// on an English system.
void tst_Startup::qtSpeaksRussianWhateverTheLocale()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QLineEdit edit;
    const std::unique_ptr<QMenu> english(edit.createStandardContextMenu());
    QCOMPARE(english->actions().constFirst()->text().section(u'\t', 0, 0), u"&Undo"_s);

    forms::setUpApplication(*qApp);
    const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (const QAction *action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text().section(u'\t', 0, 0);
    }
    QCOMPARE(texts.constFirst(), u"&Отменить действие"_s);
    QCOMPARE(texts.constLast(), u"Выделить всё"_s);
}

// With no icon theme that knows the program, its windows show the icon built
// in:
// the same pixels as the icon the package installs (compared premultiplied,
// as a pixmap holds them).
void tst_Startup::bundledIconWithoutATheme()
{
    QIcon::setThemeSearchPaths({});
    QIcon::setFallbackSearchPaths({});
    forms::setUpApplication(*qApp);
    // Every window shows it.
    TForm1 window;
    const QIcon icon = window.windowIcon();
    QVERIFY(!icon.isNull());
    for (const int size : { 16, 48, 256 }) {
        const QString installed
            = qEnvironmentVariable("ZEL_SOURCE_DIR") + u"/packaging/icons/org.example.zelmoraa-%1.png"_s.arg(size);
        const QImage expected = QImage(installed).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QVERIFY2(!expected.isNull(), qPrintable(installed));
        const QImage shown = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(shown, expected);
    }
}

QTEST_MAIN(tst_Startup)
#include "tst_startup.moc"
