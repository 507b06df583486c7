// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

namespace store {
class WorkingList;
}

// The records the main window has loaded, as the other windows read them:
// they are handed this view, never the main window itself. Records are
// numbered from 1 in the order of the vitamin list; a field is its place in
// store::Fields. The main window provides the view and connects its
// openRequested; the windows connect changed.
class StoreView : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Whether the records can be read: not while the store is being loaded.
    virtual bool isReady() const = 0;
    // How many records there are; 0 while not ready.
    virtual qint32 count() const = 0;
    // The record's name as the vitamin list shows it.
    virtual QString name(qint32 number) const = 0;
    // The store's bytes of the record's field as the vitamin page reads it
    // (at most store::WorkingList::GetLimit of them); empty for a field the
    // record lacks.
    virtual QByteArray fieldBytes(qint32 number, int field) const = 0;
    // Changes whenever the store has been loaded or changed: what was built
    // over the records at another revision is stale.
    virtual quint64 revision() const = 0;
    // The loaded lines, for work off the GUI thread: a copy that shares the
    // store's bytes and stays valid whatever the main window does meanwhile.
    // Null while not ready.
    virtual std::shared_ptr<const store::WorkingList> snapshot() const = 0;

    // Asks the main window to show record `number` on its vitamin page.
    void requestOpen(qint32 number) { Q_EMIT openRequested(number); }

Q_SIGNALS:
    // The records have been loaded again or changed: revision() is new.
    void changed();
    void openRequested(qint32 number);
};
