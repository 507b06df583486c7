// SPDX-License-Identifier: GPL-3.0-or-later
#include "IntConv.h"

#include "Cp1251.h"
#include "Error.h"

namespace store {

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<qint32> parseHex(QByteArrayView digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    quint32 value = 0;
    int significant = 0;
    for (char c : digits) {
        const int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        if (significant > 0 || d != 0)
            ++significant;
        if (significant > 8)
            return std::nullopt;
        value = (value << 4) | quint32(d);
    }
    return qint32(value);
}

std::optional<qint32> parseDecimal(QByteArrayView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text = text.sliced(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    const qint64 limit = negative ? qint64(1) << 31 : (qint64(1) << 31) - 1;
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > limit)
            return std::nullopt;
    }
    return qint32(negative ? -value : value);
}

std::optional<qint32> parse(QByteArrayView text)
{
    while (!text.isEmpty() && text.front() == ' ')
        text = text.sliced(1);
    if (text.startsWith("0x") || text.startsWith("0X"))
        return parseHex(text.sliced(2));
    if (!text.isEmpty() && (text.front() == '$' || text.front() == 'x' || text.front() == 'X'))
        return parseHex(text.sliced(1));
    return parseDecimal(text);
}

} // namespace

qint32 StrToInt(QByteArrayView text)
{
    if (const std::optional<qint32> value = parse(text))
        return *value;
    throw Error::notAnInteger(cp1251::decode(text));
}

} // namespace store
