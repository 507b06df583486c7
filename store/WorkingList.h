#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

struct stat;

namespace store {

struct OpenedFile;

// An ordered list of text lines, indexed from 0, held as the file's own bytes
// (Windows-1251). Loaded lines are spans of one buffer that is reused by every
// load; nothing is decoded until a caller asks for text.
class WorkingList {
public:
    // How Get treats an index outside 0 … Count()-1: text boxes and combo
    // boxes give an empty text, list boxes fail with the list-index error.
    enum class OutOfRange { EmptyText, Fails };

    // A load fails with "Text exceeds memo capacity" for a file larger than
    // this: 4 GiB. A list takes at most 32 GiB, whatever it is given.
    static constexpr qint64 DefaultCapacity = qint64(4) << 30;
    // Get returns at most this many bytes of a line; the line stays whole.
    static constexpr qsizetype GetLimit = 4096;

    explicit WorkingList(OutOfRange policy = OutOfRange::EmptyText, qint64 capacity = DefaultCapacity);

    // Replaces the list by the lines of the file. CR LF, LF and CR each end a
    // line; a break at the very end adds no empty line; a NUL byte is an
    // ordinary character. When the file cannot be opened or is over the
    // capacity, is no regular file (a FIFO, a socket or a device is refused
    // at once) or cannot be read to its end, the list keeps its previous
    // content.
    //
    // A file that is provably the one the list last loaded (the open file has
    // the same device, inode, size and modification and change times to the
    // nanosecond) and a list unchanged since are not read again: the lines
    // stay as they are and revision() does not change. A file changed less
    // than SettleTimeNs (50 ms) before that load is always read again, as a
    // change within the file system's clock tick would leave its times as
    // they were.
    void LoadFromFile(const QString &name);
    static constexpr qint64 SettleTimeNs = 50'000'000;
    // Whether a load of the named file now would keep the lines as they are;
    // reads nothing and changes nothing.
    bool holdsFile(const QString &name) const;
    // Fails as LoadFromFile would when the file cannot be opened or is over
    // the capacity, and reads nothing.
    void checkLoadable(const QString &name) const;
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

    // LoadFromFile from a file already open (see StoreFile.h); `name` is the
    // name its errors give.
    void loadOpened(const OpenedFile &file, const QString &name);
    // Writes the lines, each followed by CR LF, to `fd`. The lines at the
    // front that still stand as the last load found them, CR LF included,
    // are copied from `source` (that load's file) by the kernel when it has
    // not changed since. Fails with "Stream write error".
    void writeLines(int fd, const OpenedFile *source) const;

    // The whole of line i, without the Get limit. The view lasts until the
    // list is next changed. i must be within the list.
    QByteArrayView line(qsizetype i) const
    {
        const Span s = m_lines[size_t(i)];
        const char *base = s & AddedBit ? m_added.data() : m_bytes.constData();
        qint64 offset = 0;
        const qint64 length = placeOf(s, offset);
        return QByteArrayView(base + offset, length);
    }

    // What the record format asks of a line, kept beside it so that finding
    // tag lines never reads the lines themselves; i must be within the list.
    // The length of line i:
    qsizetype lineLength(qsizetype i) const
    {
        qint64 offset = 0;
        return placeOf(m_lines[size_t(i)], offset);
    }
    // Its first byte, 0 for an empty line:
    char firstByte(qsizetype i) const
    {
        const Span s = m_lines[size_t(i)];
        return char(s & TagBit ? 'a' + ((s >> LetterShift) & 31) : (s >> FirstShift) & 0xff);
    }
    // The record number of a line that is a lower-case Latin letter followed
    // at once by a record number (see recordNumberValue in Records.h) below
    // 2^22 (about four million); 0 for any other line, a tag line with a
    // larger number included, which callers then read.
    qint32 tagNumber(qsizetype i) const
    {
        const Span s = m_lines[size_t(i)];
        return s & TagBit ? qint32(s & NumberMask) : 0;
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

    // The file's bytes as the last load read them, line breaks included;
    // loaded lines are views into them. Empty after Clear or a failed load.
    QByteArrayView fileBytes() const { return m_bytes; }
    // The same, and an empty line put after every kept line for which
    // emptyAfter(index) is true; both see the list as it was. The lines are
    // moved in place: first the kept ones to the front, then, from the back,
    // each to its final place.
    template<typename Keep, typename EmptyAfter> void retainLines(Keep keep, EmptyAfter emptyAfter)
    {
        const size_t count = m_lines.size();
        std::vector<bool> kept(count), after(count);
        for (size_t i = 0; i < count; ++i) {
            kept[i] = keep(qsizetype(i));
            after[i] = kept[i] && emptyAfter(qsizetype(i));
        }
        size_t out = 0;
        size_t inserted = 0;
        for (size_t in = 0; in < count; ++in) {
            if (!kept[in])
                continue;
            inserted += after[in];
            after[out] = after[in];
            m_lines[out++] = m_lines[in];
        }
        m_lines.resize(out + inserted);
        for (size_t from = out, to = out + inserted; from > 0;) {
            --from;
            if (after[from])
                m_lines[--to] = EmptyLine;
            m_lines[--to] = m_lines[from];
        }
        ++m_revision;
    }

    // Changes each time the list's lines change, so indexes built over the
    // list can tell that they are stale.
    quint64 revision() const { return m_revision; }

private:
    // A line is one 64-bit word. Bit 63 tells where its bytes are: in m_added
    // (added lines live apart, so that adding never moves the loaded buffer)
    // or in m_bytes; bits 28-62 give their offset there. Bits 0-27 give the
    // length and what firstByte and tagNumber tell:
    // - a tag line with a number below 2^22 has TagBit, its letter less 'a'
    //   in bits 22-26 and its number in bits 0-21; its length follows from
    //   the number;
    // - any other line has its first byte in bits 19-26 and its length in
    //   bits 0-18; a line too long for them has all ones there, and its
    //   offset field indexes m_long, which holds its place instead.
    using Span = quint64;
    static constexpr quint64 AddedBit = quint64(1) << 63;
    static constexpr int OffsetShift = 28;
    static constexpr quint64 OffsetMask = (quint64(1) << 35) - 1;
    static constexpr quint64 TagBit = quint64(1) << 27;
    static constexpr int LetterShift = 22;
    static constexpr quint64 NumberMask = (quint64(1) << 22) - 1;
    static constexpr int FirstShift = 19;
    static constexpr quint64 LengthMask = (quint64(1) << 19) - 1;
    // An empty line: no bytes, in the added lines' place.
    static constexpr Span EmptyLine = AddedBit;
    struct LongLine {
        qint64 offset;
        qint64 length;
    };

    // The length of the line `s`, and its offset in `offset`.
    qint64 placeOf(Span s, qint64 &offset) const
    {
        offset = qint64((s >> OffsetShift) & OffsetMask);
        if (s & TagBit) {
            qint64 length = 2;
            for (quint64 number = s & NumberMask; number >= 10; number /= 10)
                ++length;
            return length;
        }
        const qint64 length = qint64(s & LengthMask);
        if (length != qint64(LengthMask))
            return length;
        const LongLine &place = m_long[size_t(offset)];
        offset = place.offset;
        return place.length;
    }
    // Appends the line of the `length` bytes at `bytes`, which lie at
    // `offset` in m_added or m_bytes.
    void appendLine(bool added, qint64 offset, const char *bytes, qint64 length);

    class LineCutter;
    // Reads the open file into m_bytes and m_lines; false on a read error.
    bool readAndSplit(int fd, qint64 expected);
    // How many bytes at the front of the loaded file are exactly what
    // writeLines writes for the lines at the front of the list.
    qint64 unchangedBytes(qsizetype &lines) const;

    // What tells that the file loaded last is still the same file.
    struct FileIdentity {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modified = 0;
        qint64 changed = 0;
        bool operator==(const FileIdentity &) const = default;
    };
    static FileIdentity identityOf(const struct stat &info);

    OutOfRange m_policy;
    qint64 m_capacity;
    // Set after a load that may be reused; m_loadedRevision is the revision
    // the load left.
    std::optional<FileIdentity> m_loaded;
    quint64 m_loadedRevision = 0;
    QByteArray m_bytes; // the loaded file's bytes, and nothing more
    std::vector<char> m_added;
    std::vector<Span> m_lines;
    std::vector<LongLine> m_long;
    quint64 m_revision = 0;
};

} // namespace store
