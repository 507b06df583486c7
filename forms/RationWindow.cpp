// SPDX-License-Identifier: GPL-3.0-or-later
#include "RationWindow.h"

#include "ComboBox.h"
#include "DataFiles.h"
#include "Error.h"
#include "ScreenFit.h"
#include "StoreView.h"
#include "Support.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTreeWidget>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Keeps a list of the foods eaten in a day and compares its nutrient totals with the norms of a
// chosen group. The first open() loads the tables, and the display code depends on them. m_day is
// the central state: the handlers that add, remove, clear or edit change it, store it with
// keepDay() and then refresh the totals. Its entries are indices into the loaded food table, while
// the kept file holds names. Code that fills the controls blocks their signals, so that those
// handlers do not answer to it.
const auto Caption = u"Рацион на день"_s;
const auto HeadingProduct = u"&Продукт:"_s;
const auto HeadingAmount = u"&Количество:"_s;
const auto HeadingComposition = u"Состав"_s;
const auto HeadingDay = u"Съедено за день"_s;
const auto HeadingGroup = u"&Для кого:"_s;
const auto HeadingTotals = u"Итого за день"_s;
const auto AddText = u"Добавить в &рацион"_s;
const auto RemoveText = u"&Убрать"_s;
const auto ClearText = u"&Очистить рацион"_s;
const auto SpokenProduct = u"Продукт"_s;
const auto SpokenAmount = u"Количество"_s;
const auto SpokenPortion = u"Обычная порция"_s;
const auto SpokenGroup = u"Для кого"_s;
const auto SpokenWarnings = u"Выше верхнего допустимого уровня"_s;
const auto SpokenAdvice = u"Что добавить"_s;
const auto SpokenNote = u"Замечание"_s;
// The order follows CompositionColumn. This table stops before StateColumn, so its rows are set
// without the state.
const QStringList CompositionColumns = { u"Вещество"_s, u"Сколько"_s, u"% нормы"_s, u"Шкала"_s };
const QStringList TotalsColumns = { u"Вещество"_s, u"Сколько"_s, u"% нормы"_s, u"Шкала"_s, u"Оценка"_s };
const QStringList DayColumns = { u"Продукт"_s, u"Количество"_s };
const auto Grams = u"г"_s;
const auto Millilitres = u"мл"_s;
// %1: the nutrient, %2: the amount, %3: the share of the norm, %4: its state.
const auto SpokenTotal = u"%1: %2, %3 нормы, %4"_s;
const auto SpokenUnknown = u"%1: нет данных"_s;
// %1: the share of the norm, %2: its state.
const auto SpokenBar = u"%1 нормы, %2"_s;
const auto Unknown = u"нет данных"_s;
const auto NoFigure = u"—"_s;
// %1: the norm, %2: where it comes from, %3: the upper level or none.
const auto NormTip = u"Норма %1 (МР 2.3.1.0253-21, %2); %3"_s;
const auto UpperTip = u"ВУП %1"_s;
const auto SupplementUpperTip = u"ВУП %1 — только для добавок"_s;
const auto NoUpperTip = u"ВУП не установлен"_s;
// %1 of the day's %2 foods have no figure in the table.
const auto MissingTip = u"; у %1 из %2 продуктов рациона цифры нет, в сумме их нет"_s;
// %1: the nutrient's genitive, %2: the amount, %3: the upper level, %4: the food.
const auto TooMuch = u"Слишком много %1: %2 при ВУП %3; больше всего даёт «%4»."_s;
// %1: the nutrient's genitive, %2: the foods.
const auto TooLittle = u"Мало %1: %2"_s;
// %1: the food, %2: its usual portion, %3: the share of the norm it holds.
const auto Suggestion = u"%1 (%2 — %3)"_s;
const auto NothingLow = u"Ни одного вещества меньше половины нормы."_s;
const auto NothingHigh = u"Ни одно вещество не выше верхнего допустимого уровня (ВУП)."_s;
const auto EmptyDay = u"Добавьте в рацион то, что съедено за день: здесь появится, чего мало и что это восполнит."_s;
const auto ClearQuestion = u"Убрать из рациона все продукты?"_s;
// %1: the foods the table no longer has.
const auto DroppedNote = u"Этих продуктов больше нет в таблице состава, они убраны из рациона: %1."_s;
const auto DamagedNote = u"Сохранённый рацион повреждён и не прочитан; начат новый."_s;
// %1: a food name the table does not have.
const auto NotInTableNote = u"«%1» в таблице состава нет."_s;
// Indexed by int(NormState), so the order must follow that enumeration.
const QString StateWords[] = { u"меньше половины"_s, u"меньше нормы"_s, u"норма"_s, u"выше ВУП"_s };

// The window stands to the right of the main window.
constexpr QPoint WindowPos(640, 60);
constexpr QSize WindowSize(800, 700);

// How many foods "what to add" names for a nutrient.
constexpr qsizetype SuggestionsPerNutrient = 3;

// The bar delegate's data.
constexpr int ShareRole = Qt::UserRole;
// Stored beside ShareRole in the bar's cell. UnitRole below has the same value as ShareRole, which
// does no harm because the two are set on items of different widgets.
constexpr int StateRole = Qt::UserRole + 1;
// The day list's amount: the food's unit.
constexpr int UnitRole = Qt::UserRole;

// Both nutrient tables use these positions, and showTotal loops from the first to the last, so a
// new column belongs between those ends or the loop must change too.
enum CompositionColumn { NutrientColumn, AmountColumn, ShareColumn, BarColumn, StateColumn };

QString number(double value)
{
    // Smaller values get more decimals, so that they keep some significant digits: 12.34 gives
    // "12", 2.5 gives "2,5", 0.25 gives "0,25" and 0.054 gives "0,054".
    const int decimals = value >= 10 || value == 0 ? 0 : value >= 1 ? 1 : value >= 0.1 ? 2 : 3;
    QLocale russian(QLocale::Russian);
    QString text = russian.toString(value, 'f', decimals);
    // Zeros are cut only from a fraction; without this test "100" would shrink to "1". 1.04 is
    // first written "1,0", loses its zero and then the bare separator, and ends as "1".
    if (decimals > 0) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(russian.decimalPoint()))
            text.chop(russian.decimalPoint().size());
    }
    return text;
}

QString quantityText(store::Quantity quantity)
{
    return number(quantity.value) + u' ' + store::massUnitText(quantity.unit);
}

QString percentText(double share)
{
    // The share is a fraction of the norm, rounded to a whole percent: 0.456 gives "46 %".
    return QString::number(std::lround(share * 100)) + u" %"_s;
}

QString unitOf(const store::Food &food)
{
    return food.measuredInMillilitres ? Millilitres : Grams;
}

QColor stateColour(store::NormState state)
{
    switch (state) {
    case store::NormState::BelowHalf:
        return QColor(0xd6, 0x45, 0x45);
    case store::NormState::BelowNorm:
        return QColor(0xe8, 0xa3, 0x17);
    case store::NormState::Met:
        return QColor(0x3c, 0x9a, 0x4a);
    case store::NormState::AboveUpper:
        return QColor(0x8e, 0x44, 0xc8);
    }
    // Reached for a value that matches none of the cases; the result is then an invalid colour.
    return {};
}

// A horizontal bar for a share of the norm, 0 to BarScale of it, coloured by
// its state, with the norm marked.
class BarDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The base class paints first, so the selection and the cell background lie under the bar.
        QStyledItemDelegate::paint(painter, option, index);
        const QVariant share = index.data(ShareRole);
        // setRow stores an invalid value when there is no figure. The cell then stays without
        // track or mark, which sets it apart from a known share of zero.
        if (!share.isValid())
            return;
        const QRect track = option.rect.adjusted(3, 4, -3, -4);
        // A share of BarScale fills the whole track, and a larger one is drawn just as full
        // instead of running into the next cell.
        const double filled = std::clamp(share.toDouble() / RationWindow::BarScale, 0.0, 1.0);
        // The view goes on to paint other cells with this painter, so the pen and brush changed
        // here are put back at the end.
        painter->save();
        painter->setPen(option.palette.color(QPalette::Mid));
        painter->setBrush(option.palette.color(QPalette::Base));
        painter->drawRect(track.adjusted(0, 0, -1, -1));
        painter->fillRect(QRect(track.left(), track.top(), int(std::lround(track.width() * filled)), track.height()),
            stateColour(store::NormState(index.data(StateRole).toInt())));
        // Uses the same scale as the filled part, so a share of exactly 1 ends at the mark, give
        // or take a pixel of rounding.
        const int mark = track.left() + int(std::lround(track.width() / RationWindow::BarScale));
        painter->setPen(QPen(option.palette.color(QPalette::Text), 2));
        painter->drawLine(mark, option.rect.top() + 1, mark, option.rect.bottom() - 1);
        painter->restore();
    }
};

// The day list's amount: shown with the food's unit, changed in a spin box.
class AmountDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QString displayText(const QVariant &value, const QLocale &) const override { return number(value.toDouble()); }

    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // The unit is added here because displayText receives the bare value and has no index from
        // which to read UnitRole.
        option->text = number(index.data(Qt::EditRole).toDouble()) + u' ' + index.data(UnitRole).toString();
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        // The base delegate moves the value in and out through the spin box's own value property,
        // so no further overrides are needed. The suffix is part of the display and does not enter
        // the stored number.
        auto *editor = new QDoubleSpinBox(parent);
        editor->setObjectName(u"dayAmountEditor"_s);
        editor->setAccessibleName(SpokenAmount);
        editor->setDecimals(1);
        // The same limits and single decimal as the amount box above the list, so an amount that
        // could be added can also be edited. The lower limit keeps zero out: a food is taken off
        // with the remove button.
        editor->setRange(0.1, 10000);
        editor->setSuffix(u' ' + index.data(UnitRole).toString());
        editor->setLocale(QLocale(QLocale::Russian));
        return editor;
    }
};

// A nutrient's row; `withState` adds its state in words, left empty for a day
// with nothing in it.
void setRow(QTreeWidgetItem *item, const store::NormNutrient &nutrient, const store::NormTotal &total, bool withState,
    bool emptyDay = false)
{
    item->setText(NutrientColumn, nutrient.name);
    item->setText(AmountColumn, total.known ? quantityText(total.amount) : NoFigure);
    item->setText(ShareColumn, total.known ? percentText(total.share) : NoFigure);
    // An invalid value, not zero, tells BarDelegate to draw nothing.
    item->setData(BarColumn, ShareRole, total.known ? QVariant(total.share) : QVariant());
    item->setData(BarColumn, StateRole, int(total.state));
    const QString spoken = total.known ? SpokenTotal.arg(nutrient.name, quantityText(total.amount),
                               percentText(total.share), StateWords[int(total.state)])
                                       : SpokenUnknown.arg(nutrient.name);
    if (withState) {
        // Three cases: a known total shows its state, an unknown one in an empty day shows
        // nothing, and an unknown one in a day with foods says that there is no data.
        item->setText(StateColumn, total.known ? StateWords[int(total.state)] : emptyDay ? QString() : Unknown);
        item->setForeground(StateColumn, total.known ? QBrush(stateColour(total.state)) : QBrush());
    }
    // The row's first cell says it all; the bar, which has no text, says
    // what it shows.
    item->setData(NutrientColumn, Qt::AccessibleTextRole, spoken);
    item->setData(BarColumn, Qt::AccessibleTextRole,
        total.known ? SpokenBar.arg(percentText(total.share), StateWords[int(total.state)]) : Unknown);
}

QTreeWidget *makeNutrientTable(
    QWidget *parent, const QString &name, const QString &spokenName, const QStringList &columns)
{
    auto *table = new QTreeWidget(parent);
    table->setObjectName(name);
    table->setAccessibleName(spokenName);
    table->setColumnCount(int(columns.size()));
    table->setHeaderLabels(columns);
    table->setRootIsDecorated(false);
    table->setUniformRowHeights(true);
    table->setAllColumnsShowFocus(true);
    // A view does not take ownership of its delegate, so the table is made its parent and deletes
    // it.
    table->setItemDelegateForColumn(BarColumn, new BarDelegate(table));
    // Off for both tables; buildControls turns it on again for the totals, whose last column holds
    // words.
    table->header()->setStretchLastSection(false);
    table->header()->setSectionsMovable(false);
    return table;
}

QLabel *makeHeading(QWidget *parent, const QString &name, const QString &text, QWidget *buddy)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    // The buddy makes the ampersand in the text work as a shortcut: its Alt key moves the focus to
    // that control.
    label->setBuddy(buddy);
    return label;
}

QPushButton *makeButton(QWidget *parent, const QString &name, const QString &text)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    // The ampersand is removed from a copy, since remove() changes the string it is called on and
    // a screen reader should not read the mark out.
    button->setAccessibleName(QString(text).remove(u'&'));
    return button;
}

} // namespace

RationWindow::Files RationWindow::Files::bundled()
{
    // Without a configuration folder (no home) the day is not kept.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    // The order is foods, norms, kept day. An empty third path is what keepDay tests to skip
    // writing.
    return { store::bundledDataFile(QString::fromUtf16(store::CompositionFileName)),
        store::bundledDataFile(QString::fromUtf16(store::NormsFileName)),
        folder.isEmpty() ? QString() : folder + u"/ration.tsv"_s };
}

RationWindow::RationWindow(StoreView *view, Files files, QWidget *parent)
    : QWidget(parent, forms::OwnWindowFlags)
    , m_view(view)
    , m_files(std::move(files))
{
    setObjectName(u"RationWindow"_s);
    forms::setUpWindow(this, Caption);
    // The controls must exist before they are connected. Building them first also keeps setup
    // quiet: raising the amount's minimum to 0.1 changes its value from 0, which would otherwise
    // call amountChanged before the tables are loaded.
    buildControls();
    connectEvents();
}

RationWindow::~RationWindow() = default;

void RationWindow::buildControls()
{
    m_product = new forms::ComboBox(this);
    m_product->setObjectName(u"product"_s);
    m_product->setAccessibleName(SpokenProduct);
    m_product->lineEdit()->setAccessibleName(SpokenProduct);
    auto *productLabel = makeHeading(this, u"productLabel"_s, HeadingProduct, m_product);
    m_amount = new QDoubleSpinBox(this);
    m_amount->setObjectName(u"amount"_s);
    m_amount->setAccessibleName(SpokenAmount);
    m_amount->setDecimals(1);
    m_amount->setRange(0.1, 10000);
    m_amount->setLocale(QLocale(QLocale::Russian));
    auto *amountLabel = makeHeading(this, u"amountLabel"_s, HeadingAmount, m_amount);
    m_portion = new QLabel(this);
    m_portion->setObjectName(u"portion"_s);
    m_portion->setAccessibleName(SpokenPortion);
    m_add = makeButton(this, u"addButton"_s, AddText);
    m_composition = makeNutrientTable(this, u"composition"_s, HeadingComposition, CompositionColumns);
    auto *compositionLabel = makeHeading(this, u"compositionLabel"_s, HeadingComposition, m_composition);
    m_dayList = new QTableWidget(0, int(DayColumns.size()), this);
    m_dayList->setObjectName(u"day"_s);
    m_dayList->setAccessibleName(HeadingDay);
    m_dayList->setHorizontalHeaderLabels(DayColumns);
    m_dayList->verticalHeader()->hide();
    m_dayList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_dayList->setSelectionMode(QAbstractItemView::SingleSelection);
    // A single click just selects the row, so that it can be removed; editing takes a double click
    // or the platform's edit key.
    m_dayList->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_dayList->setItemDelegateForColumn(1, new AmountDelegate(m_dayList));
    // Tab leaves the list instead of walking through its cells, which the tab order set below
    // depends on.
    m_dayList->setTabKeyNavigation(false);
    auto *dayLabel = makeHeading(this, u"dayLabel"_s, HeadingDay, m_dayList);
    m_remove = makeButton(this, u"removeButton"_s, RemoveText);
    m_clear = makeButton(this, u"clearButton"_s, ClearText);
    m_group = new QComboBox(this);
    m_group->setObjectName(u"group"_s);
    m_group->setAccessibleName(SpokenGroup);
    auto *groupLabel = makeHeading(this, u"groupLabel"_s, HeadingGroup, m_group);
    m_totals = makeNutrientTable(this, u"totals"_s, HeadingTotals, TotalsColumns);
    auto *totalsLabel = makeHeading(this, u"totalsLabel"_s, HeadingTotals, m_totals);
    m_warnings = new QLabel(this);
    m_warnings->setObjectName(u"warnings"_s);
    m_warnings->setAccessibleName(SpokenWarnings);
    m_warnings->setWordWrap(true);
    m_warnings->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_advice = new QPlainTextEdit(this);
    m_advice->setObjectName(u"advice"_s);
    m_advice->setAccessibleName(SpokenAdvice);
    m_advice->setReadOnly(true);
    m_note = new QLabel(this);
    m_note->setObjectName(u"note"_s);
    m_note->setAccessibleName(SpokenNote);
    m_note->setWordWrap(true);
    m_note->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    move(WindowPos);
    // The fixed size allows plain coordinates without a layout. The left half spans 8 to 380 and
    // the right half 396 to 792, leaving a margin of 8 in the width of 800; both end at 692 of
    // 700.
    setFixedSize(WindowSize);
    new forms::ScreenFit(this);
    // The food and the day on the left, the totals on the right.
    productLabel->setGeometry(8, 8, 72, 21);
    m_product->setGeometry(80, 8, 300, 21);
    amountLabel->setGeometry(8, 36, 72, 21);
    m_amount->setGeometry(80, 36, 100, 21);
    m_portion->setGeometry(188, 36, 192, 21);
    m_add->setGeometry(80, 64, 160, 25);
    compositionLabel->setGeometry(8, 96, 372, 18);
    m_composition->setGeometry(8, 114, 372, 240);
    dayLabel->setGeometry(8, 362, 372, 18);
    m_dayList->setGeometry(8, 380, 372, 232);
    m_remove->setGeometry(8, 618, 100, 25);
    m_clear->setGeometry(116, 618, 140, 25);
    m_note->setGeometry(8, 648, 372, 44);
    groupLabel->setGeometry(396, 8, 72, 21);
    m_group->setGeometry(468, 8, 324, 21);
    totalsLabel->setGeometry(396, 36, 396, 18);
    m_totals->setGeometry(396, 54, 396, 420);
    m_warnings->setGeometry(396, 478, 396, 64);
    m_advice->setGeometry(396, 546, 396, 146);
    for (QTreeWidget *table : { m_composition, m_totals }) {
        table->setColumnWidth(NutrientColumn, 82);
        table->setColumnWidth(AmountColumn, 68);
        table->setColumnWidth(ShareColumn, 50);
        // The composition's columns add up to 82 + 68 + 50 + 150 = 350 of its 372 pixels, leaving
        // room for a scroll bar. The totals' first four take 274 of 396, and the rest goes to the
        // state.
        table->setColumnWidth(BarColumn, table == m_totals ? 74 : 150);
    }
    // The state's words take what is left.
    m_totals->header()->setStretchLastSection(true);
    m_dayList->verticalHeader()->setDefaultSectionSize(m_dayList->fontMetrics().height() + 6);
    m_dayList->setColumnWidth(0, 250);
    m_dayList->setColumnWidth(1, 100);

    // Each call places its second control after its first, so the calls form a chain and must stay
    // in this sequence. The group and the totals come before the composition and the day list.
    setTabOrder(m_product, m_amount);
    setTabOrder(m_amount, m_add);
    setTabOrder(m_add, m_group);
    setTabOrder(m_group, m_totals);
    setTabOrder(m_totals, m_composition);
    setTabOrder(m_composition, m_dayList);
    setTabOrder(m_dayList, m_remove);
    setTabOrder(m_remove, m_clear);
    setTabOrder(m_clear, m_advice);
}

void RationWindow::connectEvents()
{
    using forms::guarded;
    connect(m_product, &forms::ComboBox::userChanged, this, guarded([this] { productChanged(); }));
    // This signal also fires when code sets the value, which is why chooseFood blocks it.
    connect(m_amount, &QDoubleSpinBox::valueChanged, this, guarded([this] { amountChanged(); }));
    connect(m_group, &QComboBox::currentIndexChanged, this, guarded([this] { groupChanged(); }));
    connect(m_add, &QPushButton::clicked, this, guarded([this] { addToDay(); }));
    connect(m_remove, &QPushButton::clicked, this, guarded([this] { removeFromDay(); }));
    connect(m_clear, &QPushButton::clicked, this, guarded([this] { clearDay(); }));
    // Emitted for any change to an item, including those made while the list is being filled;
    // showDay blocks it for that reason.
    connect(m_dayList, &QTableWidget::itemChanged, this,
        [this](QTableWidgetItem *item) { forms::runHandler([this, item] { dayAmountEdited(item->row()); }); });
    connect(m_totals, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) {
        // The row number serves as the nutrient's index, because loadTables adds the rows in the
        // order of the norms table.
        forms::runHandler([this, item] { totalActivated(m_totals->indexOfTopLevelItem(item)); });
    });
    // The key does not go through the button, so the button being disabled does not stop it;
    // addToDay makes its own check for a chosen food.
    forms::onKeys(m_product, { Qt::Key_Return }, [this] { addToDay(); });
    forms::onKeys(m_amount, { Qt::Key_Return }, [this] { addToDay(); });
    forms::onKeys(m_dayList, { Qt::Key_Delete }, [this] { removeFromDay(); });
    forms::closeOnEscape(this);
}

void RationWindow::open()
{
    // m_ration is set after both tables, so it marks them as loaded. If loading throws, it stays
    // null, the window is not shown, and the next open() tries again.
    if (!m_ration)
        loadTables();
    show();
    raise();
    activateWindow();
    m_product->setFocus();
    m_product->lineEdit()->selectAll();
}

void RationWindow::openWithFood(const QString &name)
{
    // Has to come first: before the first open() there is no food table to search.
    open();
    const qsizetype food = m_foods->foodIndex(name);
    if (food < 0) {
        // An unknown name leaves the food shown so far in place and just explains itself in the
        // note.
        m_note->setText(NotInTableNote.arg(name));
        return;
    }
    m_product->selectEntry(food);
    // Called directly, so the food is shown, with its amount reset to the usual portion, even if
    // it was the one already on display.
    chooseFood(food);
}

// The tables, the groups, one row of totals per nutrient and the kept day.
// A kept list that cannot be read, or that names foods the table no longer
// has, is noted and the rest of it kept.
void RationWindow::loadTables()
{
    // Both tables are read into locals first, so a failure in the second leaves the members as
    // they were.
    store::Composition foods = store::Composition::load(m_files.foods);
    store::Norms norms = store::Norms::load(m_files.norms);
    m_foods = std::move(foods);
    m_norms = std::move(norms);
    // Built from the members, because the locals have been moved from by now.
    m_ration = std::make_unique<store::Ration>(*m_foods, *m_norms);

    QStringList names;
    names.reserve(m_foods->foods().size());
    // The names go in table order, so an entry's index in the box is also the food's index.
    // chosenFood and openWithFood both depend on this.
    for (const store::Food &food : m_foods->foods())
        names.append(food.name);
    m_product->setEntries(names);
    m_product->setEditText({});
    {
        // Filling the box changes its current index. Unblocked, that would run groupChanged, and
        // its keepDay would write the still empty day over the kept file before it is read below.
        const QSignalBlocker blocker(m_group);
        m_group->clear();
        m_group->addItems(m_norms->groups());
        m_group->setCurrentIndex(0);
    }
    // The rows are made once and belong to the tree; showTotals later fills them by index and does
    // not recreate them.
    for (qsizetype n = 0; n < m_norms->nutrients().size(); ++n)
        new QTreeWidgetItem(m_totals);

    QStringList dropped;
    try {
        const store::KeptRation kept = store::readKeptRation(m_files.kept);
        m_day = store::resolveKeptRation(*m_foods, kept.entries, dropped);
        // The group is kept by name, so it is looked up among the present ones. If it is gone, the
        // first group stays selected. The signal is blocked because the totals are shown once at
        // the end.
        if (const qsizetype group = m_norms->groups().indexOf(kept.group); group >= 0) {
            const QSignalBlocker blocker(m_group);
            m_group->setCurrentIndex(int(group));
        }
        if (!dropped.isEmpty())
            m_note->setText(DroppedNote.arg(dropped.join(u", "_s)));
    } catch (const store::Error &) {
        // Nothing of a damaged list is used, and the window still opens. The file itself is not
        // touched here; the next keepDay writes over it.
        m_day.clear();
        m_note->setText(DamagedNote);
    }
    // Starts with no food chosen, which also disables the add button. The day and the totals
    // follow once m_day and the group are settled.
    chooseFood(-1);
    showDay();
    showTotals();
}

// ---- The food ---------------------------------------------------------------------

// The food named in the box: the text as typed when the table has it, else
// the entry the completion chose.
qsizetype RationWindow::chosenFood() const
{
    // The typed text is tried first, so a full name typed by hand wins over an entry the
    // completion still points to.
    const qsizetype typed = m_foods->foodIndex(m_product->currentText());
    return typed >= 0 ? typed : m_product->currentEntry();
}

void RationWindow::productChanged()
{
    const qsizetype food = chosenFood();
    // Typing can change the text without changing the food. Choosing it again would put the amount
    // back to the usual portion and lose what the user entered.
    if (food != m_shownFood)
        chooseFood(food);
}

// Shows `food` (-1 for none) with its usual portion as the amount.
void RationWindow::chooseFood(qsizetype food)
{
    m_shownFood = food;
    m_add->setEnabled(food >= 0);
    if (food >= 0) {
        const store::Food &row = m_foods->foods()[food];
        // Setting the value would recalculate the composition through amountChanged; blocked, it
        // is worked out once, by the call at the end.
        const QSignalBlocker blocker(m_amount);
        m_amount->setSuffix(u' ' + unitOf(row));
        // The box holds one decimal between 0.1 and 10000, so the portion is rounded or limited to
        // fit.
        m_amount->setValue(row.portion);
        m_portion->setText(row.portionName);
    } else {
        m_portion->clear();
    }
    showComposition();
}

void RationWindow::amountChanged()
{
    showComposition();
}

void RationWindow::groupChanged()
{
    // The group is stored in the same file as the day, so a change of group is written too.
    keepDay();
    showComposition();
    showTotals();
}

// What the chosen amount of the food holds: every nutrient the table has a
// figure for.
void RationWindow::showComposition()
{
    // Cleared before the test, so that with no food chosen the table is empty instead of showing
    // the previous one.
    m_composition->clear();
    if (m_shownFood < 0)
        return;
    // The food is treated as a day with a single entry, so its figures follow the same calculation
    // as the totals.
    const auto totals = m_ration->totals({ { m_shownFood, m_amount->value() } }, m_group->currentIndex());
    for (qsizetype n = 0; n < totals.size(); ++n) {
        // Nutrients without a figure are skipped, so a row's position here is not the nutrient's
        // index, unlike in the totals.
        if (totals[n].known)
            setRow(new QTreeWidgetItem(m_composition), m_norms->nutrients()[n], totals[n], false);
    }
}

// ---- The day ----------------------------------------------------------------------

void RationWindow::addToDay()
{
    if (m_shownFood < 0 || !(m_amount->value() > 0))
        return;
    // A food added twice gets two rows; amounts are not merged. Adding 100 and then 50 of one food
    // leaves both entries, each editable and removable by itself.
    m_day.append({ m_shownFood, m_amount->value() });
    keepDay();
    showDay();
    // Rows count from 0, so with three entries the new one is row 2. Must follow showDay, which
    // creates that row.
    m_dayList->setCurrentCell(int(m_day.size()) - 1, 0);
    showTotals();
    // The next food is typed over this one.
    m_product->setFocus();
    m_product->lineEdit()->selectAll();
}

void RationWindow::removeFromDay()
{
    const int row = m_dayList->currentRow();
    // With no current row the list returns -1, so Delete in an empty list does nothing.
    if (row < 0 || row >= m_day.size())
        return;
    m_day.removeAt(row);
    keepDay();
    showDay();
    // The selection stays on the same position, now the next food, or moves up after the last one.
    // Removing row 2 of three gives min(2, 1) = 1; removing the only row gives -1, no current row.
    m_dayList->setCurrentCell(std::min(row, int(m_day.size()) - 1), 0);
    showTotals();
}

void RationWindow::clearDay()
{
    // An empty day is tested first, so the question is not asked when there is nothing to clear.
    if (m_day.isEmpty() || !forms::askQuestion(ClearQuestion))
        return;
    m_day.clear();
    keepDay();
    showDay();
    showTotals();
}

void RationWindow::dayAmountEdited(int row)
{
    if (row < 0 || row >= m_day.size())
        return;
    const double amount = m_dayList->item(row, 1)->data(Qt::EditRole).toDouble();
    // An unchanged amount is dropped here, so closing the editor without a change does not write
    // the file. Written as a negated comparison, the test also turns away a value that is not a
    // number.
    if (!(amount > 0) || amount == m_day[row].amount)
        return;
    m_day[row].amount = amount;
    keepDay();
    // The list is not rebuilt, since the cell already holds the new amount.
    showTotals();
}

void RationWindow::showDay()
{
    // Setting items emits itemChanged, which would call dayAmountEdited for each row. The view
    // still repaints, because the blocked signals are the widget's and not its model's.
    const QSignalBlocker blocker(m_dayList);
    m_dayList->setRowCount(int(m_day.size()));
    for (int row = 0; row < m_day.size(); ++row) {
        const store::Food &food = m_foods->foods()[m_day[row].food];
        auto *name = new QTableWidgetItem(food.name);
        // The amount column is thus the one that can be edited.
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        auto *amount = new QTableWidgetItem;
        // Stored as a number, not as text, so the spin box and dayAmountEdited read it without
        // parsing; AmountDelegate adds the unit for display.
        amount->setData(Qt::EditRole, m_day[row].amount);
        amount->setData(UnitRole, unitOf(food));
        // The table takes ownership of the items and deletes those they replace.
        m_dayList->setItem(row, 0, name);
        m_dayList->setItem(row, 1, amount);
    }
}

void RationWindow::keepDay()
{
    if (m_files.kept.isEmpty())
        return;
    store::KeptRation kept { m_group->currentText(), {} };
    // Foods are written by name because an index holds just for the table now loaded;
    // resolveKeptRation turns the names back into indices at the next load.
    for (const store::RationItem &entry : std::as_const(m_day))
        kept.entries.append({ m_foods->foods()[entry.food].name, entry.amount });
    store::writeKeptRation(m_files.kept, kept);
}

// ---- The totals -------------------------------------------------------------------

// One row per nutrient, then a line for each nutrient above its upper level
// and, for each below half of its norm, the foods richest in it per usual
// portion.
void RationWindow::showTotals()
{
    const qsizetype group = m_group->currentIndex();
    const auto totals = m_ration->totals(m_day, group);
    QStringList warnings;
    QStringList advice;
    for (qsizetype n = 0; n < totals.size(); ++n) {
        showTotal(m_totals->topLevelItem(int(n)), n, totals[n]);
        // A nutrient gives a warning or advice, not both. In an empty day no advice lines are
        // gathered, since the advice box then shows an invitation to add foods.
        if (totals[n].state == store::NormState::AboveUpper)
            warnings.append(warningLine(n, totals[n]));
        else if (totals[n].state == store::NormState::BelowHalf && !m_day.isEmpty())
            advice.append(adviceLine(n, totals));
    }
    advice.removeAll(QString());
    m_warnings->setText(warnings.isEmpty() ? NothingHigh : warnings.join(u'\n'));
    // The style sheet stays on the label between calls, so an empty one is set to restore the
    // normal colour once no warning is left. Otherwise the text is "color: #8e44c8", the same
    // violet as the bar.
    m_warnings->setStyleSheet(
        warnings.isEmpty() ? QString() : u"color: %1"_s.arg(stateColour(store::NormState::AboveUpper).name()));
    m_advice->setPlainText(m_day.isEmpty() ? EmptyDay : advice.isEmpty() ? NothingLow : advice.join(u'\n'));
}

// A nutrient's row, its tip naming the norm, where it comes from, the upper
// level, the day's foods without a figure and the norms table's note.
void RationWindow::showTotal(QTreeWidgetItem *item, qsizetype nutrient, const store::NormTotal &total)
{
    const store::Norm &norm = m_norms->norm(nutrient, m_group->currentIndex());
    setRow(item, m_norms->nutrients()[nutrient], total, true, m_day.isEmpty());
    // A general upper level comes first; one that applies to supplements alone is named when there
    // is no general one.
    const QString upper = norm.upper ? UpperTip.arg(quantityText(*norm.upper))
        : norm.supplementUpper       ? SupplementUpperTip.arg(quantityText(*norm.supplementUpper))
                                     : NoUpperTip;
    QString tip = NormTip.arg(quantityText(norm.norm), norm.document, upper);
    // Tells the user that the sum is incomplete: with 2 of 5 foods lacking a figure, the total
    // covers the other 3. Left out for an unknown total, which has no sum to qualify.
    if (total.known && total.foodsWithoutFigure > 0)
        tip += MissingTip.arg(total.foodsWithoutFigure).arg(m_day.size());
    if (!norm.note.isEmpty())
        tip += u'\n' + norm.note;
    // A tip belongs to a single cell, so it is set on each column to appear wherever the pointer
    // rests in the row.
    for (int column = NutrientColumn; column <= StateColumn; ++column)
        item->setToolTip(column, tip);
}

// «Слишком много витамина A: …; больше всего даёт «печень говяжья».»
QString RationWindow::warningLine(qsizetype nutrient, const store::NormTotal &total) const
{
    const store::Norm &norm = m_norms->norm(nutrient, m_group->currentIndex());
    // Meant for a total in the AboveUpper state, the one case in which showTotals calls it:
    // norm.upper must hold a value and mainItem must be a position in m_day. That position leads
    // to the entry, and the entry's index to the food's name.
    return TooMuch.arg(m_norms->nutrients()[nutrient].genitive, quantityText(total.amount), quantityText(*norm.upper),
        m_foods->foods()[m_day[total.mainItem].food].name);
}

// «Мало железа: …», or nothing when no food of the table would do.
QString RationWindow::adviceLine(qsizetype nutrient, const QList<store::NormTotal> &totals) const
{
    const qsizetype group = m_group->currentIndex();
    const store::Norm &norm = m_norms->norm(nutrient, group);
    QStringList foods;
    // Takes the totals of all nutrients, not just this one, and asks for at most three foods.
    for (const store::FoodAmount &rich : m_ration->suggestions(totals, nutrient, group, SuggestionsPerNutrient)) {
        const store::Food &food = m_foods->foods()[rich.food];
        // The percentage is what one usual portion supplies, not what the day still lacks. Where
        // no share can be worked out, 0 % is shown.
        foods.append(Suggestion.arg(
            food.name, food.portionName, percentText(store::shareOfNorm(rich.amount, norm.norm).value_or(0))));
    }
    return foods.isEmpty() ? QString() : TooLittle.arg(m_norms->nutrients()[nutrient].genitive, foods.join(u", "_s));
}

// A nutrient's record on the main window's vitamin page.
void RationWindow::totalActivated(int row)
{
    // The window also works without a main view, or with one that is not ready; activating a row
    // then does nothing.
    if (row < 0 || !m_view || !m_view->isReady())
        return;
    QStringList names;
    // Records count from 1 and the list from 0, so record 5 is at index 4. The 1 added below turns
    // the index found back into a record number.
    for (qint32 number = 1; number <= m_view->count(); ++number)
        names.append(m_view->name(number));
    const qsizetype record = store::nutrientRecord(m_norms->nutrients()[row].name, names);
    // A negative result means that no record matches the nutrient, and the main window is left as
    // it is.
    if (record >= 0)
        m_view->requestOpen(qint32(record) + 1);
}
