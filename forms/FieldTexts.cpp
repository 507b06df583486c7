// SPDX-License-Identifier: GPL-3.0-or-later
#include "FieldTexts.h"

#include "Cp1251.h"
#include "Error.h"

#include <QPlainTextEdit>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QTextDocument>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace forms {

namespace {

// %1: the line as typed.
const QString LineReadAsTag = u"Строку «%1» нельзя сохранить в базе данных: она читается как метка поля."_s;

// Shown in front of a combining mark that has no letter to sit on.
constexpr char16_t DottedCircle = u'\u25CC';

// The characters of `text` that the store cannot hold (Windows-1251 has no
// place for them, or they are control characters other than tab and line
// breaks), each as the user sees it: the whole of its grapheme cluster (a
// letter with its marks), once each, in order of first appearance.
void collectUnstorable(const QString &text, QStringList &found)
{
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype start = 0, end = clusters.toNextBoundary(); end > start;
         start = end, end = clusters.toNextBoundary()) {
        const QString cluster = text.mid(start, end - start);
        QString unencodable;
        const QByteArray bytes = store::cp1251::encode(cluster, &unencodable);
        const bool control = std::any_of(bytes.begin(), bytes.end(), store::isRefusedControl);
        if ((control || !unencodable.isEmpty()) && !found.contains(cluster))
            found.append(cluster);
    }
}

// A cluster for the message: «β», «◌̆» for a mark alone, U+200B for a
// character that shows nothing.
QString named(const QString &cluster)
{
    const QList<uint> characters = cluster.toUcs4();
    if (std::all_of(characters.begin(), characters.end(), [](uint c) { return QChar::isPrint(char32_t(c)); })) {
        const bool bareMark = QChar::isMark(char32_t(characters.front()));
        return u"«"_s + (bareMark ? QString(QChar(DottedCircle)) : QString()) + cluster + u"»"_s;
    }
    QStringList codes;
    for (const uint c : characters) {
        if (!QChar::isPrint(char32_t(c)))
            codes.append(u"U+%1"_s.arg(c, 4, 16, QLatin1Char('0')).toUpper());
    }
    return codes.join(u' ');
}

QString cannotStore(const QStringList &clusters)
{
    QStringList names;
    for (const QString &cluster : clusters)
        names.append(named(cluster));
    return store::Error::cannotStoreCharacters(names).text();
}

} // namespace

QString fieldText(const QPlainTextEdit *box)
{
    QString text = box->document()->toRawText();
    for (QChar &c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = u'\n';
    }
    return text;
}

EncodedFields encodeRecordFields(const std::array<QString, store::FieldCount> &texts)
{
    EncodedFields encoded;
    QStringList unencodable;
    for (size_t i = 0; i < texts.size(); ++i) {
        const QString composed = texts[i].normalized(QString::NormalizationForm_C);
        collectUnstorable(composed, unencodable);
        encoded.fields[i] = store::cp1251::encode(composed);
    }
    if (!unencodable.isEmpty()) {
        encoded.refusal = cannotStore(unencodable);
        return encoded;
    }
    for (const QByteArray &field : encoded.fields) {
        if (const std::optional<QByteArray> tag = store::lineReadAsTag(field)) {
            encoded.refusal = LineReadAsTag.arg(store::cp1251::decode(*tag));
            return encoded;
        }
    }
    return encoded;
}

EncodedFields encodeFieldBoxes(const std::array<QPlainTextEdit *, store::FieldCount> &boxes)
{
    std::array<QString, store::FieldCount> texts;
    for (size_t i = 0; i < boxes.size(); ++i)
        texts[i] = fieldText(boxes[i]);
    return encodeRecordFields(texts);
}

} // namespace forms
