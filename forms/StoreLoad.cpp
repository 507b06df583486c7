// SPDX-License-Identifier: GPL-3.0-or-later
// How the main window reads the store: the three load steps on a thread of
// their own behind the loading panel, and the view through which the other
// windows read what was loaded.

#include "Zelmora.h"

#include "Accessible.h"
#include "ComboBox.h"
#include "Cp1251.h"
#include "EditWindow.h"
#include "RecordEdit.h"
#include "StoreFile.h"
#include "StoreView.h"
#include "Support.h"

#include <QFrame>
#include <QThreadPool>

#include <malloc.h>

// What the other windows read of the main window's store.
class TForm1::LoadedView : public StoreView {
public:
    explicit LoadedView(TForm1 *window)
        : StoreView(window)
        , m_window(window)
    {
    }

    bool isReady() const override { return m_window->isReady(); }
    qint32 count() const override { return isReady() ? qint32(m_window->Box1->Count()) : 0; }
    QString name(qint32 number) const override { return m_window->Box1->Get(qsizetype(number) - 1); }
    QByteArray fieldBytes(qint32 number, int field) const override
    {
        if (!isReady() || field < 0 || field >= store::FieldCount)
            return {};
        const qsizetype line = m_window->fieldLine(number, field);
        return line >= 0 ? store::valueAt(m_window->FileM1, line) : QByteArray();
    }
    quint64 revision() const override { return m_window->FileM1.revision(); }
    std::shared_ptr<const store::WorkingList> snapshot() const override
    {
        if (!isReady())
            return nullptr;
        return std::make_shared<const store::WorkingList>(m_window->FileM1);
    }

private:
    TForm1 *m_window;
};

void TForm1::buildView()
{
    m_view = new LoadedView(this);
    connect(m_view, &StoreView::openRequested, this, [this](qint32 number) {
        forms::runHandler([this, number] {
            openVitamin(number);
            raise();
            activateWindow();
        });
    });
}

StoreView *TForm1::storeView() const
{
    return m_view;
}

// A window closed while loading waits for the step under way; the steps
// after it are left. A write under way is finished while the windows it may
// use are all still here, what it would have said afterwards left out; the
// edit window, which holds the writer, goes before the writer does.
TForm1::~TForm1()
{
    m_stopLoading = true;
    if (m_loader.joinable())
        m_loader.join();
    m_writer.finish();
    Editor.reset();
}

void TForm1::loadStore()
{
    if (isLoading())
        return;
    clearLists();
    m_loaded = {};
    // The store held goes before the new one is read, so that a reload
    // never holds two of them; one that is provably the file is kept.
    if (!FileM1.holdsFile(store::StoreFileName))
        FileM1.Clear();
    FileM1.checkLoadable(store::StoreFileName);

    m_stopLoading = false;
    m_loader = std::thread([this] {
        try {
            // A store just written (by a write of ours, say) is left to
            // settle first, so that the three steps read it once.
            store::WorkingList::waitUntilSettled(store::StoreFileName);
            for (const auto step : { &TForm1::Button1Click, &TForm1::Button2Click, &TForm1::Button3Click }) {
                if (m_stopLoading)
                    break;
                (this->*step)(nullptr);
            }
        } catch (...) {
            m_loaded.error = std::current_exception();
        }
        try {
            if (m_loaded.vitaminsBuilt.valid())
                m_loaded.vitamins = m_loaded.vitaminsBuilt.get();
        } catch (...) {
            if (!m_loaded.error)
                m_loaded.error = std::current_exception();
        }
        QMetaObject::invokeMethod(this, forms::guarded([this] { finishLoad(); }), Qt::QueuedConnection);
    });
    showBusy();
}

// A million names and indexes take tens of milliseconds to free: they are
// freed on a thread of the pool, the GUI thread only hands them over. The
// million small pieces they were made of then go back to the system, not only
// to the allocator, so that the lists built next do not stand beside them.
void TForm1::clearLists()
{
    struct Old {
        QStringList names;
        QStringList products;
        store::TagIndex fieldLines;
        std::vector<qsizetype> nameLines;
        store::ProductIndex productIndex;
    };
    auto old = std::make_shared<Old>(Old { Box1->takeEntries(), Box2->takeEntries(), std::exchange(m_fieldLines, {}),
        std::exchange(m_nameLines, {}), std::exchange(m_productIndex, {}) });
    ListBox1.Clear();
    ListBox2->clear();
    updateRecordItems();
    QThreadPool::globalInstance()->start([old = std::move(old)]() mutable {
        old.reset();
        ::malloc_trim(0);
    });
}

// On the GUI thread, once the load steps have ended: what they prepared goes
// into the boxes, then an error of theirs is shown.
void TForm1::finishLoad()
{
    m_loader.join();
    LoadedLists loaded = std::move(m_loaded);
    m_loaded = {};
    if (loaded.vitamins) {
        Box1->setEntries(loaded.vitamins->names, std::move(loaded.vitamins->index));
        m_fieldLines = std::move(loaded.vitamins->fieldLines);
        m_nameLines = std::move(loaded.vitamins->nameLines);
        m_lastNameDropped = loaded.vitamins->lastNameDropped;
    }
    if (loaded.products)
        Box2->setEntries(*loaded.products, std::move(loaded.productIndex));
    if (loaded.foods)
        m_productIndex = std::move(*loaded.foods);
    showBusy();
    Q_EMIT storeLoaded();
    Q_EMIT m_view->changed();
    if (loaded.error)
        std::rethrow_exception(loaded.error);
}

// Steps 2 and 3 read the store again only when it is not the one FileM1
// holds (LoadFromFile would keep the lines anyway); a reload waits until step
// 1's work beside it has stopped reading FileM1.
void TForm1::reloadStore()
{
    if (FileM1.holdsFile(store::StoreFileName))
        return;
    const std::unique_lock writing(m_storeLock);
    FileM1.LoadFromFile(store::StoreFileName);
}

void TForm1::takeAddedRecord(const store::RecordFields &fields, const store::AddedRecord &added)
{
    if (!isReady())
        return;
    const qsizetype begin = FileM1.Count();
    const qint32 number = qint32(Box1->Count()) + 1;
    const bool current = added.appendedOnly && added.replaced && FileM1.heldFile() == added.replaced
        && added.number == number && added.firstLine == begin && !m_lastNameDropped;
    if (!current) {
        rereadStore();
        return;
    }
    const bool fieldsIndexed = m_fieldLines.isCurrentFor(FileM1);
    store::addRecord(FileM1, number, fields);
    const QString name = store::cp1251::decode(store::valueView(FileM1, begin));
    if (name.isEmpty()) {
        // A fresh load would leave the last record's empty name out.
        rereadStore();
        return;
    }
    Box1->appendEntry(name);
    m_nameLines.push_back(begin);
    if (fieldsIndexed)
        m_fieldLines.extend(FileM1, begin, number);
    const qint32 foods = m_productIndex.foods().size();
    m_productIndex.extend(FileM1, begin);
    addToProductList(foods);
    if (Box2->currentEntry() >= 0 || ListBox2->count() > 0)
        Box2Change(nullptr);
    // The next add finds the store it replaces held, unless another program
    // has written it since.
    if (added.written)
        FileM1.holdFile(*added.written);
    Q_EMIT m_view->changed();
}

bool TForm1::holdsReplaced(const store::ChangedRecord &changed, qint32 number) const
{
    return isReady() && changed.replaced && FileM1.heldFile() == changed.replaced && !m_lastNameDropped
        && m_nameLines.size() == size_t(Box1->Count()) && number >= 1 && number <= Box1->Count();
}

std::pair<qsizetype, qsizetype> TForm1::recordLines(qint32 number) const
{
    const size_t entry = size_t(number) - 1;
    return { m_nameLines[entry], entry + 1 < m_nameLines.size() ? m_nameLines[entry + 1] : FileM1.Count() };
}

namespace {

// The food list of the record whose lines are [first, end), as the product
// index reads it.
QByteArray foodsOf(const store::WorkingList &list, qsizetype first, qsizetype end)
{
    for (qsizetype i = first; i < end; ++i) {
        if (store::isTagLine(list, i, store::FoodTag))
            return store::valueView(list, i).toByteArray();
    }
    return {};
}

} // namespace

// The store the edit wrote is the one held with the record's lines replaced
// by the ones it wrote for it.
void TForm1::takeEditedRecord(qint32 number, const store::RecordFields &fields, const store::ChangedRecord &changed)
{
    if (!holdsReplaced(changed, number)) {
        rereadStore(number);
        return;
    }
    rememberChoice();
    m_reread->open = number;
    const auto [first, end] = recordLines(number);
    const bool fieldsIndexed = m_fieldLines.isCurrentFor(FileM1);
    const QByteArray foodsBefore = foodsOf(FileM1, first, end);
    QByteArray written = store::recordBytes(number, fields);
    // The last line's break ends it; cut as lines, it would add an empty one.
    written.chop(2);
    const qsizetype lines = FileM1.Count();
    FileM1.replaceLines(first, end - first, written);
    const qsizetype newEnd = end + FileM1.Count() - lines;
    for (size_t entry = size_t(number); entry < m_nameLines.size(); ++entry)
        m_nameLines[entry] += newEnd - end;
    if (fieldsIndexed)
        m_fieldLines.recordReplaced(FileM1, number, first, end, newEnd);
    const QString name = store::cp1251::decode(store::valueView(FileM1, first));
    if (name.isEmpty() && number == Box1->Count()) {
        // A fresh load would leave the last record's empty name out.
        rereadStore(number);
        return;
    }
    Box1->renameEntry(number - 1, name);
    m_productIndex.replaceVitamin(number, foodsBefore, foodsOf(FileM1, first, newEnd));
    finishChange(changed);
}

// The store the delete wrote is the one held without the record's lines,
// every later record numbered one lower.
void TForm1::takeRemovedRecord(qint32 number, const store::ChangedRecord &changed)
{
    const qint32 count = qint32(Box1->Count());
    // With the last record gone, a fresh load would leave out the new last
    // one's empty name.
    if (!holdsReplaced(changed, number) || (number == count && count > 1 && Box1->Get(count - 2).isEmpty())) {
        rereadStore();
        return;
    }
    rememberChoice();
    const auto [first, end] = recordLines(number);
    const bool fieldsIndexed = m_fieldLines.isCurrentFor(FileM1);
    FileM1.removeRenumbering(first, end);
    m_nameLines.erase(m_nameLines.begin() + (number - 1));
    for (size_t entry = size_t(number) - 1; entry < m_nameLines.size(); ++entry)
        m_nameLines[entry] -= end - first;
    if (fieldsIndexed)
        m_fieldLines.recordRemoved(FileM1, number, first, end);
    Box1->removeEntry(number - 1);
    m_productIndex.removeVitamin(number);
    finishChange(changed);
}

void TForm1::finishChange(const store::ChangedRecord &changed)
{
    m_productIndex.reorderFoods([this](qint32 number) {
        const qsizetype line = fieldLine(number, store::FoodField);
        return line >= 0 ? store::valueView(FileM1, line) : QByteArrayView();
    });
    refillProductList();
    // Nothing chosen, as a reload leaves it, until the choice is made again.
    ListBox1.Clear();
    Box1->selectEntry(-1);
    Box2->selectEntry(-1);
    showNothingChosen();
    // The next change finds the store it replaces held, unless another
    // program has written it since.
    if (changed.written)
        FileM1.holdFile(*changed.written);
    Q_EMIT m_view->changed();
    updateRecordItems();
    chooseAgain();
}
