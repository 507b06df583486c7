#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

namespace store {

// An ordered list of text lines, indexed from 0, held as the file's own bytes
// (Windows-1251). Loaded lines are spans of one buffer that is reused by every
// load; nothing is decoded until a caller asks for text.
class WorkingList {
public:
    // How Get treats an index outside 0 … Count()-1: text boxes and combo
    // boxes give an empty text, list boxes fail with the list-index error.
    enum class OutOfRange { EmptyText, Fails };

    // A load fails with "Text exceeds memo capacity" for a file larger than
    // this: 4 GiB.
    static constexpr qint64 DefaultCapacity = qint64(4) << 30;
    // Get returns at most this many bytes of a line; the line stays whole.
    static constexpr qsizetype GetLimit = 4096;

    explicit WorkingList(OutOfRange policy = OutOfRange::EmptyText, qint64 capacity = DefaultCapacity);

    // Replaces the list by the lines of the file. CR LF, LF and CR each end a
    // line; a break at the very end adds no empty line; a NUL byte is an
    // ordinary character. On failure the list keeps its previous content.
    void LoadFromFile(const QString &name);
    qsizetype Count() const { return qsizetype(m_lines.size()); }
    // The first GetLimit bytes of line i.
    QByteArray Get(qsizetype i) const;
    // Appends text as lines: each line break inside it (CR LF, LF or CR, as
    // when reading a file) starts a new line, a trailing one adds an empty
    // line, an empty text adds one empty line.
    void Add(QByteArrayView text);
    // Removes line i; an index outside the list changes nothing.
    void Delete(qsizetype i);
    void Clear();
    // Writes the lines, each followed by CR LF, to a new file that replaces
    // the named one only once it is written whole and on disk.
    void SaveToFile(const QString &name) const;

    // The whole of line i, without the Get limit. The view lasts until the
    // list is next changed. i must be within the list.
    QByteArrayView line(qsizetype i) const
    {
        const Span &s = m_lines[size_t(i)];
        if (s.begin >= 0)
            return QByteArrayView(m_bytes.constData() + s.begin, lengthOf(s));
        return QByteArrayView(m_added.data() + (-s.begin - 1), lengthOf(s));
    }

    // What the record format asks of a line, kept beside it so that finding
    // tag lines never reads the lines themselves; i must be within the list.
    // The length of line i:
    qsizetype lineLength(qsizetype i) const { return lengthOf(m_lines[size_t(i)]); }
    // Its first byte, 0 for an empty line:
    char firstByte(qsizetype i) const
    {
        const quint64 info = m_lines[size_t(i)].info;
        return char(info & TagBit ? info & 0xff : (info >> FirstShift) & 0xff);
    }
    // The record number of a line that is a lower-case Latin letter followed
    // at once by a record number (see recordNumberValue in Records.h) from 1
    // to 2^31 - 1; 0 for any other line.
    qint32 tagNumber(qsizetype i) const
    {
        const quint64 info = m_lines[size_t(i)].info;
        return info & TagBit ? qint32((info >> 16) & 0x7fffffff) : 0;
    }

    // Removes every line for which keep(index) is false, in one pass.
    // keep sees the list as it was before any removal.
    template<typename Keep> void retainLines(Keep keep)
    {
        std::vector<bool> kept(m_lines.size());
        for (size_t i = 0; i < m_lines.size(); ++i)
            kept[i] = keep(qsizetype(i));
        size_t out = 0;
        for (size_t in = 0; in < m_lines.size(); ++in) {
            if (kept[in])
                m_lines[out++] = m_lines[in];
        }
        m_lines.resize(out);
        ++m_revision;
    }

    // Changes each time the list's lines change, so indexes built over the
    // list can tell that they are stale.
    quint64 revision() const { return m_revision; }

private:
    // A line's bytes: in m_bytes at begin when begin >= 0, else in m_added at
    // -begin - 1. Added lines live apart so that adding never moves the
    // loaded buffer. `info` holds the line's length and what firstByte and
    // tagNumber tell: for a tag line TagBit, the letter in bits 0-7, the
    // length in bits 8-15 and the number in bits 16-46; for any other line
    // the first byte from bit FirstShift on and the length below it.
    struct Span {
        qint64 begin;
        quint64 info;
    };
    static constexpr quint64 TagBit = quint64(1) << 63;
    static constexpr int FirstShift = 55;
    static constexpr quint64 LengthMask = (quint64(1) << FirstShift) - 1;

    static qint64 lengthOf(const Span &s)
    {
        return qint64(s.info & TagBit ? (s.info >> 8) & 0xff : s.info & LengthMask);
    }
    // The span of the `length` bytes at `bytes`, stored at `begin`.
    static Span spanOf(qint64 begin, const char *bytes, qint64 length);

    class LineCutter;
    // Reads the open file into m_bytes and m_lines; false on a read error.
    bool readAndSplit(int fd, qint64 expected);

    OutOfRange m_policy;
    qint64 m_capacity;
    QByteArray m_bytes;
    std::vector<char> m_added;
    std::vector<Span> m_lines;
    quint64 m_revision = 0;
};

} // namespace store
