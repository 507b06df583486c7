// SPDX-License-Identifier: GPL-3.0-or-later
#include "FieldTexts.h"
#include "FormsFixture.h"
#include "Unit2.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Types text into a box key by key: '\n' is the Enter key; letters outside
// Latin-1 arrive as key events carrying their text, the way a Russian or
// Greek keyboard layout delivers them. A control character, which no key
// types, is pasted at the cursor.
void type(QPlainTextEdit *box, const QString &text)
{
    for (const char32_t c : text.toUcs4()) {
        if (c == U'\n') {
            QTest::keyClick(box, Qt::Key_Return);
        } else if (c < 0x20 || (c >= 0x7f && c < 0xa0)) {
            box->insertPlainText(QString::fromUcs4(&c, 1));
        } else if (c < 0x80) {
            QTest::keyClick(box, char(c));
        } else {
            const QString character = QString::fromUcs4(&c, 1);
            QTest::sendKeyEvent(
                QTest::Click, box, Qt::Key(character.toUpper().at(0).unicode()), character, Qt::NoModifier);
        }
    }
}

// Lines of the store file, each ended by CR LF.
QByteArray storeLines(const QList<QByteArray> &lines)
{
    QByteArray bytes;
    for (const QByteArray &line : lines)
        bytes += line + "\r\n";
    return bytes;
}

// A record of one-line ASCII values, as the add window writes it.
QList<QByteArray> record(int number)
{
    QList<QByteArray> lines;
    for (const char tag : QByteArrayView("asdfhjk")) {
        lines.append(tag + QByteArray::number(number));
        lines.append("value " + QByteArray(1, tag) + QByteArray::number(number));
    }
    return lines;
}

const QStringList SevenFields
    = { u"Витамин C"_s, u"Иммунитет"_s, u"90 мг"_s, u"Шиповник;Перец"_s, u"Цинк"_s, u"Цинга"_s, u"Курение"_s };

// SevenFields with one field's text replaced.
QStringList fieldsWith(int field, const QString &text)
{
    QStringList texts = SevenFields;
    texts[field] = text;
    return texts;
}

// The fourteen lines SevenFields are stored as, for record `number`.
QList<QByteArray> sevenFieldLines(int number)
{
    const QByteArray n = QByteArray::number(number);
    return { "a" + n, "\xc2\xe8\xf2\xe0\xec\xe8\xed C", "s" + n, "\xc8\xec\xec\xf3\xed\xe8\xf2\xe5\xf2", "d" + n,
        "90 \xec\xe3", "f" + n, "\xd8\xe8\xef\xee\xe2\xed\xe8\xea;\xcf\xe5\xf0\xe5\xf6", "h" + n, "\xd6\xe8\xed\xea",
        "j" + n, "\xd6\xe8\xed\xe3\xe0", "k" + n, "\xca\xf3\xf0\xe5\xed\xe8\xe5" };
}

} // namespace

class tst_Unit2 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void layoutFits();
    void addsRecord_data();
    void addsRecord();
    void emptyFoodListKeepsItsValueLine();
    void refusesUnfilledFields_data();
    void refusesUnfilledFields();
    void missingStoreShowsErrorAndCreatesNothing();
    void busyCursorIsGoneWhenTheBoxComes();
    void refusesWhatTheStoreCannotHold_data();
    void refusesWhatTheStoreCannotHold();
    void clearEmptiesBoxesAndWorkingCopy();
    void tabOrderAndFirstFocus();
    void closingHidesAndKeepsTexts();
    void escapeCloses_data();
    void escapeCloses();

private:
    void typeFields(const QStringList &texts);
    // "Добавить", and the add's end.
    void pressAdd()
    {
        QTest::mouseClick(m_form->Button3, Qt::LeftButton);
        QVERIFY(FormsFixture::waitForWrite(m_fixture->writer()));
    }
    QList<QPlainTextEdit *> boxes() const
    {
        return { m_form->Memo1, m_form->Memo2, m_form->Memo3, m_form->Memo4, m_form->Memo5, m_form->Memo6,
            m_form->Memo7 };
    }
    // Exactly one box was shown: the program's message with `text`.
    void checkOnlyMessage(const QString &text);

    std::unique_ptr<FormsFixture> m_fixture;
    std::unique_ptr<TForm2> m_form;
};

void tst_Unit2::init()
{
    m_fixture = std::make_unique<FormsFixture>();
    m_form = std::make_unique<TForm2>(m_fixture->writer());
    Form2 = m_form.get();
    m_form->show();
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

void tst_Unit2::cleanup()
{
    Form2 = nullptr;
    m_form.reset();
    m_fixture.reset();
}

void tst_Unit2::typeFields(const QStringList &texts)
{
    QCOMPARE(texts.size(), 7);
    for (int i = 0; i < 7; ++i)
        type(boxes()[i], texts[i]);
}

void tst_Unit2::checkOnlyMessage(const QString &text)
{
    QCOMPARE(m_fixture->boxes().size(), 1);
    const forms::ShownBox &box = m_fixture->boxes().front();
    QCOMPARE(box.text, text);
    QCOMPARE(box.caption, u"Zelmoraa"_s);
    QCOMPARE(box.icon, QMessageBox::NoIcon);
}

void tst_Unit2::layoutFits()
{
    QCOMPARE(m_form->windowTitle(), u"Zelmora Add TO DB"_s);
    QCOMPARE(m_form->minimumSize(), m_form->maximumSize());
    QCOMPARE(QFontInfo(m_form->Memo1->font()).family(), u"Liberation Sans"_s);
    // Every control lies inside the client area.
    const QRect client = m_form->rect();
    for (const QWidget *child : m_form->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible())
            QVERIFY2(client.contains(child->geometry()), qPrintable(child->objectName()));
    }
    // Each heading shows whole inside its panel, and no box covers it.
    const QList<QLabel *> labels = m_form->findChildren<QLabel *>();
    QCOMPARE(labels.size(), 7);
    for (const QLabel *label : labels) {
        const auto *panel = qobject_cast<const QWidget *>(label->parent());
        QVERIFY2(panel->contentsRect().contains(label->geometry()), qPrintable(label->objectName()));
        QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->objectName()));
        const QRect onForm = label->geometry().translated(panel->pos());
        for (const QPlainTextEdit *box : boxes())
            QVERIFY2(!onForm.intersects(box->geometry()), qPrintable(label->objectName()));
    }
}

void tst_Unit2::addsRecord_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QByteArray>("after");

    QList<QByteArray> four;
    for (int n = 1; n <= 4; ++n)
        four += record(n);
    QTest::newRow("records 1 to 4") << storeLines(four) << SevenFields << storeLines(four + sevenFieldLines(5));
    QTest::newRow("empty store") << QByteArray() << SevenFields << storeLines(sevenFieldLines(1));

    QStringList name = SevenFields;
    name[0] = u"Витамин C\n"_s;
    QTest::newRow("name ends with a line break") << QByteArray() << name << storeLines(sevenFieldLines(1));

    QStringList symptoms = SevenFields;
    symptoms[5] = u"Цинга\nRSI"_s;
    QList<QByteArray> twoLines = sevenFieldLines(1);
    twoLines.insert(12, "RSI");
    QTest::newRow("symptoms on two lines") << QByteArray() << symptoms << storeLines(twoLines);

    QList<QByteArray> blanks = record(1);
    blanks.insert(4, "");
    blanks.insert(8, " ");
    QTest::newRow("blank lines in the store")
        << storeLines(blanks) << SevenFields << storeLines(record(1) + sevenFieldLines(2));

    QList<QByteArray> outOfOrder;
    for (const int n : { 1, 2, 3, 4, 5, 3 })
        outOfOrder += { "a" + QByteArray::number(n), "name" };
    QTest::newRow("records out of order")
        << storeLines(outOfOrder) << SevenFields << storeLines(outOfOrder + sevenFieldLines(4));

    // A space or a lone line break fills a field but gives it no value line:
    // it keeps an empty value line after its tag.
    QStringList blankValues = SevenFields;
    blankValues[1] = u"\n"_s;
    blankValues[2] = u" "_s;
    QList<QByteArray> emptyValues = sevenFieldLines(1);
    emptyValues[3] = "";
    emptyValues[5] = "";
    QTest::newRow("space and line break as values") << QByteArray() << blankValues << storeLines(emptyValues);

    // Letters typed as a base letter and a combining mark are stored as the
    // code page's own letters; a non-breaking space stays one.
    QList<QByteArray> composed = sevenFieldLines(1);
    composed[1] = "\xc9\xee\xe4 \xe8 \xb8\xe6";
    QTest::newRow("decomposed letters") << QByteArray() << fieldsWith(0, u"И\u0306од и е\u0308ж"_s)
                                        << storeLines(composed);
    QList<QByteArray> noBreak = sevenFieldLines(1);
    noBreak[5] = "90\xa0\xec\xe3";
    QTest::newRow("non-breaking space") << QByteArray() << fieldsWith(2, u"90\u00A0мг"_s) << storeLines(noBreak);

    // Only a tag letter followed by a record number reads as a tag line.
    QStringList almostTags = SevenFields;
    almostTags[0] = u"b12"_s;
    almostTags[1] = u"s012"_s;
    almostTags[2] = u"S12"_s;
    almostTags[4] = u"h12 "_s;
    QList<QByteArray> almostTagLines = sevenFieldLines(1);
    almostTagLines[1] = "b12";
    almostTagLines[3] = "s012";
    almostTagLines[5] = "S12";
    almostTagLines[9] = "h12 ";
    QTest::newRow("lines that only look like tags") << QByteArray() << almostTags << storeLines(almostTagLines);
}

void tst_Unit2::addsRecord()
{
    QFETCH(QByteArray, before);
    QFETCH(QStringList, typed);
    QFETCH(QByteArray, after);
    FormsFixture::writeStore(before);

    typeFields(typed);
    pressAdd();

    checkOnlyMessage(u"Запись в Базу данных произведена успешно!"_s);
    QCOMPARE(FormsFixture::readStore(), after);
    QVERIFY(m_form->isVisible());
    for (int i = 0; i < 7; ++i)
        QCOMPARE(forms::fieldText(boxes()[i]), typed[i]);
}

void tst_Unit2::emptyFoodListKeepsItsValueLine()
{
    FormsFixture::writeStore(QByteArray());
    QStringList noFoods = SevenFields;
    noFoods[3].clear();
    typeFields(noFoods);
    pressAdd();
    pressAdd();

    QList<QByteArray> first = sevenFieldLines(1);
    QList<QByteArray> second = sevenFieldLines(2);
    first[7] = "";
    second[7] = "";
    QCOMPARE(FormsFixture::readStore(), storeLines(first + second));
    QCOMPARE(m_fixture->boxes().size(), 2);
}

void tst_Unit2::refusesUnfilledFields_data()
{
    QTest::addColumn<int>("empty");
    QTest::addColumn<QString>("text");
    for (const int field : { 0, 1, 2, 4, 5, 6 })
        QTest::addRow("Memo%d", field + 1) << field << QString();
    // A name of spaces alone would leave the record without a name line.
    QTest::newRow("Memo1 of spaces") << 0 << u"   "_s;
    QTest::newRow("Memo1 of spaces and line breaks") << 0 << u" \n \n"_s;
}

void tst_Unit2::refusesUnfilledFields()
{
    QFETCH(int, empty);
    QFETCH(QString, text);
    QStringList texts = SevenFields;
    texts[empty] = text;
    typeFields(texts);
    // No store at all: any attempt to read it would show an error box too.
    pressAdd();

    checkOnlyMessage(u"Не заполнеы все необходимые поля!"_s);
    QVERIFY(QDir(m_fixture->path()).isEmpty());
}

void tst_Unit2::missingStoreShowsErrorAndCreatesNothing()
{
    typeFields(SevenFields);
    pressAdd();

    QCOMPARE(m_fixture->boxes().size(), 1);
    QCOMPARE(m_fixture->boxes().front().text, u"Cannot open file vit1."_s);
    QCOMPARE(m_fixture->boxes().front().icon, QMessageBox::Critical);
    QVERIFY(QDir(m_fixture->path()).isEmpty());
}

// The add shows a busy cursor while it reads and writes the store; its
// message, and its error box, come with the ordinary cursor.
void tst_Unit2::busyCursorIsGoneWhenTheBoxComes()
{
    QList<bool> busyAtBox;
    forms::setBoxHook([&](const forms::ShownBox &) { busyAtBox.append(QApplication::overrideCursor() != nullptr); });
    typeFields(SevenFields);
    pressAdd();
    FormsFixture::writeStore(QByteArray());
    pressAdd();
    QCOMPARE(busyAtBox, (QList<bool> { false, false }));
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(FormsFixture::readStore(), storeLines(sevenFieldLines(1)));
}

void tst_Unit2::refusesWhatTheStoreCannotHold_data()
{
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QString>("message");

    QStringList beta = SevenFields;
    beta[0] = u"β-каротин"_s;
    QTest::newRow("beta in the name") << beta << u"Символ «β» нельзя сохранить в базе данных."_s;

    QStringList several = beta;
    several[3] = u"Морковь 😀"_s;
    several[4] = u"α ≠ β"_s;
    QTest::newRow("several, each named once")
        << several << u"Символы «β», «😀», «α», «≠» нельзя сохранить в базе данных."_s;

    QStringList invisible = SevenFields;
    invisible[2] = u"90\u200Bмг"_s;
    QTest::newRow("no visible form") << invisible << u"Символ U+200B нельзя сохранить в базе данных."_s;

    // A letter with a combining mark that has no composed form in the code
    // page is named whole, as it shows; so is a mark with no letter.
    QStringList marks = SevenFields;
    marks[1] = u"x\u0306 и e\u0301"_s;
    marks[5] = u"\u0308 и x\u0306"_s;
    QTest::newRow("letters with marks")
        << marks << u"Символы «x\u0306», «\u00E9», «\u25CC\u0308» нельзя сохранить в базе данных."_s;

    // A line that reads as a tag line would shift every field after it.
    const QString readAsTag = u"Строку «%1» нельзя сохранить в базе данных: она читается как метка поля."_s;
    QTest::newRow("name read as a tag line") << fieldsWith(0, u"s12"_s) << readAsTag.arg(u"s12"_s);
    QTest::newRow("second line read as a tag line") << fieldsWith(5, u"Цинга\nk1"_s) << readAsTag.arg(u"k1"_s);

    // Pasted control characters: only tab and line breaks are text. U+0080
    // has no place in the code page.
    const QString one = u"Символ %1 нельзя сохранить в базе данных."_s;
    QTest::newRow("pasted NUL") << fieldsWith(1, u"Имму\u0000нитет"_s) << one.arg(u"U+0000"_s);
    QTest::newRow("pasted U+0001") << fieldsWith(0, u"\u0001Витамин"_s) << one.arg(u"U+0001"_s);
    QTest::newRow("pasted DEL") << fieldsWith(6, u"Курение\u007F"_s) << one.arg(u"U+007F"_s);
    QTest::newRow("pasted U+0080") << fieldsWith(2, u"90\u0080мг"_s) << one.arg(u"U+0080"_s);
    QTest::newRow("several controls, with a beta")
        << fieldsWith(4, u"\u001B\u0000β\u001B"_s) << u"Символы U+001B, U+0000, «β» нельзя сохранить в базе данных."_s;
}

void tst_Unit2::refusesWhatTheStoreCannotHold()
{
    QFETCH(QStringList, typed);
    QFETCH(QString, message);
    const QByteArray before = storeLines(record(1));
    FormsFixture::writeStore(before);

    typeFields(typed);
    pressAdd();

    checkOnlyMessage(message);
    QCOMPARE(FormsFixture::readStore(), before);
}

void tst_Unit2::clearEmptiesBoxesAndWorkingCopy()
{
    FormsFixture::writeStore(storeLines(record(1)));
    typeFields(SevenFields);
    pressAdd();
    // The add frees its working copy once the store is saved; here it holds
    // the store again, loaded by hand.
    QCOMPARE(m_form->Memo8.Count(), 0);
    m_form->Memo8.LoadFromFile(u"vit1"_s);
    QCOMPARE(m_form->Memo8.Count(), 28);

    QTest::mouseClick(m_form->Button2, Qt::LeftButton);
    for (const QPlainTextEdit *box : boxes())
        QVERIFY(box->toPlainText().isEmpty());
    QCOMPARE(m_form->Memo8.Count(), 0);

    m_fixture->clearBoxes();
    pressAdd();
    checkOnlyMessage(u"Не заполнеы все необходимые поля!"_s);
}

void tst_Unit2::tabOrderAndFirstFocus()
{
    QTRY_COMPARE(QApplication::focusWidget(), m_form->Memo1);
    QStringList visited;
    for (int i = 0; i < 9; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.append(QApplication::focusWidget()->objectName());
    }
    QCOMPARE(visited,
        (QStringList { u"Memo2"_s, u"Memo3"_s, u"Memo4"_s, u"Memo5"_s, u"Memo6"_s, u"Memo7"_s, u"Button2"_s,
            u"Button3"_s, u"Memo1"_s }));
    // Tab moved the focus on and typed nothing.
    for (const QPlainTextEdit *box : boxes())
        QVERIFY(box->toPlainText().isEmpty());
}

void tst_Unit2::closingHidesAndKeepsTexts()
{
    type(m_form->Memo1, u"Витамин D"_s);
    // Closed inside the running event loop, where Qt ends the program once
    // the last window that may end it is closed: even as the only window
    // open, this one does not.
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    QTimer::singleShot(0, m_form.get(), [this] {
        QVERIFY(m_form->close());
        QCoreApplication::exit(0);
    });
    QApplication::exec();
    QVERIFY(!m_form->isVisible());
    QCOMPARE(lastClosed.size(), 0);

    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QCOMPARE(m_form->Memo1->toPlainText(), u"Витамин D"_s);
}

void tst_Unit2::escapeCloses_data()
{
    QTest::addColumn<QString>("focus");
    QTest::newRow("in the first field") << u"Memo1"_s;
    QTest::newRow("in the last field") << u"Memo7"_s;
    QTest::newRow("on Добавить") << u"Button3"_s;
}

// Esc closes the window wherever the focus is, and what was typed stays.
void tst_Unit2::escapeCloses()
{
    QFETCH(QString, focus);
    type(m_form->Memo1, u"Витамин D"_s);
    auto *control = m_form->findChild<QWidget *>(focus);
    QVERIFY(control);
    control->setFocus();
    QTest::keyClick(control, Qt::Key_Escape);
    QVERIFY(!m_form->isVisible());
    QCOMPARE(m_form->Memo1->toPlainText(), u"Витамин D"_s);
    QVERIFY(m_fixture->boxes().isEmpty());
}

QTEST_MAIN(tst_Unit2)
#include "tst_unit2.moc"
