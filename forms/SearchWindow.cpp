// SPDX-License-Identifier: GPL-3.0-or-later
#include "SearchWindow.h"

#include "Accessible.h"
#include "Cp1251.h"
#include "ScreenFit.h"
#include "StoreView.h"
#include "Support.h"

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
// %1: how many records were found, in groups of three digits.
const auto Found = u"Найдено: %1"_s;
const auto SpokenQuery = u"Что искать"_s;
const auto SpokenResults = u"Найденные витамины"_s;
const auto SpokenFields = u"Поля найденного витамина"_s;
// A result line: the vitamin's name and the heading of its best field.
const auto ResultLine = u"%1 — %2"_s;

// The window sits to the right of the main window.
constexpr QPoint WindowPos(650, 115);
constexpr QSize WindowSize(520, 480);

// The field of the first word found, scrolled into view.
const auto FirstMark = u"found"_s;

// "1 234 567".
QString grouped(qint64 number)
{
    QString digits = QString::number(number);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, u' ');
    return digits;
}

// The heading the record windows show over field `field`.
QString headingOf(int field)
{
    return QString::fromUtf16(store::Fields[size_t(field)].recordHeading);
}

} // namespace

SearchWindow::SearchWindow(StoreView *view, QWidget *parent)
    : QWidget(parent,
        Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
            | Qt::WindowCloseButtonHint)
    , m_view(view)
{
    setObjectName(u"SearchWindow"_s);
    setWindowTitle(Caption);
    setFont(forms::windowFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setAttribute(Qt::WA_QuitOnClose, false);

    m_query = new QLineEdit(this);
    m_query->setObjectName(u"query"_s);
    m_query->setAccessibleName(SpokenQuery);
    m_status = new QLabel(this);
    m_status->setObjectName(u"status"_s);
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
    m_status->setGeometry(8, 34, 504, 18);
    m_results->setGeometry(8, 54, 504, 150);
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

// The arrow keys move through the results from the query field too.
void SearchWindow::keyPressEvent(QKeyEvent *event)
{
    if (m_query->hasFocus() && (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up)) {
        const int step = event->key() == Qt::Key_Down ? 1 : -1;
        m_results->setCurrentRow(std::clamp(m_results->currentRow() + step, 0, m_results->count() - 1));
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
    m_building.setFuture(
        QtConcurrent::run([snapshot, records] { return std::make_shared<store::SearchIndex>(*snapshot, records); }));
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
    forms::showStatus(m_status, Found.arg(grouped(result.total)));
    for (const store::SearchHit &hit : result.hits) {
        const QString heading = forms::spokenHeading(headingOf(store::FieldOfRank[size_t(hit.field)]));
        auto *item = new QListWidgetItem(ResultLine.arg(m_view->name(hit.number), heading));
        item->setData(Qt::UserRole, hit.number);
        m_results->addItem(item);
    }
    m_results->setCurrentRow(0);
}

void SearchWindow::resultChanged()
{
    const QListWidgetItem *item = m_results->currentItem();
    if (item && indexIsCurrent())
        showFields(item->data(Qt::UserRole).toInt());
    else
        m_fields->clear();
}

// The record's fields under the add window's headings, the words found
// marked and the first of them in view.
void SearchWindow::showFields(qint32 number)
{
    QString html;
    bool marked = false;
    for (int field = 0; field < store::FieldCount; ++field) {
        const QByteArray value = m_view->fieldBytes(number, field);
        const auto found = m_index->matchedWords(m_shownQuery, value);
        html += u"<p>"_s;
        if (!found.empty() && !marked)
            html += u"<a name=\"%1\"></a>"_s.arg(FirstMark);
        marked = marked || !found.empty();
        html += u"<b>"_s + headingOf(field).toHtmlEscaped() + u"</b><br>"_s;
        const auto text = [&value](qsizetype from, qsizetype length) {
            return store::cp1251::decode(QByteArrayView(value).sliced(from, length)).toHtmlEscaped();
        };
        qsizetype done = 0;
        for (const auto &[start, length] : found) {
            html += text(done, start - done) + u"<span style=\"background-color:#ffe066\">"_s + text(start, length)
                + u"</span>"_s;
            done = start + length;
        }
        html += text(done, value.size() - done) + u"</p>"_s;
    }
    m_fields->setHtml(html);
    if (marked)
        m_fields->scrollToAnchor(FirstMark);
}

// Opens the chosen result, or the first, in the main window.
void SearchWindow::openResult()
{
    const QListWidgetItem *item = m_results->currentItem();
    if (!item && m_results->count() > 0)
        item = m_results->item(0);
    if (!item || !indexIsCurrent())
        return;
    m_view->requestOpen(item->data(Qt::UserRole).toInt());
}
