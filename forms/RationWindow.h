// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Composition.h"
#include "Norms.h"
#include "Ration.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class StoreView;

namespace forms {
class ComboBox;
}

// The day's ration: foods chosen from the composition table with their
// amounts, and what they give of every norm of the chosen group, drawn as
// bars, with warnings above an upper level and the foods that give most of
// what is short. The day's list is kept between runs in a file of its own.
// A double click on a nutrient asks the view to open its record.
class RationWindow : public QWidget {
    Q_OBJECT

public:
    // Where the window reads its tables and keeps the day's list.
    struct Files {
        QString foods;
        QString norms;
        QString kept;
        // The tables beside the bundled handbook, the list in the user's
        // configuration folder. An empty `kept` keeps nothing.
        static Files bundled();
    };

    // Without a view (a benchmark's window) a nutrient opens nothing.
    RationWindow(StoreView *view, Files files, QWidget *parent = nullptr);
    ~RationWindow() override;

    // Shows and raises the window with the focus in "Продукт". The first
    // opening reads the tables and the kept list; tables that cannot be read
    // end it with the error box, and the window stays closed.
    void open();
    // The same, with food `name` chosen when the table has it.
    void openWithFood(const QString &name);

    // Each bar spans this share of a norm; the norm's mark stands at 1.
    static constexpr double BarScale = 1.5;

private:
    void loadTables();
    void buildControls();
    void connectEvents();

    void productChanged();
    void amountChanged();
    void groupChanged();
    void addToDay();
    void removeFromDay();
    void clearDay();
    void dayAmountEdited(int row);
    void totalActivated(int row);

    void chooseFood(qsizetype food);
    qsizetype chosenFood() const;
    void showComposition();
    void showDay();
    void showTotals();
    void showTotal(QTreeWidgetItem *item, qsizetype nutrient, const store::NormTotal &total);
    QString warningLine(qsizetype nutrient, const store::NormTotal &total) const;
    QString adviceLine(qsizetype nutrient, const QList<store::NormTotal> &totals) const;
    void keepDay();

    StoreView *m_view;
    Files m_files;
    std::optional<store::Composition> m_foods;
    std::optional<store::Norms> m_norms;
    std::unique_ptr<store::Ration> m_ration;
    QList<store::RationItem> m_day;
    // The food whose composition is shown, -1 for none.
    qsizetype m_shownFood = -1;

    forms::ComboBox *m_product = nullptr;
    QDoubleSpinBox *m_amount = nullptr;
    QLabel *m_portion = nullptr;
    QPushButton *m_add = nullptr;
    QTreeWidget *m_composition = nullptr;
    QTableWidget *m_dayList = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_clear = nullptr;
    QComboBox *m_group = nullptr;
    QTreeWidget *m_totals = nullptr;
    QLabel *m_warnings = nullptr;
    QPlainTextEdit *m_advice = nullptr;
    QLabel *m_note = nullptr;
};
