#pragma once

#include <QMainWindow>

// The main window: the vitamin page and the product page.
class TForm1 : public QMainWindow
{
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);
};

extern TForm1 *Form1;
