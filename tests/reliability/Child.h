// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Error.h"
#include "Records.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDir>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// What the fault tests share: a forked child that does one piece of work and
// reports how it ended, the capabilities a root child gives up so that
// permission bits stop it, and a few stores to work on.
namespace rel {

// The tag letters of a record's fields, in the order the add window writes them.
inline constexpr char Tags[] = "asdfhjk";

// Thrown in a child when the fault it was meant to meet cannot be made real.
struct Skip : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum ChildCode { Succeeded = 0, StoreFailed = 1, OtherFailure = 2, Skipped = 3 };

struct Outcome {
    int exitCode = -1; // -1 when killed by a signal
    int signal = 0;
    QByteArray report; // the store error's text, a skip reason, or a failure

    bool killedBy(int sig) const { return exitCode == -1 && signal == sig; }
    QString describe() const
    {
        return QStringLiteral("exit %1, signal %2, report '%3'")
            .arg(exitCode)
            .arg(signal)
            .arg(QString::fromUtf8(report));
    }
};

inline void writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

inline QByteArray readAll(int fd)
{
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return bytes;
        bytes.append(buffer, n);
    }
}

// Runs body in a forked child, which leaves with _exit(). What body returns,
// the text of a store::Error or the reason of a Skip comes back through a
// pipe: the child's stdout may be a file that a file size limit would stop.
inline Outcome runChildReporting(const std::function<QByteArray()> &body)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        int code = Succeeded;
        QByteArray report;
        try {
            report = body();
        } catch (const store::Error &error) {
            code = StoreFailed;
            report = error.message().toUtf8();
        } catch (const Skip &skip) {
            code = Skipped;
            report = skip.what();
        } catch (const std::exception &error) {
            code = OtherFailure;
            report = error.what();
        }
        writeAll(channel[1], report);
        ::_exit(code);
    }
    ::close(channel[1]);
    Outcome outcome;
    outcome.report = readAll(channel[0]);
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (WIFEXITED(status))
        outcome.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        outcome.signal = WTERMSIG(status);
    return outcome;
}

inline Outcome runChild(const std::function<void()> &body)
{
    return runChildReporting([&body] {
        body();
        return QByteArray();
    });
}

// Whether opening `path` with `flags` fails for lack of permission, as it must
// once a permission fault is real. A file it did create is removed again.
inline bool isRefused(const char *path, int flags)
{
    const int fd = ::open(path, flags | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ::close(fd);
        if (flags & O_CREAT)
            ::unlink(path);
        return false;
    }
    return errno == EACCES;
}

// Gives up the capabilities that let root ignore permission bits, from the
// effective and the permitted set (access() checks root against the
// permitted one), and with `owner` also the one that lets root replace
// others' files in a sticky folder. Throws Skip when the kernel refuses.
inline void dropFileCapabilities(bool owner = false)
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};
    if (::syscall(SYS_capget, &header, data) != 0)
        throw Skip(std::string("capget failed: ") + std::strerror(errno));
    for (const int cap : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, owner ? CAP_FOWNER : CAP_DAC_OVERRIDE }) {
        const __u32 bit = 1u << (cap % 32);
        data[cap / 32].effective &= ~bit;
        data[cap / 32].permitted &= ~bit;
        data[cap / 32].inheritable &= ~bit;
    }
    if (::syscall(SYS_capset, &header, data) != 0)
        throw Skip(std::string("capset failed: ") + std::strerror(errno));
}

// The names in a folder, hidden ones included, sorted.
inline QStringList listing(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The names in a folder as bytes, for names in any encoding, sorted.
inline QByteArrayList rawListing(const QByteArray &folder)
{
    QByteArrayList names;
    if (DIR *dir = ::opendir(folder.constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names << name;
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A well-formed store of `records` records whose value lines are about
// `valueLength` bytes of Windows-1251 text (Cyrillic letters and the byte 0x98
// that the code page leaves undefined), CR LF after every line.
inline QByteArray makeStore(int records, int valueLength)
{
    QByteArray bytes;
    for (int number = 1; number <= records; ++number) {
        for (const char tag : QByteArrayView(Tags)) {
            bytes += tag + QByteArray::number(number) + "\r\n";
            QByteArray value = "\xc2\xe8\xf2\xe0\xec\xe8\xed " + QByteArray::number(number) + " \x98;";
            while (value.size() < valueLength)
                value += char(0xc0 + (value.size() * 7 + number) % 64);
            bytes += value + "\r\n";
        }
    }
    return bytes;
}

// Fields of a new record, each one line; `mark` tells records apart.
inline store::RecordFields recordFields(const QByteArray &mark)
{
    store::RecordFields fields;
    for (size_t i = 0; i < fields.size(); ++i)
        fields[i] = mark + '-' + Tags[i];
    return fields;
}

// What a store that ends with CR LF and holds no blank line looks like after
// one add of one-line fields as record `number`.
inline QByteArray withRecord(const QByteArray &bytes, int number, const store::RecordFields &fields)
{
    QByteArray result = bytes;
    for (size_t i = 0; i < fields.size(); ++i)
        result += Tags[i] + QByteArray::number(number) + "\r\n" + fields[i] + "\r\n";
    return result;
}

} // namespace rel
