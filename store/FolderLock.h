#pragma once

#include <QString>

namespace store {

// The file a save of `fileName` replaces: a symbolic link is followed to its
// final target, as the save itself does.
QString replacedFile(const QString &fileName);

// Holds an exclusive lock on the folder that holds a file (the target's folder
// for a symbolic link), for as long as the object lives, so that two copies of
// the program never interleave a reload and a save of the same store, even
// when they reach it by different names. No file is created for it.
class FolderLock {
public:
    explicit FolderLock(const QString &fileName);
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

private:
    int m_fd = -1;
};

} // namespace store
