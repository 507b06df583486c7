#pragma once

#include <QString>

namespace store {

// Holds an exclusive lock on the folder that holds a file, for as long as the
// object lives, so that two copies of the program never interleave a reload
// and a save of the same store. No file is created for it.
class FolderLock
{
public:
    explicit FolderLock(const QString &fileName);
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

private:
    int m_fd = -1;
};

} // namespace store
