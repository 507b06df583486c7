// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPoint;
class QWidget;

namespace forms {

class ComboBox;

// The controls the main window's pages are built of, each named for its
// object name and for a screen reader.

// A panel with a raised outer bevel in the button face's colour and, when
// `innerLowered`, a lowered inner one.
QFrame *makePanel(QWidget *parent, const QString &name, const QString &spokenName, bool innerLowered = false);

// A heading: a label of its own on a raised panel, at `at`.
QLabel *makeHeading(QFrame *panel, const QString &name, const QString &text, QPoint at);

// An editable text box that wraps words, with or without its vertical bar.
QPlainTextEdit *makeMemo(QWidget *parent, const QString &name, const QString &spokenName, bool verticalBar);

// An auto-completing combo box showing `initialText`; it and its line edit
// are named and described for a screen reader as what the box chooses.
ComboBox *makeBox(QWidget *parent, const QString &name, const QString &initialText, const QString &spokenName,
    const QString &spokenHow);

} // namespace forms
