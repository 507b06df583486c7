// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Windows-1251, the code page of the store. The store keeps the file's own
// bytes; these two functions are the only crossing between bytes and text.
namespace store::cp1251 {

// Every byte decodes to one character. The one byte the code page leaves
// undefined, 0x98, decodes to U+0098, so decoding is reversible.
QString decode(QByteArrayView bytes);

// Encodes text. Characters the code page cannot hold are collected, each once
// and in order of first appearance, into `unencodable` and stored as '?'.
// Callers that must not lose text check `unencodable` before using the result.
QByteArray encode(QStringView text, QString *unencodable = nullptr);

} // namespace store::cp1251
