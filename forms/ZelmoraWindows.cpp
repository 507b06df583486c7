// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's way to our own windows: the search, the day's ration and
// where the figures come from. Each is made at its first opening, on the
// store view.

#include "Zelmora.h"

#include "ComboBox.h"
#include "RationWindow.h"
#include "SearchWindow.h"
#include "SourcesWindow.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

using namespace Qt::StringLiterals;

namespace {

// In the menu's texts, '&' marks the letter that Alt and it choose.
const auto MenuSearch = u"&Поиск…"_s;
const auto MenuRation = u"&Рацион на день…"_s;
const auto MenuFoodComposition = u"&Состав продукта…"_s;
const auto MenuSources = u"&Источники сведений"_s;

} // namespace

// "Поиск…" stands in "Файл" right above "Выход".
void TForm1::buildSearchItem()
{
    searchAction = new QAction(MenuSearch, this);
    searchAction->setObjectName(u"searchAction"_s);
    searchAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    N1->insertAction(N2, searchAction);
    // "Рацион на день…" below it, and "Состав продукта…" for the product
    // page's context menus (added with the page).
    rationAction = new QAction(MenuRation, this);
    rationAction->setObjectName(u"rationAction"_s);
    rationAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    N1->insertAction(N2, rationAction);
    foodCompositionAction = new QAction(MenuFoodComposition, this);
    foodCompositionAction->setObjectName(u"foodCompositionAction"_s);
}

void TForm1::openSearch(QObject *)
{
    if (!m_search)
        m_search = new SearchWindow(storeView(), this);
    m_search->open();
}

void TForm1::openRation(QObject *sender)
{
    if (!m_ration)
        m_ration = new RationWindow(storeView(), RationWindow::Files::bundled(), this);
    if (sender == foodCompositionAction && Box2->currentEntry() >= 0)
        m_ration->openWithFood(Box2->currentText());
    else
        m_ration->open();
}

// "Источники сведений" stands in "Справка" right above "О программе".
void TForm1::buildSourcesItem()
{
    sourcesAction = new QAction(MenuSources, this);
    sourcesAction->setObjectName(u"sourcesAction"_s);
    N3->insertAction(N5, sourcesAction);
}

void TForm1::openSources(QObject *)
{
    if (!m_sources)
        m_sources = new SourcesWindow(this);
    m_sources->open();
}
