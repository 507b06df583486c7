// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Records.h"

#include <QString>

#include <array>

class QPlainTextEdit;

// The texts of a record's field boxes on their way into the store. Every
// window that writes a record reads and checks its boxes through these, so
// that what one window refuses no other window stores.
namespace forms {

// The text of a field box as typed: its lines joined by '\n', non-breaking
// spaces kept (QPlainTextEdit::toPlainText turns them into plain spaces).
QString fieldText(const QPlainTextEdit *box);

// A record's field texts, in the order of store::Fields, as the store's bytes;
// or, when the store cannot hold them as typed, the message that says why
// (then `fields` is not to be used).
struct EncodedFields {
    store::RecordFields fields;
    QString refusal;
};

// Each text is first brought to its composed form (NFC), so a letter typed as
// a base letter and a combining mark is stored as the one letter. Refused are
// characters Windows-1251 cannot hold and control characters other than tab
// and line breaks (store::isRefusedControl: NUL, a pasted U+0001, DEL), each
// named as it is seen, and a line that the store would read as a field's tag
// line ('s12').
EncodedFields encodeRecordFields(const std::array<QString, store::FieldCount> &texts);

// The same for the field boxes, read with fieldText.
EncodedFields encodeFieldBoxes(const std::array<QPlainTextEdit *, store::FieldCount> &boxes);

} // namespace forms
