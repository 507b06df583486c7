// SPDX-License-Identifier: GPL-3.0-or-later
#include "SourcesWindow.h"

#include "ScreenFit.h"
#include "Support.h"

#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>

using namespace Qt::StringLiterals;

namespace {

// Holds the list of sources as one HTML text and shows it in a small window of fixed size, above a
// button that closes it. The constructor does all the building: it hands the text to the view
// once, places the two children by hand and connects the ways to close. After that open() can be
// called again and again, since it leaves the text alone and just scrolls it back and brings the
// window forward. Nothing here is read from the store, so a change in the handbook's figures or
// sources has to be carried into the text by hand.
const auto Caption = u"Источники сведений"_s;
const auto CloseText = u"Закрыть"_s;
// Read out by screen readers as the name of the text view, which has no visible label to take one
// from.
const auto SpokenText = u"Источники сведений справочника"_s;

// The text, one paragraph per item: the norms, children, upper levels, the
// composition tables, the food-list rule, the review.
const auto Text = uR"(<h3>Нормы</h3>
<p>Нормы для взрослых, при беременности и кормлении грудью — по МР 2.3.1.0253-21 «Нормы физиологических потребностей в энергии и пищевых веществах для различных групп населения Российской Федерации» (Роспотребнадзор, 2021): таблицы 11–13 (мужчины), 16–18 (женщины) и 20 (беременность по триместрам и кормление грудью), а также раздел 4.2 их текста. Для фтора, холина и омега-3 жирных кислот норма — адекватный уровень потребления: его оценивают по тому, сколько получают здоровые люди, когда точную потребность установить не удалось.</p>
<h3>Дети</h3>
<p>Нормы этого справочника — для взрослых. Нормы для детей разного возраста приведены в тех же МР 2.3.1.0253-21, в таблице 21. Дозы витаминов и минералов в добавках детям назначает врач.</p>
<h3>Верхние допустимые уровни потребления (ВУП)</h3>
<p>ВУП — суточное количество, выше которого растёт риск вреда. В МР 2.3.1.0253-21 их нет. Для витамина B6, ниацина и кальция ВУП взят из прежних норм, МР 2.3.1.2432-08 (2008); для остальных веществ — из таблиц Tolerable Upper Intake Levels Национальных академий наук, техники и медицины США (NASEM, Dietary Reference Intakes), для взрослых 19–50 лет. Где ВУП относится только к добавкам (готовый ретинол, фолиевая кислота, витамин E, магний), запись так и говорит. Для витамина B6 Европейское агентство по безопасности пищи (EFSA) в 2023 году назвало 12 мг.</p>
<h3>Состав продуктов</h3>
<p>Состав продуктов и их обычные порции собраны в таблице состава справочника (в его исходных текстах — файл data/foods.tsv); у каждой её строки назван источник:</p>
<ul>
<li>USDA National Nutrient Database for Standard Reference, Release 28 (2016), файл ABBREV: 23 вещества на 100 г съедобной части; веса порций — из её файла WEIGHT. Цифры, которые в США даёт обогащение продуктов (витамины хлеба, витамин C томатного сока, витамины A и D кефира), и соль американского творога не взяты.</li>
<li>USDA, FDA and ODS-NIH Database for the Iodine Content of Common Foods, Release 4.0 (2024): йод.</li>
<li>Списки продуктов для биотина, хрома и молибдена — по Indian Food Composition Tables 2017; для фтора — по измерениям фтора в заваренном чае (Pehrsson и соавторы, 2011); для омега-3 жирных кислот — альфа-линоленовая кислота по той же таблице, ЭПК и ДГК (эйкозапентаеновая и докозагексаеновая кислоты) по отчёту SR28 о жире из печени трески и по таблице 1 статьи «Pregnant Women in Louisiana Are Not Meeting Dietary Seafood Recommendations» (Journal of Pregnancy, 2016), составленной по SR27. Эти вещества в таблицу состава пока не внесены.</li>
</ul>
<h3>Как составлены списки продуктов</h3>
<p>Продукт попадает в список вещества, если его обычная порция (стакан молока, тарелка каши, 85 г мяса или рыбы, ложка масла) даёт не меньше 15 % меньшей из норм для взрослых. Первыми стоят продукты, которые дают больше всего на порцию. В списке не больше 15 продуктов: если правилу отвечает больше, список обрезан по пятнадцатому. Список натрия показывает, что стоит ограничивать. Списки биотина, хрома, молибдена, фтора и омега-3 жирных кислот составлены по прежнему правилу — 100 г продукта дают не меньше пятой части нормы — и на порцию не пересчитаны.</p>
<h3>Проверка</h3>
<p>Нормы, ВУП, предупреждения и списки продуктов сверены с этими источниками в январе 2027 года.</p>
<p>Справочник не заменяет врача: прежде чем принимать добавки, посоветуйтесь с ним.</p>)"_s;

// The window sits to the right of the main window.
constexpr QPoint WindowPos(650, 115);
// The rectangles in the constructor are plain numbers worked out for this size, with no layout to
// follow it: change one and the others must change too.
constexpr QSize WindowSize(520, 480);

} // namespace

SourcesWindow::SourcesWindow(QWidget *parent)
    : QWidget(parent, forms::OwnWindowFlags)
{
    setObjectName(u"SourcesWindow"_s);
    forms::setUpWindow(this, Caption);

    m_text = new QTextBrowser(this);
    m_text->setObjectName(u"text"_s);
    m_text->setAccessibleName(SpokenText);
    // A click on a link must not make the view load another page in place of the text, as nothing
    // here would set it again.
    m_text->setOpenLinks(false);
    m_text->setHtml(Text);
    m_close = new QPushButton(CloseText, this);
    m_close->setObjectName(u"close"_s);

    move(WindowPos);
    setFixedSize(WindowSize);
    new forms::ScreenFit(this);
    // The margin is 8 on each side: 8 + 504 = 512 of the width 520, and 8 + 431 = 439, which
    // leaves 8 above the button at 447.
    m_text->setGeometry(8, 8, 504, 431);
    // The right edge, 437 + 75 = 512, lines up with the text's; the bottom, 447 + 25 = 472, leaves
    // 8 of the height 480.
    m_close->setGeometry(437, 447, 75, 25);
    setTabOrder(m_text, m_close);

    connect(m_close, &QPushButton::clicked, this, [this] { forms::runHandler([this] { close(); }); });
    forms::closeOnEscape(this);
}

void SourcesWindow::open()
{
    // Done before show(), so that a window opened again does not first appear at the place where
    // reading stopped.
    m_text->verticalScrollBar()->setValue(0);
    show();
    // For a window already visible show() changes nothing; this and the activation bring it out
    // from behind the others.
    raise();
    activateWindow();
    // The focus goes to the text, not the button, so that the arrow and page keys scroll at once.
    m_text->setFocus();
}
