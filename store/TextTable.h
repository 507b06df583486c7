// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What the readers of the reference tables beside the handbook share: UTF-8
// text, one row a line, cells split by tabs.
namespace store::texttable {

// A number as the tables write it: digits with an optional decimal point,
// never signed, never with an exponent or in another locale's form.
std::optional<double> number(const QString &text);

// Calls row(line, cells) for each line of `bytes` that is neither empty nor a
// comment ('#'), its cells split at tabs; `line` counts from 1, and a CR
// before the line break is left out. Returns the number of the last line.
qint64 forEachRow(const QByteArray &bytes, const std::function<void(qint64 line, const QStringList &cells)> &row);

// The whole file at `path`; fails with "Cannot open file <path>".
QByteArray readWhole(const QString &path);

} // namespace store::texttable
