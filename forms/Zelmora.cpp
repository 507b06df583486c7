// SPDX-License-Identifier: GPL-3.0-or-later
#include "Zelmora.h"

#include "Accessible.h"
#include "Cp1251.h"
#include "Desktop.h"
#include "EditWindow.h"
#include "IntConv.h"
#include "PageWidgets.h"
#include "ScreenFit.h"
#include "StoreFile.h"
#include "StoreWriter.h"
#include "Support.h"
#include "Unit2.h"
#include "Unit3.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCollator>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTabWidget>

#include <algorithm>
#include <array>
#include <future>
#include <optional>
#include <string_view>
#include <tuple>

using namespace Qt::StringLiterals;

TForm1 *Form1 = nullptr;

namespace {

// The window's own texts. In the menu's, '&' marks the letter that Alt
// underlines.
const auto Caption = u"Zelmora"_s;
const auto TabVitamins = u"Витамины"_s;
const auto TabProducts = u"Продукты"_s;
const auto MenuFile = u"&Файл"_s;
const auto MenuAdd = u"&Доб. Данных В БД"_s;
const auto MenuExit = u"&Выход"_s;
const auto MenuHelp = u"&Справка"_s;
const auto MenuAbout = u"&О программе"_s;
const auto HeadingVitamins = u"Содержатся в витаминах:"_s;
const auto Loading = u"Загрузка справочника…"_s;
const auto Saving = u"Сохранение справочника…"_s;
// What a screen reader says for controls without a caption of their own.
const auto SpokenTabs = u"Разделы"_s;
const auto SpokenVitamin = u"Витамин"_s;
const auto SpokenVitaminHow = u"Выберите витамин из списка или начните вводить его название"_s;
const auto SpokenProduct = u"Продукт"_s;
const auto SpokenProductHow = u"Выберите продукт из списка или начните вводить его название"_s;
const auto SpokenMenu = u"Главное меню"_s;

// The tab control fills the client area below the menu bar. The window's
// outer size of 321 × 522 is that of a Windows frame: a 4 px border on each
// side, the title bar and the menu bar around the 313 × 481 tab control.
// Here the window manager draws its own frame outside the client area, so the
// client area is sized to what the controls need, 313 wide and the menu bar
// plus 481 high, and the frame comes on top of that.
constexpr QPoint WindowPos(312, 115);
constexpr QSize TabSize(313, 481);
constexpr QRect PageRect(8, 32, 297, 441);

using forms::spokenHeading;

void showWindow(QWidget *window)
{
    if (!window)
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

QStringList decodedLines(const store::WorkingList &list)
{
    QStringList lines;
    lines.reserve(list.Count());
    for (qsizetype i = 0; i < list.Count(); ++i)
        lines.append(store::cp1251::decode(list.Get(i)));
    return lines;
}

} // namespace

TForm1::TForm1(QWidget *parent)
    : QMainWindow(parent)
{
    buildFrame();
    buildSearchItem();
    buildSourcesItem();
    buildVitaminPage();
    buildProductPage();
    buildView();
    connectEvents();
    new forms::LayoutKeys(this);
    new forms::TransientWindows(this);
}

// ---- Frame and menu ----------------------------------------------------------

void TForm1::buildFrame()
{
    setObjectName(u"Form1"_s);
    setWindowTitle(Caption);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
        | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    // The font reaches every control; the menus, windows of their own, are
    // given it below.
    setFont(forms::windowFont());
    QPalette buttonFace = palette();
    buttonFace.setColor(QPalette::Window, buttonFace.color(QPalette::Button));
    setPalette(buttonFace);

    MainMenu1 = menuBar();
    MainMenu1->setObjectName(u"MainMenu1"_s);
    MainMenu1->setAccessibleName(SpokenMenu);
    N1 = MainMenu1->addMenu(MenuFile);
    N1->setObjectName(u"N1"_s);
    N1->menuAction()->setObjectName(u"N1"_s);
    N6 = N1->addAction(MenuAdd);
    N6->setObjectName(u"N6"_s);
    buildStoreItems();
    N2 = N1->addAction(MenuExit);
    N2->setObjectName(u"N2"_s);
    // Ctrl+Q ends the program from any of its windows.
    N2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    N2->setShortcutContext(Qt::ApplicationShortcut);
    N3 = MainMenu1->addMenu(MenuHelp);
    N3->setObjectName(u"N3"_s);
    N3->menuAction()->setObjectName(u"N3"_s);
    N1->setFont(font());
    N3->setFont(font());
    N5 = N3->addAction(MenuAbout);
    N5->setObjectName(u"N5"_s);

    // The tab control only shows which page is chosen; its pages are left
    // empty and the two panels stand over them at their own place.
    Tab = new QTabWidget(this);
    Tab->setObjectName(u"Tab"_s);
    Tab->setAccessibleName(SpokenTabs);
    Tab->addTab(new QWidget, TabVitamins);
    Tab->addTab(new QWidget, TabProducts);
    Tab->setCurrentIndex(0);
    Panel1 = forms::makePanel(Tab, u"Panel1"_s, TabVitamins);
    Panel8 = forms::makePanel(Tab, u"Panel8"_s, TabProducts, true);
    Panel8->hide();

    // Over the pages while the store loads.
    m_loadingPanel = forms::makePanel(Tab, u"LoadingPanel"_s, Loading, true);
    m_loadingPanel->setAutoFillBackground(true);
    auto *loadingLabel = m_loadingLabel = new QLabel(Loading, m_loadingPanel);
    loadingLabel->setObjectName(u"LoadingLabel"_s);
    m_loadingBar = new QProgressBar(m_loadingPanel);
    m_loadingBar->setObjectName(u"LoadingBar"_s);
    m_loadingBar->setAccessibleName(Loading);
    m_loadingBar->setRange(0, 0);
    m_loadingBar->setTextVisible(false);
    m_loadingPanel->hide();

    Tab->setFixedSize(TabSize);
    Panel1->setGeometry(PageRect);
    Panel8->setGeometry(PageRect);
    m_loadingPanel->setGeometry(PageRect);
    loadingLabel->setGeometry(0, 180, PageRect.width(), 21);
    loadingLabel->setAlignment(Qt::AlignCenter);
    m_loadingBar->setGeometry(48, 208, 201, 17);
    setCentralWidget(Tab);
    setFixedSize(TabSize.width(), MainMenu1->sizeHint().height() + TabSize.height());
    move(WindowPos);
    new forms::ScreenFit(this);
}

void TForm1::showBusy()
{
    const bool saving = m_writer.isBusy();
    const bool busy = isLoading() || saving;
    m_loadingLabel->setText(isLoading() ? Loading : Saving);
    m_loadingBar->setAccessibleName(m_loadingLabel->text());
    m_loadingPanel->setVisible(busy);
    m_loadingPanel->raise();
    if (busy)
        forms::announce(m_loadingLabel);
    // The tabs may be switched meanwhile; the pages' controls wait.
    Panel1->setEnabled(!busy);
    Panel8->setEnabled(!busy);
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void TForm1::connectEvents()
{
    using forms::guarded;
    connect(Tab, &QTabWidget::currentChanged, this, guarded([this] { TabChange(Tab); }));
    connect(N6, &QAction::triggered, this, guarded([this] { N6Click(N6); }));
    connect(N2, &QAction::triggered, this, guarded([this] { N2Click(N2); }));
    connect(N5, &QAction::triggered, this, guarded([this] { N5Click(N5); }));
    connect(searchAction, &QAction::triggered, this, guarded([this] { openSearch(searchAction); }));
    connect(rationAction, &QAction::triggered, this, guarded([this] { openRation(rationAction); }));
    connect(foodCompositionAction, &QAction::triggered, this, guarded([this] { openRation(foodCompositionAction); }));
    connect(sourcesAction, &QAction::triggered, this, guarded([this] { openSources(sourcesAction); }));
    connect(Box1, &forms::ComboBox::userChanged, this, guarded([this] { Box1Change(Box1); }));
    connect(Box2, &forms::ComboBox::userChanged, this, guarded([this] { Box2Change(Box2); }));
    connect(ListBox2, &forms::VitaminList::rowDoubleClicked, this, guarded([this] { ListBox2DblClick(ListBox2); }));
    connectStoreItems();
    connect(&m_writer, &forms::StoreWriter::busyChanged, this, [this] { showBusy(); });
    connect(&m_writer, &forms::StoreWriter::recordAdded, this,
        [this](const store::RecordFields &fields, const store::AddedRecord &added) {
            forms::runHandler([&] { takeAddedRecord(fields, added); });
        });
    forms::onKeys(ListBox2, { Qt::Key_Return, Qt::Key_Space }, [this] { ListBox2KeyPress(ListBox2); });
}

void TForm1::showEvent(QShowEvent *event)
{
    if (!m_shown) {
        m_shown = true;
        forms::runHandler([this] { FormShow(this); });
    }
    QMainWindow::showEvent(event);
}

void TForm1::FormShow(QObject *)
{
    loadStore();
}

void TForm1::showNothingChosen()
{
    Box1->setEditText(TabVitamins);
    for (QPlainTextEdit *memo : { Memo2, Memo3, Memo4, Memo5, Memo6 })
        memo->clear();
    Box2->setEditText(TabProducts);
    ListBox2->clear();
}

void TForm1::showPage(int index)
{
    Panel1->setVisible(index == 0);
    Panel8->setVisible(index == 1);
}

// Runs only when the user selects a tab; code that selects one blocks it.
void TForm1::TabChange(QObject *)
{
    showPage(Tab->currentIndex());
}

void TForm1::N6Click(QObject *)
{
    showWindow(Form2);
}

void TForm1::N5Click(QObject *)
{
    showWindow(Form3);
}

void TForm1::N2Click(QObject *)
{
    close();
}

// The main window's closing ends the program, whatever other windows are open.
// A write under way is finished first, with the windows gone from the screen:
// the store is never left half-changed, and what the write would have said
// afterwards is left out.
void TForm1::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    if (Form2)
        Form2->close();
    if (Form3)
        Form3->close();
    if (Editor)
        Editor->close();
    m_writer.finish();
    QApplication::quit();
}

// ---- Vitamin page ------------------------------------------------------------

namespace {

// The vitamin page's text boxes, one for each field the page shows in a box of
// its own (store::OnPage::TextBox), in the fields' order: the panel that
// holds the field's heading above the box (none for the first) with the
// heading label's place in it, then the box, with or without its vertical bar.
struct PageBox {
    const char16_t *panelName;
    const char16_t *labelName;
    QPoint labelAt;
    int panelTop;
    const char16_t *memoName;
    int memoTop;
    int memoHeight;
    bool verticalBar;
};

// clang-format off
const PageBox PageBoxes[] = {
    {nullptr,   nullptr,   {},       0,   u"Memo2", 48,  57, true},
    {u"Panel2", u"Label1", {64, 4},  104, u"Memo3", 128, 25, false},
    {u"Panel3", u"Label3", {72, 4},  152, u"Memo4", 176, 89, true},
    {u"Panel4", u"Label2", {88, 4},  264, u"Memo5", 288, 73, true},
    {u"Panel5", u"Label4", {24, 4},  360, u"Memo6", 384, 57, true},
};
// clang-format on
static_assert(std::size(PageBoxes) == std::string_view(store::PageTags.data()).size(),
    "a box on the vitamin page for every field it shows");

} // namespace

void TForm1::buildVitaminPage()
{
    Box1 = forms::makeBox(Panel1, u"Box1"_s, TabVitamins, SpokenVitamin, SpokenVitaminHow);
    Box1->setGeometry(0, 2, 297, 21);
    std::array<QPlainTextEdit *, std::size(PageBoxes)> memos {};
    std::array<QFrame *, std::size(PageBoxes)> panels {};
    std::array<QLabel *, std::size(PageBoxes)> labels {};
    size_t k = 0;
    for (const store::Field &field : store::Fields) {
        if (field.onPage != store::OnPage::TextBox)
            continue;
        const PageBox &box = PageBoxes[k];
        const QString heading = field.pageHeading ? QString::fromUtf16(field.pageHeading) : QString();
        const QString spokenName = spokenHeading(field.pageHeading ? heading : QString::fromUtf16(field.recordHeading));
        if (box.panelName) {
            panels[k] = forms::makePanel(Panel1, QString::fromUtf16(box.panelName), spokenName);
            labels[k] = forms::makeHeading(panels[k], QString::fromUtf16(box.labelName), heading, box.labelAt);
            panels[k]->setGeometry(0, box.panelTop, 297, 25);
        }
        memos[k] = forms::makeMemo(Panel1, QString::fromUtf16(box.memoName), spokenName, box.verticalBar);
        memos[k]->setGeometry(0, box.memoTop, 297, box.memoHeight);
        ++k;
    }
    std::tie(Memo2, Memo3, Memo4, Memo5, Memo6) = std::tuple_cat(memos);
    std::tie(std::ignore, Panel2, Panel3, Panel4, Panel5) = std::tuple_cat(panels);
    std::tie(std::ignore, Label1, Label3, Label2, Label4) = std::tuple_cat(labels);

    // The Tab key walks the page from the bottom up; the tab control comes
    // first and takes the focus when the window is first activated. The chain
    // is tied to the tab bar itself: tying it to the tab control, whose focus
    // goes to its tab bar, cuts the page's controls out of the chain.
    setTabOrder(Tab->tabBar(), Memo6);
    setTabOrder(Memo6, Memo5);
    setTabOrder(Memo5, Memo4);
    setTabOrder(Memo4, Memo3);
    setTabOrder(Memo3, Memo2);
    setTabOrder(Memo2, Box1);
    Tab->setFocus();
}

// Load step 1: the vitamin names, one entry per record in file order, so that
// entry p always stands for record p + 1. Only an empty name of the last
// record is dropped; records with equal names each keep their entry.
// The names, their completion index and the table of each record's fields
// are made on a thread of their own, beside steps 2 and 3, which only read
// FileM1 too unless the store has changed (see reloadStore).
void TForm1::Button1Click(QObject *)
{
    FileM1.LoadFromFile(store::StoreFileName);
    m_loaded.vitaminsBuilt = std::async(std::launch::async, [this] {
        VitaminList list;
        {
            const std::shared_lock reading(m_storeLock);
            store::forEachTagLine(FileM1, store::Fields[store::NameField].tag, [&](qsizetype i) {
                list.names.append(store::cp1251::decode(store::valueView(FileM1, i)));
                list.nameLines.push_back(i);
            });
            if (!list.names.isEmpty() && list.names.constLast().isEmpty()) {
                list.names.removeLast();
                list.nameLines.pop_back();
                list.lastNameDropped = true;
            }
            list.fieldLines = store::TagIndex(FileM1, store::DetailTags.data(), qint32(list.names.size()));
        }
        list.index = std::make_unique<store::PrefixIndex>(list.names);
        return list;
    });
}

const store::TagIndex &TForm1::fieldLines()
{
    if (!m_fieldLines.isCurrentFor(FileM1))
        m_fieldLines = store::TagIndex(FileM1, store::DetailTags.data(), qint32(Box1->Count()));
    return m_fieldLines;
}

qsizetype TForm1::fieldLine(qint32 number, int field)
{
    if (field == store::NameField)
        return number >= 1 && size_t(number) <= m_nameLines.size() ? m_nameLines[size_t(number) - 1] : -1;
    return fieldLines().lastLine(store::Fields[size_t(field)].tag, number);
}

// Shows the chosen vitamin's fields, each in its box on the page. The last
// occurrence of a tag wins; a box whose tag the record lacks keeps its text.
void TForm1::Box1Change(QObject *)
{
    const qint32 record = qint32(Box1->currentIndex()) + 1;
    QPlainTextEdit *const boxes[] = { Memo2, Memo3, Memo4, Memo5, Memo6 };
    size_t k = 0;
    for (int field = 0; field < store::FieldCount; ++field) {
        if (store::Fields[size_t(field)].onPage != store::OnPage::TextBox)
            continue;
        QPlainTextEdit *const box = boxes[k++];
        const qsizetype line = fieldLine(record, field);
        if (line < 0)
            continue;
        if (field == store::FoodField)
            ShowFoodSources(store::valueAt(FileM1, line));
        else
            box->setPlainText(store::cp1251::decode(store::valueAt(FileM1, line)));
    }
    updateRecordItems();
}

// Replaces the lines of Memo4 by the foods of the list, one per line; an empty
// item gives an empty line.
void TForm1::ShowFoodSources(QByteArrayView foodList)
{
    QStringList lines;
    for (const QByteArrayView item : store::SplitFoodList(foodList))
        lines.append(store::cp1251::decode(item));
    Memo4->setPlainText(lines.join(u'\n'));
}

// Removes every entry equal to the one after it. The last entry is compared
// with the empty text past the end, so empty entries at the end go too.
void TForm1::RemoveAdjacentDuplicates(QStringList &entries)
{
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    while (!entries.isEmpty() && entries.constLast().isEmpty())
        entries.removeLast();
}

// ---- Product list and product index --------------------------------------------

void TForm1::buildProductPage()
{
    Box2 = forms::makeBox(Panel8, u"Box2"_s, TabProducts, SpokenProduct, SpokenProductHow);
    Panel6 = forms::makePanel(Panel8, u"Panel6"_s, spokenHeading(HeadingVitamins));
    Label6 = forms::makeHeading(Panel6, u"Label6"_s, HeadingVitamins, { 81, 7 });
    ListBox2 = new forms::VitaminList(Panel8, [this](qint32 number) { return Box1->Get(qsizetype(number) - 1); });
    ListBox2->setObjectName(u"ListBox2"_s);
    ListBox2->setAccessibleName(spokenHeading(HeadingVitamins));

    Box2->setGeometry(0, 0, 297, 21);
    Panel6->setGeometry(0, 20, 297, 29);
    ListBox2->setGeometry(0, 49, 297, 392);

    setTabOrder(Box1, Box2);
    setTabOrder(Box2, ListBox2);
    Box2->addAction(foodCompositionAction);
    ListBox2->addAction(foodCompositionAction);
    ListBox2->setContextMenuPolicy(Qt::ActionsContextMenu);
}

namespace {

// Box2's alphabetical order: Russian, letter case ignored first, ties broken
// by the exact text, so that equal names always stand next to each other.
void sortProducts(QStringList &names)
{
    QCollator collator { QLocale(QLocale::Russian) };
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(), [&collator](const QString &a, const QString &b) {
        const int order = collator.compare(a, b);
        return order != 0 ? order < 0 : a < b;
    });
}

} // namespace

// Load step 2: the product list, every food named once, in alphabetical
// order. Its walk over the food lists builds the product index as well,
// which step 3 takes over when the store has not changed in between.
void TForm1::Button2Click(QObject *)
{
    reloadStore();
    store::ProductIndex index(FileM1);
    AddProductsToScratch(index.foods());
    Memo1.retainLines([this](qsizetype i) { return !Memo1.line(i).isEmpty(); });
    QStringList products = decodedLines(Memo1);
    Memo1.Clear();
    sortProducts(products);
    RemoveAdjacentDuplicates(products);
    m_loaded.productIndex = std::make_unique<store::PrefixIndex>(products);
    m_loaded.products = std::move(products);
    m_loaded.foods = std::move(index);
    m_loaded.foodsRevision = FileM1.revision();
}

void TForm1::addToProductList(qint32 first)
{
    const store::FoodSet &foods = m_productIndex.foods();
    QStringList products;
    for (qint32 food = first; food < foods.size(); ++food) {
        if (!foods.at(food).isEmpty())
            products.append(store::cp1251::decode(foods.at(food)));
    }
    if (products.isEmpty())
        return;
    const QString chosen = Box2->Get(Box2->currentEntry());
    const QString text = Box2->currentText();
    for (qsizetype i = 0; i < Box2->Count(); ++i)
        products.append(Box2->Get(i));
    sortProducts(products);
    RemoveAdjacentDuplicates(products);
    Box2->setEntries(products, std::make_unique<store::PrefixIndex>(products));
    if (!chosen.isEmpty())
        Box2->selectEntry(products.indexOf(chosen));
    Box2->setEditText(text);
}

// Appends the foods to Memo1, each once, in the order the food lists first
// name them: copies of a food would end up as one entry of Box2 all the same.
void TForm1::AddProductsToScratch(const store::FoodSet &foods)
{
    for (qint32 food = 0; food < foods.size(); ++food)
        Memo1.Add(foods.at(food));
}

// Load step 3: the product index, for every food of every food list the
// vitamins that name it, in file order; a vitamin's number counts the f tag
// lines.
void TForm1::Button3Click(QObject *)
{
    reloadStore();
    if (!m_loaded.foods || m_loaded.foodsRevision != FileM1.revision())
        m_loaded.foods = store::ProductIndex(FileM1);
}

// ---- Product view --------------------------------------------------------------

// Looks up the text in the edit field when it is itself a food of the index:
// typing 'молоко' completes to 'Молоко' when that case twin stands first,
// yet 'молоко' is what the user asked for. Otherwise the chosen entry's own
// text ('пе' completed to 'Печень' finds Печень), and with no entry chosen
// the text as typed.
void TForm1::Box2Change(QObject *)
{
    const QString typed = Box2->currentText();
    const int selected = Box2->currentIndex();
    QString unencodable;
    const QByteArray typedFood = store::cp1251::encode(typed, &unencodable);
    const bool typedIsFood = unencodable.isEmpty() && m_productIndex.foods().find(typedFood) >= 0;
    FindVitaminsByProduct(selected < 0 || typedIsFood ? typed : Box2->Get(selected));
}

// Fills ListBox1 with the numbers and ListBox2 with the names of the vitamins
// whose food lists name the food, in file order, once per occurrence. Only
// food lines are compared, never the number lines. ListBox2 is handed the
// numbers alone: it reads a name from Box1 only for a row it paints.
void TForm1::FindVitaminsByProduct(const QString &name)
{
    ListBox1.Clear();
    QString unencodable;
    const QByteArray food = store::cp1251::encode(name, &unencodable);
    std::vector<qint32> numbers;
    if (unencodable.isEmpty())
        numbers = m_productIndex.vitamins(food);
    for (const qint32 number : numbers)
        ListBox1.Add(QByteArray::number(number));
    ListBox2->setNumbers(std::move(numbers));
}

// Opens the double-clicked vitamin on the vitamin page. Without a selected
// entry there is nothing to open.
void TForm1::ListBox2DblClick(QObject *)
{
    const int selected = ListBox2->selectedRow();
    if (selected < 0)
        return;
    openVitamin(store::StrToInt(ListBox1.Get(selected)));
}

// Return or Space: the vitamin under the list's cursor is chosen and opened
// as by a double click.
void TForm1::ListBox2KeyPress(QObject *sender)
{
    ListBox2->selectCurrent();
    ListBox2DblClick(sender);
}

// Opens vitamin `number` (its entry in Box1, counted from 1) on the vitamin
// page: the product page's jump and every other way to a vitamin come here.
void TForm1::openVitamin(qint32 number)
{
    if (!isReady())
        return;
    {
        const QSignalBlocker blocker(Tab);
        Tab->setCurrentIndex(0);
    }
    showPage(0);
    Box1->selectEntry(qsizetype(number) - 1);
    Box1Change(nullptr);
    Box1->setFocus();
}
