// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QListView>
#include <QString>

#include <functional>
#include <vector>

namespace forms {

// The product page's list of vitamins: a view over the vitamins' numbers,
// each shown by its name as the vitamin list has it. The names are asked for
// only for the rows on screen and every row is one line high, so filling the
// list costs no more than handing it the numbers, however many there are.
class VitaminList : public QListView {
    Q_OBJECT

public:
    // `nameOf` gives the name of vitamin `number` (from 1).
    VitaminList(QWidget *parent, std::function<QString(qint32 number)> nameOf);

    // Replaces the rows; nothing is current or selected afterwards.
    void setNumbers(std::vector<qint32> numbers);
    void clear() { setNumbers({}); }
    int count() const;
    // The vitamin of row `row`, 0 outside the rows.
    qint32 number(int row) const;
    QString text(int row) const;
    // -1 when no row is current or selected.
    int currentRow() const;
    int selectedRow() const;
    void setCurrentRow(int row);
    // Selects the current row, as a click on it would.
    void selectCurrent();
    // Where row `row` stands in the viewport.
    QRect rowRect(int row) const;

Q_SIGNALS:
    void rowDoubleClicked();

private:
    class Numbers;
    Numbers *m_numbers;
};

} // namespace forms
