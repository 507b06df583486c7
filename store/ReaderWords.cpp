// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReaderWords.h"

#include "Cp1251.h"
#include "SearchIndex.h"

#include <QFile>
#include <QList>
#include <QString>

namespace store {

// Turns the text into rows in one pass: each line loses its comment, is split at '=' into phrases,
// and each phrase is reduced to word keys for the search.
ReaderWords ReaderWords::parse(QByteArrayView utf8)
{
    ReaderWords table;
    WordStemmer stemmer;
    const QString text = QString::fromUtf8(utf8);
    for (QStringView line : QStringView(text).split(u'\n')) {
        // Cut before the blank test, so that a line holding only a comment is not counted as
        // skipped.
        if (const qsizetype comment = line.indexOf(u'#'); comment >= 0)
            line = line.first(comment);
        if (line.trimmed().isEmpty())
            continue;
        Row row;
        for (const QStringView side : line.split(u'=')) {
            Phrase phrase;
            phrase.text = side.toString().simplified();
            for (const QByteArray &word : WordStemmer::words(cp1251::encode(side)))
                phrase.keys.push_back(stemmer.key(word));
            // A side that yields no keys is dropped: "анемия =" leaves one phrase, so the line
            // counts as skipped.
            if (!phrase.keys.empty())
                row.push_back(std::move(phrase));
        }
        if (row.size() < 2)
            ++table.m_skipped;
        else
            table.m_rows.push_back(std::move(row));
    }
    return table;
}

ReaderWords ReaderWords::load(const QString &fileName)
{
    QFile file(fileName);
    // The caller cannot tell this from an empty file: no rows and a skipped count of 0.
    if (!file.open(QIODevice::ReadOnly))
        return ReaderWords();
    return parse(file.readAll());
}

} // namespace store
