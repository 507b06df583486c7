// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace store {

// The reference tables that come with the program, beside its bundled
// handbook: the composition table and the norms table.
inline constexpr char16_t CompositionFileName[] = u"foods.tsv";
inline constexpr char16_t NormsFileName[] = u"norms.tsv";

// Where the installed program keeps the bundled file `name`: the data folder
// of its own installation (share/zelmoraa beside libexec/zelmoraa).
QString installedDataFile(const QString &name);

// Where the bundled file `name` is: the installed program finds it in the
// data folder of its own installation (share/zelmoraa beside
// libexec/zelmoraa), a program run from its build tree in the source tree's
// data folder. The first of the two that holds the file; the installed place
// when neither does, so that the error names where the file belongs.
QString bundledDataFile(const QString &name);

} // namespace store
