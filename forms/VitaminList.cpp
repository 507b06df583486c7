// SPDX-License-Identifier: GPL-3.0-or-later
#include "VitaminList.h"

#include <QAbstractListModel>
#include <QItemSelectionModel>

#include <utility>

namespace forms {

// Shows a list of numbers as names without storing a name. The inner model holds the numbers, and
// its data() calls m_nameOf each time the view or text() wants a row's name; the view's own
// methods translate between rows, which count from 0, and model indexes. New contents come in
// through setNumbers, which replaces the whole model content at once.
class VitaminList::Numbers : public QAbstractListModel {
public:
    Numbers(QObject *parent, std::function<QString(qint32)> nameOf)
        : QAbstractListModel(parent)
        , m_nameOf(std::move(nameOf))
    {
    }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_numbers.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
            return {};
        return m_nameOf(m_numbers[size_t(index.row())]);
    }
    void set(std::vector<qint32> numbers)
    {
        // The reset pair makes the view drop its old indexes, current row and selection; the
        // numbers may change only between the two calls.
        beginResetModel();
        m_numbers = std::move(numbers);
        endResetModel();
    }
    // With the numbers 5 and 9, row 1 gives 9, while rows -1 and 2 give 0.
    qint32 at(int row) const { return row >= 0 && row < rowCount() ? m_numbers[size_t(row)] : 0; }

private:
    std::function<QString(qint32)> m_nameOf;
    std::vector<qint32> m_numbers;
};

VitaminList::VitaminList(QWidget *parent, std::function<QString(qint32)> nameOf)
    : QListView(parent)
    , m_numbers(new Numbers(this, std::move(nameOf)))
{
    setModel(m_numbers);
    // Lets the view take one row's size for all of them instead of measuring each name.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(this, &QListView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            Q_EMIT rowDoubleClicked();
    });
}

void VitaminList::setNumbers(std::vector<qint32> numbers)
{
    m_numbers->set(std::move(numbers));
}

int VitaminList::count() const
{
    return m_numbers->rowCount();
}

qint32 VitaminList::number(int row) const
{
    return m_numbers->at(row);
}

QString VitaminList::text(int row) const
{
    // A row outside the list makes an invalid index, for which data() returns nothing and the text
    // is empty.
    return m_numbers->data(m_numbers->index(row), Qt::DisplayRole).toString();
}

int VitaminList::currentRow() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

int VitaminList::selectedRow() const
{
    // Selection is kept apart from the current index, so this can differ from currentRow().
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void VitaminList::setCurrentRow(int row)
{
    setCurrentIndex(m_numbers->index(row));
}

void VitaminList::selectCurrent()
{
    const QModelIndex current = currentIndex();
    if (current.isValid())
        selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
}

QRect VitaminList::rowRect(int row) const
{
    return visualRect(m_numbers->index(row));
}

} // namespace forms
