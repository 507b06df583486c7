// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SearchIndex.h"

#include <QFutureWatcher>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QTextEdit;
class StoreView;

// The search window: a query typed in any word form finds the vitamins whose
// fields hold every word, and after them, below a divider, those that hold
// some; the chosen one's seven fields are shown below with the words found
// marked, and Enter or a double click opens it in the main window. It searches the records of the view it is given, and
// asks the view to open one.
class SearchWindow : public QWidget {
    Q_OBJECT

public:
    explicit SearchWindow(StoreView *view, QWidget *parent = nullptr);
    ~SearchWindow() override;

    // Shows and raises the window with the focus in the query field; builds
    // the index, off the GUI thread, when the view's records are newer.
    void open();

    // The view's records have changed: a visible window searches them at
    // once (building the index again), a hidden one at its next opening.
    void storeChanged();

    // At most this many results are listed.
    static constexpr qsizetype ListLimit = 300;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void queryChanged();
    void resultChanged();
    void openResult();
    int firstResultRow() const;

    bool indexIsCurrent() const;
    void buildIndex();
    void indexBuilt();
    // Shows record `number`, field `named` (a place in store::Fields) in view.
    void showFields(qint32 number, int named);

    StoreView *m_view;
    QLineEdit *m_query = nullptr;
    QLabel *m_status = nullptr;
    QListWidget *m_results = nullptr;
    QTextEdit *m_fields = nullptr;

    std::shared_ptr<store::SearchIndex> m_index;
    QFutureWatcher<std::shared_ptr<store::SearchIndex>> m_building;
    store::SearchIndex::Query m_shownQuery;
    // The query is selected once the window is active again.
    bool m_selectQuery = false;
};
