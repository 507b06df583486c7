#include "ComboBox.h"

namespace forms {

ComboBox::ComboBox(QWidget *parent)
    : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
}

void ComboBox::setEntries(const QStringList &entries)
{
    const QString text = currentText();
    QSignalBlocker blocker(this);
    clear();
    addItems(entries);
    setCurrentIndex(-1);
    setEditText(text);
}

qsizetype ComboBox::Count() const
{
    return count();
}

QString ComboBox::Get(qsizetype i) const
{
    return i >= 0 && i < count() ? itemText(int(i)) : QString();
}

void ComboBox::selectEntry(qsizetype i)
{
    QSignalBlocker blocker(this);
    if (i >= 0 && i < count())
        setCurrentIndex(int(i));
    else
        setCurrentIndex(-1);
}

} // namespace forms
