// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Records.h"

#include <QRect>
#include <QString>

#include <array>
#include <functional>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// What the add window and the edit window share: the frame, the seven headed
// field boxes, the two buttons and the checks of what was typed.
namespace forms {

// The field boxes with their heading panels and labels, in the order of the
// record's fields (store::Fields).
struct FieldBoxes {
    std::array<QFrame *, store::FieldCount> panels;
    std::array<QLabel *, store::FieldCount> labels;
    std::array<QPlainTextEdit *, store::FieldCount> memos;
};

// Sets up a record window: caption, place, fixed size, font, background, kept
// on the screen, closing that only hides it, and Esc that closes it.
void setUpRecordWindow(QWidget *window, const QString &caption);

// Builds the field boxes in `window`, each under its heading, at the add
// window's places and under its names (Panel1 … Panel7, Label1 …, Memo1 …
// Memo7).
FieldBoxes makeFieldBoxes(QWidget *window);

// The left and the right button under the boxes.
QPushButton *makeLeftButton(QWidget *window, const QString &name, const QString &caption);
QPushButton *makeRightButton(QWidget *window, const QString &name, const QString &caption);

// Whether every required field (store::Field::required) is filled; when one
// is not, the message says so and the answer is false.
bool requiredFieldsFilled(const FieldBoxes &boxes);

// The boxes' texts as the store's bytes, checked as forms::encodeFieldBoxes
// checks them; when they cannot be stored as typed the message says why and
// the answer is false.
bool encodeFields(const FieldBoxes &boxes, store::RecordFields &fields);

// How a change of a record in the store ended.
enum class ChangeOutcome {
    Done,
    // Someone else changed the record meanwhile; nothing was written and
    // the user chose to read the store again.
    ReloadAsked,
    // The same, and the user chose not to.
    Refused,
};

// After a change that was saved: when `failure` (what the backup failed
// with) is not empty, says that the change is saved but its backup could
// not be made, and why.
void reportBackupFailure(const QString &failure);

// Runs a change of a record. When the record has changed in the store since
// it was read, says so and asks whether to read the store again; any other
// error goes on to the caller.
ChangeOutcome runStoreChange(const std::function<void()> &change);

} // namespace forms
