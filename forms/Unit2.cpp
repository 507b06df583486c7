#include "Unit2.h"

using namespace Qt::StringLiterals;

TForm2 *Form2 = nullptr;

TForm2::TForm2(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"Form2"_s);
    setWindowTitle(u"Zelmora Add TO DB"_s);
}
