// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

// A reader's words: rows of phrases that mean the same to a reader, such as
// "анемия = малокровие", read from a small UTF-8 file shipped beside the
// handbook. The search looks for every phrase of a row when the query holds
// one of them.
namespace store {

class ReaderWords {
public:
    // A phrase as the search compares it: its words folded and reduced to
    // their keys, in the store's bytes.
    struct Phrase {
        std::vector<QByteArray> keys;
        QString text; // as the file writes it, spaces made single
    };
    using Row = std::vector<Phrase>;

    ReaderWords() = default;

    // The rows of a file's text. A row is one line of phrases separated by
    // '=', each phrase one or more words; '#' begins a comment that runs to
    // the end of the line. A line that is not empty, not only a comment and
    // holds fewer than two phrases is skipped and counted.
    static ReaderWords parse(QByteArrayView utf8);
    // The rows of a file; no rows when it cannot be read.
    static ReaderWords load(const QString &fileName);

    const std::vector<Row> &rows() const { return m_rows; }
    // Lines of the text that were not rows.
    int skippedLines() const { return m_skipped; }

private:
    std::vector<Row> m_rows;
    int m_skipped = 0;
};

} // namespace store
