// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreWriter.h"

#include "Support.h"

#include <QCoreApplication>
#include <QPointer>

#include <utility>

using namespace Qt::StringLiterals;

namespace forms {

namespace {

// Runs one write at a time on its own thread and brings its end back to the writer's thread as a
// queued call to ended(). A joinable m_thread is the busy mark, so the writer stays busy after the
// work has returned, until ended() or finish() joins it. Whichever joins first settles the write.
const auto StillSaving = u"Справочник ещё сохраняется. Дождитесь конца сохранения и повторите."_s;

} // namespace

StoreWriter::~StoreWriter()
{
    finish();
}

bool StoreWriter::refuseWhileBusy() const
{
    if (!isBusy())
        return false;
    showMessage(StillSaving);
    return true;
}

bool StoreWriter::start(QObject *context, std::function<void()> work, std::function<void(std::exception_ptr)> done)
{
    if (refuseWhileBusy())
        return false;
    // The number marks a late call: if finish() settled write 1 and write 2 has begun, ended(1)
    // finds 2 here and returns.
    const quint64 write = ++m_write;
    m_error = nullptr;
    m_done = [context = QPointer<QObject>(context), done = std::move(done)](std::exception_ptr error) {
        if (context)
            done(error);
    };
    m_thread = std::thread([this, write, work = std::move(work)] {
        try {
            work();
        } catch (...) {
            m_error = std::current_exception();
        }
        QMetaObject::invokeMethod(
            this, [this, write] { ended(write); }, Qt::QueuedConnection);
    });
    Q_EMIT busyChanged(true);
    return true;
}

void StoreWriter::ended(quint64 write)
{
    // A write that finish() waited for has had its end already.
    if (write != m_write || !m_thread.joinable())
        return;
    m_thread.join();
    // Both members are emptied before `done` runs, so `done` may itself start the next write.
    const auto done = std::exchange(m_done, nullptr);
    const std::exception_ptr error = std::exchange(m_error, nullptr);
    Q_EMIT busyChanged(false);
    runHandler([&] { done(error); });
}

void StoreWriter::finish()
{
    if (!m_thread.joinable())
        return;
    m_thread.join();
    m_done = nullptr;
    m_error = nullptr;
    Q_EMIT busyChanged(false);
}

} // namespace forms
