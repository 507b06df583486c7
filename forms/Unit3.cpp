#include "Unit3.h"

using namespace Qt::StringLiterals;

TForm3 *Form3 = nullptr;

TForm3::TForm3(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"Form3"_s);
    setWindowTitle(u"About"_s);
}
