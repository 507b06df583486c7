// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Records.h"

#include <QObject>

#include <exception>
#include <functional>
#include <thread>

namespace forms {

// Runs the program's writes to the store (add, edit, delete, the step back)
// one at a time, each on a thread of its own, so that the windows stay
// usable while gigabytes are copied. The store's write functions stay as
// they are: they lock the store's folder, save atomically and touch no
// widget; only the windows decide to run them here.
//
// The main window owns the program's one writer and hands it to the windows
// that write (the add window, the edit window); it is made before them and
// goes after them. Its destructor waits for a write under way.
class StoreWriter : public QObject {
    Q_OBJECT

public:
    StoreWriter() = default;
    ~StoreWriter() override;

    // Starts `work` on a thread of its own and returns true. Once it has
    // ended, back on the GUI thread, the writer is free again and `done` runs
    // with what `work` threw (null when it succeeded), unless `context` has
    // gone meanwhile. `work` must touch no widget and nothing the GUI thread
    // changes until `done`. While another write runs nothing is started: the
    // message says that the store is being saved, and the answer is false.
    // No write holds the store whole (each holds a word per line), so the
    // main window keeps its copy while one runs.
    bool start(QObject *context, std::function<void()> work, std::function<void(std::exception_ptr)> done);
    bool isBusy() const { return m_thread.joinable(); }
    // Waits until the write under way, if any, has ended; its `done` is then
    // left out. A window whose working copy a write uses calls it as it goes,
    // and so does the end of the program: a write is always finished, never
    // cut off.
    void finish();
    // Shows the message that the store is being saved when a write runs, and
    // then answers true: for what must wait until it has ended.
    bool refuseWhileBusy() const;

    // The add window tells of a record it has added, before it says so;
    // the main window takes it into its lists.
    void tellAdded(const store::RecordFields &fields, const store::AddedRecord &added)
    {
        Q_EMIT recordAdded(fields, added);
    }

Q_SIGNALS:
    void recordAdded(const store::RecordFields &fields, const store::AddedRecord &added);
    // A write has begun or ended (emitted on the GUI thread, before `done`).
    void busyChanged(bool busy);

private:
    void ended(quint64 write);

    std::thread m_thread;
    quint64 m_write = 0;
    std::exception_ptr m_error;
    std::function<void(std::exception_ptr)> m_done;
};

// Throws `error` again when there is one: what a write's `done` does first.
inline void rethrowIfSet(const std::exception_ptr &error)
{
    if (error)
        std::rethrow_exception(error);
}

} // namespace forms
