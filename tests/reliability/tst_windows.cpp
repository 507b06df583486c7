// SPDX-License-Identifier: GPL-3.0-or-later
#include "BadInputs.h"
#include "Child.h"
#include "FormsFixture.h"
#include "MainWindowDriver.h"

#include "EditWindow.h"
#include "Unit2.h"
#include "Zelmora.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <csignal>
#include <memory>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Bad stores and failing saves met through the real windows, offscreen: the
// main window's three load steps and every choice it offers, then one add
// through the add window or one edit through the edit window.
class tst_Windows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void badInput_data();
    void badInput();
    void saveFault_data();
    void saveFault();
    void specialStore_data();
    void specialStore();
};

namespace {

const auto RecordAdded = u"Запись в Базу данных произведена успешно!"_s;

// The add window with the seven fields filled and shown as the menu shows it,
// writing through `writer`; a window that never shows fails the test.
std::unique_ptr<TForm2> addWindow(forms::StoreWriter &writer, const store::RecordFields &fields)
{
    auto window = std::make_unique<TForm2>(writer);
    const std::array<QPlainTextEdit *, 7> boxes
        = { window->Memo1, window->Memo2, window->Memo3, window->Memo4, window->Memo5, window->Memo6, window->Memo7 };
    for (size_t i = 0; i < boxes.size(); ++i)
        boxes[i]->setPlainText(store::cp1251::decode(fields[i]));
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        QTest::qFail("the add window was not exposed", __FILE__, __LINE__);
    return window;
}

// Chooses every vitamin with the arrow key, then every food, and for each
// food with vitamins opens the first of them by a double click.
void browseEverything(TForm1 *window)
{
    window->Box1->setFocus();
    for (qsizetype i = 0; i < window->Box1->Count(); ++i) {
        QTest::keyClick(window->Box1, Qt::Key_Down);
        QCOMPARE(window->Box1->currentIndex(), int(i));
    }
    for (qsizetype i = 0; i < window->Box2->Count(); ++i) {
        if (window->Tab->currentIndex() != 1)
            window->Tab->setCurrentIndex(1);
        QVERIFY(window->Panel8->isVisible());
        window->Box2->setFocus();
        if (window->Box2->currentIndex() != int(i) - 1)
            window->Box2->selectEntry(i - 1);
        QTest::keyClick(window->Box2, Qt::Key_Down);
        QCOMPARE(window->Box2->currentIndex(), int(i));
        forms::VitaminList *vitamins = window->ListBox2;
        if (vitamins->count() == 0 || i >= 200)
            continue;
        const QRect first = vitamins->rowRect(0);
        QTest::mouseClick(vitamins->viewport(), Qt::LeftButton, {}, first.center());
        QTest::mouseDClick(vitamins->viewport(), Qt::LeftButton, {}, first.center());
        QVERIFY(window->Panel1->isVisible());
    }
}

} // namespace

void tst_Windows::badInput_data()
{
    rel::addBadInputRows();
}

void tst_Windows::badInput()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, number);
    QFETCH(QByteArray, failure);

    FormsFixture fixture;
    fixture.writeStore(bytes);
    {
        MainWindow window;
        window.start();
        if (QTest::currentTestFailed())
            return;
        QStringList names;
        for (const QByteArray &name : rel::namesOf(rel::linesOf(bytes)))
            names << store::cp1251::decode(name);
        QCOMPARE(entries(window->Box1), names);
        browseEverything(window.operator->());
        if (QTest::currentTestFailed())
            return;
        for (const forms::ShownBox &box : fixture.boxes())
            QFAIL(qPrintable(u"the main window showed '%1'"_s.arg(box.text)));
    }

    const store::RecordFields fields = rel::recordFields("added");
    const std::unique_ptr<TForm2> add = addWindow(fixture.writer(), fields);
    if (QTest::currentTestFailed())
        return;
    QTest::mouseClick(add->Button3, Qt::LeftButton);
    QVERIFY(FormsFixture::waitForWrite(fixture.writer()));
    QCOMPARE(fixture.boxes().size(), 1);
    const forms::ShownBox &box = fixture.boxes().front();
    const QByteArray after = fixture.readStore();
    if (failure.isEmpty()) {
        QCOMPARE(box.text, RecordAdded);
        rel::verifyAdded(bytes, after, number, fields);
    } else {
        QCOMPARE(box.text, QString::fromUtf8(failure + '.'));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QVERIFY(after == bytes);
    }
}

void tst_Windows::saveFault_data()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    for (const bool edit : { false, true }) {
        const char *window = edit ? "edit window" : "add window";
        QTest::addRow("%s, write stops at 16384", window) << edit << u"short"_s << u"Stream write error."_s;
        QTest::addRow("%s, vit1 not writable", window)
            << edit << u"read-only"_s << u"Cannot create file vit1.\nНет прав доступа к файлу или к его папке."_s;
        QTest::addRow("%s, shared folder, vit1 another user's", window)
            << edit << u"sticky"_s
            << u"Stream write error.\nСистема не разрешает заменить файл: в общей папке он принадлежит другому "
               u"пользователю."_s;
        QTest::addRow("%s, folder not writable", window)
            << edit << u"folder"_s << u"Cannot create file vit1.\nНет прав доступа к файлу или к его папке."_s;
    }
}

// The add or the edit runs in a forked child, which the fault is put on; the
// child sends back what boxes it showed.
void tst_Windows::saveFault()
{
    QFETCH(bool, edit);
    QFETCH(QString, fault);
    QFETCH(QString, message);

    FormsFixture fixture;
    const QByteArray before = rel::makeStore(20, 260);
    fixture.writeStore(before);
    const QStringList entries = rel::listing(fixture.path());
    if (fault == u"read-only"_s)
        QVERIFY(::chmod("vit1", 0444) == 0);
    else if (fault == u"folder"_s)
        QVERIFY(::chmod(".", 0555) == 0);
    else if (fault == u"sticky"_s) {
        // A folder shared by all whose vit1 belongs to another user.
        if (::geteuid() != 0)
            QSKIP("only root can give vit1 and its folder to another user");
        QVERIFY(::chown(".", 65534, 65534) == 0 && ::chmod(".", 01777) == 0);
        QVERIFY(::chown("vit1", 65534, 65534) == 0 && ::chmod("vit1", 0666) == 0);
    }

    const rel::Outcome outcome = rel::runChildReporting([&] {
        if (fault == u"short"_s) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit fileSize { 16384, 16384 };
            if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
                throw rel::Skip("setrlimit failed");
        } else if (fault == u"sticky"_s) {
            rel::dropFileCapabilities(true);
        } else {
            rel::dropFileCapabilities();
            const bool real = fault == u"folder"_s ? rel::isRefused("probe", O_WRONLY | O_CREAT | O_EXCL)
                                                   : rel::isRefused("vit1", O_WRONLY);
            if (!real)
                throw rel::Skip("permission bits do not stop this process");
        }
        MainWindow window;
        if (edit) {
            // The main window is not shown: the child of a process that has
            // painted before may not paint on screens that big, as the
            // painter's threads are not there after the fork.
            window->FormShow(nullptr);
            if (!QTest::qWaitFor([&window] { return !window->isLoading(); }))
                throw std::runtime_error("the store never finished loading");
            window->openVitamin(3);
            window->EditRecordItem->trigger();
            window->Editor->Fields.memos[1]->setPlainText(u"изменено"_s);
            QTest::mouseClick(window->Editor->SaveButton, Qt::LeftButton);
            if (!FormsFixture::waitForWrite(window->storeWriter()))
                throw std::runtime_error("the save never ended");
        } else {
            const std::unique_ptr<TForm2> add = addWindow(window->storeWriter(), rel::recordFields("added"));
            if (QTest::currentTestFailed())
                throw std::runtime_error("the add window was not exposed");
            QTest::mouseClick(add->Button3, Qt::LeftButton);
            if (!FormsFixture::waitForWrite(window->storeWriter()))
                throw std::runtime_error("the add never ended");
        }
        QStringList shown;
        for (const forms::ShownBox &box : fixture.boxes())
            shown << QString::number(box.icon) + u' ' + box.text;
        return shown.join(u'|').toUtf8();
    });
    if (fault == u"sticky"_s) {
        QVERIFY(::chown(".", 0, 0) == 0 && ::chown("vit1", 0, 0) == 0);
    }
    ::chmod("vit1", 0644);
    ::chmod(".", 0755);
    if (outcome.exitCode == rel::Skipped)
        QSKIP(outcome.report.constData());

    QCOMPARE(outcome.exitCode, int(rel::Succeeded));
    QCOMPARE(QString::fromUtf8(outcome.report), QString::number(QMessageBox::Critical) + u' ' + message);
    QVERIFY(fixture.readStore() == before);
    QCOMPARE(rel::listing(fixture.path()), entries);
}

void tst_Windows::specialStore_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("vit1 a FIFO") << u"fifo"_s;
    QTest::newRow("vit1 a link to /dev/zero") << u"/dev/zero"_s;
    QTest::newRow("vit1 a link to /dev/urandom") << u"/dev/urandom"_s;
}

// A store that is no regular file is refused at once: the main window comes
// up with the error box instead of waiting on a FIFO or reading a device, and
// the add shows the error and leaves the special file as it is.
void tst_Windows::specialStore()
{
    QFETCH(QString, kind);

    FormsFixture fixture;
    if (kind == u"fifo"_s)
        QVERIFY(::mkfifo("vit1", 0644) == 0);
    else
        QVERIFY(QFile::link(kind, u"vit1"_s));
    struct stat original { };
    QVERIFY(::lstat("vit1", &original) == 0);

    {
        MainWindow window;
        QVERIFY(window.start()->isVisible());
    }
    QVERIFY(!fixture.boxes().isEmpty());
    for (const forms::ShownBox &box : fixture.boxes()) {
        QCOMPARE(box.text, u"Cannot open file vit1."_s);
        QCOMPARE(box.icon, QMessageBox::Critical);
    }
    const qsizetype shown = fixture.boxes().size();

    const std::unique_ptr<TForm2> add = addWindow(fixture.writer(), rel::recordFields("added"));
    QTest::mouseClick(add->Button3, Qt::LeftButton);
    QVERIFY(FormsFixture::waitForWrite(fixture.writer()));
    QCOMPARE(fixture.boxes().size(), shown + 1);
    QCOMPARE(fixture.boxes().back().text, u"Cannot open file vit1."_s);
    struct stat now { };
    QVERIFY(::lstat("vit1", &now) == 0);
    QCOMPARE(now.st_ino, original.st_ino);
    QCOMPARE(now.st_mode, original.st_mode);
    QCOMPARE(rel::listing(fixture.path()), QStringList { u"vit1"_s });
}

QTEST_MAIN(tst_Windows)
#include "tst_windows.moc"
