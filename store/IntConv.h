// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

namespace store {

// Converts a line to a 32-bit integer: leading spaces skipped, then an
// optional sign and decimal digits, or with no sign a hexadecimal number after
// "$", "x", "X", "0x" or "0X" (up to eight significant digits, taken as a
// 32-bit pattern). Anything else throws Error::notAnInteger with the text.
qint32 StrToInt(QByteArrayView text);

} // namespace store
