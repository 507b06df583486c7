// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the store's file access and its write path share: the names of a write
// operation's own temporary files, and the check of a file about to be
// replaced.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <sys/stat.h>

namespace store::detail {

// A name beside `name` that no file has yet, and that marks the file as a
// write operation's own: a dot, the name, ".~" and six letters or digits
// (".vit1.~x3Ab9Q").
QByteArray temporaryName(const QByteArray &name);

// Whether `candidate` is a name temporaryName(name) gives.
bool isTemporaryNameOf(QByteArrayView candidate, const QByteArray &name);

// A file that is there must be a regular file the process may write to, as
// when it is opened for writing; fails with "Cannot create file <shownName>"
// when it is not. Whether it is there, and what fstatat told of it in `old`.
bool checkReplaceable(int folder, const QByteArray &name, const QString &shownName, struct stat &old);

} // namespace store::detail
