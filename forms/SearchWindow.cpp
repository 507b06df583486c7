// SPDX-License-Identifier: GPL-3.0-or-later
#include "SearchWindow.h"

#include "Accessible.h"
#include "Cp1251.h"
#include "DataFiles.h"
#include "ScreenFit.h"
#include "StoreView.h"
#include "Support.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTextEdit>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const auto Caption = u"Поиск по справочнику"_s;
const auto Indexing = u"Индексирование…"_s;
// %1: how many records hold every word, in groups of three digits.
const auto Found = u"Найдено: %1"_s;
// %1: how many hold only some of the words.
const auto FoundPartly = u", ещё %1 — совпадают не все слова"_s;
// The line in the results above those that hold only some of the words.
const auto PartialDivider = u"Совпадают не все слова"_s;
// A mistyped word and the word it was taken for.
const auto TakenFor = u"%1 → %2"_s;
const auto NotFound = u"Не найдено: %1"_s;
const auto Suggested = u"Похожие слова: %1"_s;
// Characters the handbook's code page cannot hold, left out of the query.
const auto Ignored = u"Пропущены знаки: %1"_s;
const auto NoteSeparator = u". "_s;
const auto SpokenQuery = u"Что искать"_s;
const auto SpokenResults = u"Найденные витамины"_s;
const auto SpokenFields = u"Поля найденного витамина"_s;
// A result line: the vitamin's name and the heading of its best field.
const auto ResultLine = u"%1 — %2"_s;

// The window sits to the right of the main window.
constexpr QPoint WindowPos(650, 115);
constexpr QSize WindowSize(520, 480);

// The field the result line names, scrolled into view.
const auto NamedField = u"named"_s;

// The marks: a colour pair of their own, 13:1, whatever the palette.
const auto MarkStyle = u"background-color:#ffe066; color:#1a1a1a"_s;

// The reader's words, beside the user's handbook or beside the bundled one.
const auto ReaderWordsName = u"reader-words.txt"_s;

constexpr int NumberRole = Qt::UserRole;
constexpr int FieldRole = Qt::UserRole + 1;

// "1 234 567".
QString grouped(qint64 number)
{
    QString digits = QString::number(number);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, u' ');
    return digits;
}

QString headingOf(int field)
{
    return QString::fromUtf16(store::Fields[size_t(field)].shortHeading);
}

QString readerWordsFile()
{
    if (QFileInfo::exists(ReaderWordsName))
        return QDir::current().absoluteFilePath(ReaderWordsName);
    const QString installed = store::installedDataFile(ReaderWordsName);
    return QFileInfo::exists(installed) ? installed : QString();
}

// What the query tells beside the hits: words taken for others, words that
// found nothing and the index words near them, characters left out.
QString queryNotes(const store::SearchIndex::Query &query)
{
    QStringList notes;
    QStringList taken;
    for (const auto &[typed, meant] : query.corrections)
        taken.append(TakenFor.arg(typed, meant));
    if (!taken.isEmpty())
        notes.append(taken.join(u", "_s));
    if (!query.unmatched.isEmpty())
        notes.append(NotFound.arg(query.unmatched.join(u", "_s)));
    if (!query.suggestions.isEmpty())
        notes.append(Suggested.arg(query.suggestions.join(u", "_s)));
    if (!query.ignored.isEmpty())
        notes.append(Ignored.arg(query.ignored));
    return notes.join(NoteSeparator);
}

} // namespace

SearchWindow::SearchWindow(StoreView *view, QWidget *parent)
    : QWidget(parent, forms::OwnWindowFlags)
    , m_view(view)
{
    setObjectName(u"SearchWindow"_s);
    forms::setUpWindow(this, Caption);

    m_query = new QLineEdit(this);
    m_query->setObjectName(u"query"_s);
    m_query->setAccessibleName(SpokenQuery);
    m_status = new QLabel(this);
    m_status->setObjectName(u"status"_s);
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_results = new QListWidget(this);
    m_results->setObjectName(u"results"_s);
    m_results->setAccessibleName(SpokenResults);
    m_results->setUniformItemSizes(true);
    m_fields = new QTextEdit(this);
    m_fields->setObjectName(u"fields"_s);
    m_fields->setAccessibleName(SpokenFields);
    m_fields->setReadOnly(true);

    move(WindowPos);
    setFixedSize(WindowSize);
    new forms::ScreenFit(this);
    m_query->setGeometry(8, 8, 504, 23);
    m_status->setGeometry(8, 34, 504, 34);
    m_results->setGeometry(8, 70, 504, 134);
    m_fields->setGeometry(8, 210, 504, 262);
    setTabOrder(m_query, m_results);
    setTabOrder(m_results, m_fields);

    using forms::guarded;
    connect(m_query, &QLineEdit::textChanged, this, guarded([this] { queryChanged(); }));
    connect(m_query, &QLineEdit::returnPressed, this, guarded([this] { openResult(); }));
    connect(m_results, &QListWidget::currentRowChanged, this, guarded([this] { resultChanged(); }));
    connect(m_results, &QListWidget::itemActivated, this, guarded([this] { openResult(); }));
    connect(&m_building, &QFutureWatcherBase::finished, this, guarded([this] { indexBuilt(); }));
    connect(m_view, &StoreView::changed, this, guarded([this] { storeChanged(); }));
    forms::closeOnEscape(this);
}

SearchWindow::~SearchWindow()
{
    m_building.waitForFinished();
}

void SearchWindow::open()
{
    show();
    raise();
    activateWindow();
    m_query->setFocus();
    m_query->selectAll();
    m_selectQuery = !isActiveWindow();
    if (!indexIsCurrent())
        queryChanged();
}

// A selection made while the window is not yet active does not outlast its
// activation: the query is selected again once the window is active.
void SearchWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_selectQuery) {
        m_selectQuery = false;
        m_query->selectAll();
    }
}

// The arrow keys move through the results from the query field too, over
// the divider.
void SearchWindow::keyPressEvent(QKeyEvent *event)
{
    if (m_query->hasFocus() && (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up)) {
        const int step = event->key() == Qt::Key_Down ? 1 : -1;
        int row = m_results->currentRow() + step;
        while (row >= 0 && row < m_results->count() && !(m_results->item(row)->flags() & Qt::ItemIsSelectable))
            row += step;
        if (row >= 0 && row < m_results->count())
            m_results->setCurrentRow(row);
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- The index ------------------------------------------------------------------

bool SearchWindow::indexIsCurrent() const
{
    return m_index && m_view->isReady() && m_index->revision() == m_view->revision()
        && m_index->records() == m_view->count();
}

void SearchWindow::storeChanged()
{
    if (isVisible())
        queryChanged();
}

// The build reads the view's snapshot, which shares the store's bytes, so a
// reload meanwhile changes nothing it reads. While the view is not ready the
// build waits for its change.
void SearchWindow::buildIndex()
{
    forms::showStatus(m_status, Indexing);
    if (m_building.isRunning() || !m_view->isReady())
        return;
    auto snapshot = m_view->snapshot();
    const qint32 records = m_view->count();
    const QString words = readerWordsFile();
    m_building.setFuture(QtConcurrent::run([snapshot, records, words] {
        auto index = std::make_shared<store::SearchIndex>(*snapshot, records);
        if (!words.isEmpty())
            index->setReaderWords(std::make_shared<const store::ReaderWords>(store::ReaderWords::load(words)));
        return index;
    }));
}

void SearchWindow::indexBuilt()
{
    m_index = m_building.result();
    queryChanged();
}

// ---- Query and results -------------------------------------------------------------

void SearchWindow::queryChanged()
{
    m_results->clear();
    m_fields->clear();
    if (!indexIsCurrent()) {
        buildIndex();
        return;
    }
    const QString text = m_query->text();
    m_shownQuery = m_index->prepare(text);
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); })) {
        forms::showStatus(m_status, {});
        return;
    }
    const store::SearchResult result = m_index->find(m_shownQuery, ListLimit);
    QString status = Found.arg(grouped(result.complete));
    if (result.partial > 0)
        status += FoundPartly.arg(grouped(result.partial));
    if (const QString notes = queryNotes(m_shownQuery); !notes.isEmpty())
        status += NoteSeparator + notes;
    forms::showStatus(m_status, status);
    bool divided = false;
    for (const store::SearchHit &hit : result.hits) {
        if (!hit.complete && !divided) {
            // Not to be chosen, yet as readable as the results.
            auto *divider = new QListWidgetItem(PartialDivider);
            divider->setFlags(Qt::NoItemFlags);
            divider->setTextAlignment(Qt::AlignCenter);
            divider->setForeground(m_results->palette().color(QPalette::Text));
            QFont italic = m_results->font();
            italic.setItalic(true);
            divider->setFont(italic);
            m_results->addItem(divider);
            divided = true;
        }
        const int field = store::FieldOfRank[size_t(hit.field)];
        auto *item = new QListWidgetItem(ResultLine.arg(m_view->name(hit.number), headingOf(field)));
        item->setData(NumberRole, hit.number);
        item->setData(FieldRole, field);
        m_results->addItem(item);
    }
    m_results->setCurrentRow(firstResultRow());
}

// The row of the first result, past a divider above it; -1 for none.
int SearchWindow::firstResultRow() const
{
    for (int row = 0; row < m_results->count(); ++row) {
        if (m_results->item(row)->flags() & Qt::ItemIsSelectable)
            return row;
    }
    return -1;
}

void SearchWindow::resultChanged()
{
    const QListWidgetItem *item = m_results->currentItem();
    if (item && item->data(NumberRole).toInt() > 0 && indexIsCurrent())
        showFields(item->data(NumberRole).toInt(), item->data(FieldRole).toInt());
    else
        m_fields->clear();
}

// The record's fields under their headings, the words found marked and the
// field the result line names in view.
void SearchWindow::showFields(qint32 number, int named)
{
    QString html;
    for (int field = 0; field < store::FieldCount; ++field) {
        const QByteArray value = m_view->fieldBytes(number, field);
        const auto found = m_index->matchedWords(m_shownQuery, value);
        html += u"<p>"_s;
        if (field == named)
            html += u"<a name=\"%1\"></a>"_s.arg(NamedField);
        html += u"<b>"_s + headingOf(field).toHtmlEscaped() + u"</b><br>"_s;
        const auto text = [&value](qsizetype from, qsizetype length) {
            return store::cp1251::decode(QByteArrayView(value).sliced(from, length)).toHtmlEscaped();
        };
        qsizetype done = 0;
        for (const auto &[start, length] : found) {
            html += text(done, start - done) + u"<span style=\"%1\">"_s.arg(MarkStyle) + text(start, length)
                + u"</span>"_s;
            done = start + length;
        }
        html += text(done, value.size() - done) + u"</p>"_s;
    }
    m_fields->setHtml(html);
    m_fields->scrollToAnchor(NamedField);
}

// Opens the chosen result, or the first, in the main window.
void SearchWindow::openResult()
{
    const QListWidgetItem *item = m_results->currentItem();
    if (!item && firstResultRow() >= 0)
        item = m_results->item(firstResultRow());
    if (!item || item->data(NumberRole).toInt() <= 0 || !indexIsCurrent())
        return;
    m_view->requestOpen(item->data(NumberRole).toInt());
}
