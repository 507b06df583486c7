// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

struct stat;

namespace store {

struct OpenedFile;
class ContentHash;

// An ordered list of text lines, indexed from 0, held as the file's own bytes
// (Windows-1251). Loaded lines are spans of the buffer the last load read the
// file into; nothing is decoded until a caller asks for text.
class WorkingList {
public:
    // How Get treats an index outside 0 … Count()-1: text boxes and combo
    // boxes give an empty text, list boxes fail with the list-index error.
    enum class OutOfRange { EmptyText, Fails };

    // A load fails with "Text exceeds memo capacity" for a file larger than
    // this: 4 GiB. A list takes at most 16 GiB, whatever it is given.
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
    // The same, for a write operation on a store that may be gigabytes: only
    // what the list keeps beside each line is held (about eight bytes a
    // line), the file is read through one small buffer and stays open; the
    // text of a loaded line is read from it when line or Get asks for it.
    // Such a list is read from one thread at a time. The file is taken as it
    // stands once no change to it can share its change time any more, which
    // may mean waiting one tick of the file system's clock; a file whose
    // change time stays ahead of the clock is read whole, as by loadOpened.
    // Clear or another load lets the file go. With `hash`, the ContentHash
    // (Backup.h) of the bytes read is left there, from the same one pass.
    void loadForRewrite(const OpenedFile &file, const QString &name, quint64 *hash = nullptr);
    // What tells one file, or one state of it, from another: its device, inode, size
    // and modification and change times to the nanosecond.
    struct FileIdentity {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modified = 0;
        qint64 changed = 0;
        bool operator==(const FileIdentity &) const = default;
    };
    // The file this list holds as its last load read it, while the list is
    // unchanged since; none after a change, or when the file was changed too
    // shortly before that load for its times to tell.
    std::optional<FileIdentity> heldFile() const;
    // The file the last load read (LoadFromFile, loadOpened or
    // loadForRewrite), as it stood then, changed or not since; none when
    // its times could not tell.
    std::optional<FileIdentity> loadedFile() const { return m_lastLoad; }
    // Waits until the named file was last changed at least SettleTimeNs ago
    // (at most that long), so that a load of it then can be known again by
    // its times; a file that cannot be opened is not waited for.
    static void waitUntilSettled(const QString &name);
    // The state of the named file now; none when it cannot be opened.
    static std::optional<FileIdentity> stateOf(const QString &name);
    // From now on the list holds the file in `state`, as if it had just been
    // loaded from it: for a list brought up to date with what a write saved.
    // Its lines are then the file's lines; fileBytes() stays what the last
    // load read, so such a list is never a write operation's working copy.
    void holdFile(const FileIdentity &state);
    // Whether the list reads its lines from its file (loadForRewrite).
    bool readsFromFile() const { return bool(m_source); }
    // Whether the file a loadForRewrite took is still as that load found it
    // (same size, modification and change times); true for any other list.
    bool fileUnchanged() const;
    // Writes the lines, each followed by CR LF, to `fd`. After
    // loadForRewrite, every run of loaded lines that stand in the file as
    // they are written is copied from the list's file (by the kernel where it
    // can); the write then fails with "Cannot open file <name>" when the file
    // turns out changed since the load, so that nothing mixed is ever saved.
    // Otherwise fails with "Stream write error".
    void writeLines(int fd) const;

    // The whole of line i, without the Get limit. The view lasts until the
    // list is next changed. i must be within the list.
    QByteArrayView line(qsizetype i) const
    {
        const Span s = m_lines[size_t(i)];
        qint64 offset = 0;
        const qint64 length = placeOf(s, offset);
        if (s & AddedBit)
            return QByteArrayView(m_added.data() + offset, length);
        if (m_source)
            return readLine(offset, length);
        return QByteArrayView(m_bytes.constData() + offset, length);
    }

    // Where loaded line i starts in the file its last load read; Count()
    // gives the file's size. i must be a loaded line or Count().
    qint64 fileOffset(qsizetype i) const
    {
        if (i >= Count())
            return m_loadedSize;
        qint64 offset = 0;
        placeOf(m_lines[size_t(i)], offset);
        return offset;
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
    // Whether line i is a lower-case Latin letter followed at once by a
    // record number, whether tagNumber knows the number or not.
    bool hasTagShape(qsizetype i) const
    {
        const Span s = m_lines[size_t(i)];
        return (s & TagBit) || (s & ShapeBit);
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
            after[i] = emptyAfter(qsizetype(i));
        }
        retainMarkedLines(std::move(kept), std::move(after));
    }
    // The same, with a flag per line for keep and for emptyAfter (a list of
    // millions of lines then holds them once).
    void retainMarkedLines(std::vector<bool> kept, std::vector<bool> emptyAfter);

    // Changes each time the list's lines change, so indexes built over the
    // list can tell that they are stale.
    quint64 revision() const { return m_revision; }

private:
    // A line is one 64-bit word. Bit 63 tells where its bytes are: in m_added
    // (added lines live apart, so that adding never moves the loaded buffer)
    // or in the loaded file; bits 28-61 give their offset there. Bit 62 tells
    // of a loaded line that CR LF follows it in its file. Bits 0-27 give the
    // length and what firstByte, tagNumber and hasTagShape tell:
    // - a tag line with a number below 2^22 has TagBit, its letter less 'a'
    //   in bits 22-26 and its number in bits 0-21; its length follows from
    //   the number;
    // - any other line has its first byte in bits 19-26, ShapeBit when it is
    //   a tag line all the same, and its length in bits 0-17; a line too
    //   long for them has all ones there, and its offset field indexes
    //   m_long, which holds its place instead.
    using Span = quint64;
    static constexpr quint64 AddedBit = quint64(1) << 63;
    static constexpr quint64 CrLfBit = quint64(1) << 62;
    static constexpr int OffsetShift = 28;
    static constexpr quint64 OffsetMask = (quint64(1) << 34) - 1;
    static constexpr quint64 TagBit = quint64(1) << 27;
    static constexpr int LetterShift = 22;
    static constexpr quint64 NumberMask = (quint64(1) << 22) - 1;
    static constexpr int FirstShift = 19;
    static constexpr quint64 ShapeBit = quint64(1) << 18;
    static constexpr quint64 LengthMask = (quint64(1) << 18) - 1;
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
    // `offset` in m_added or the loaded file; `crLf` when CR LF follows it
    // there.
    void appendLine(bool added, qint64 offset, const char *bytes, qint64 length, bool crLf = false);

    class LineCutter;
    // Reads the open file into m_lines, and into m_bytes when keepBytes,
    // else through one small reused buffer; false on a read error.
    bool readAndSplit(int fd, qint64 expected, bool keepBytes, ContentHash *hash = nullptr);
    // A loaded line's text, read from the file of loadForRewrite.
    QByteArrayView readLine(qint64 offset, qint64 length) const;
    // writeLines for a list that reads its lines from its file.
    void writeFromFile(int fd) const;

    static FileIdentity identityOf(const struct stat &info);
    // The file of loadForRewrite.
    struct Source;

    OutOfRange m_policy;
    qint64 m_capacity;
    // Set after a load that may be reused; m_loadedRevision is the revision
    // the load left.
    std::optional<FileIdentity> m_loaded;
    std::optional<FileIdentity> m_lastLoad;
    quint64 m_loadedRevision = 0;
    qint64 m_loadedSize = 0;
    QByteArray m_bytes; // the loaded file's bytes, and nothing more
    std::vector<char> m_added;
    std::vector<Span> m_lines;
    std::vector<LongLine> m_long;
    std::shared_ptr<Source> m_source;
    quint64 m_revision = 0;
};

} // namespace store
