// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QPushButton;
class QTextBrowser;

// "Источники сведений": where the handbook's figures come from — the norm
// documents, the tables of upper levels, the composition tables with their
// versions, the rule its food lists follow and when it was last reviewed. A
// window of its own beside the main window; Esc closes it.
class SourcesWindow : public QWidget {
    Q_OBJECT

public:
    explicit SourcesWindow(QWidget *parent = nullptr);

    // Shows and raises the window, its text scrolled to the top.
    void open();

private:
    QTextBrowser *m_text = nullptr;
    QPushButton *m_close = nullptr;
};
