#include "Zelmora.h"

using namespace Qt::StringLiterals;

TForm1 *Form1 = nullptr;

TForm1::TForm1(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(u"Form1"_s);
    setWindowTitle(u"Zelmora"_s);
}
