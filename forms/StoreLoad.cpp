// SPDX-License-Identifier: GPL-3.0-or-later
// How the main window reads the store: the three load steps on a thread of
// their own behind the loading panel, and the view through which the other
// windows read what was loaded.

#include "Zelmora.h"

#include "Accessible.h"
#include "ComboBox.h"
#include "EditWindow.h"
#include "StoreFile.h"
#include "StoreView.h"
#include "Support.h"

#include <QFrame>
#include <QListWidget>

// What the other windows read of the main window's store.
class TForm1::LoadedView : public StoreView {
public:
    explicit LoadedView(TForm1 *window)
        : StoreView(window)
        , m_window(window)
    {
    }

    bool isReady() const override { return !m_window->isLoading(); }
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
// after it are left.
TForm1::~TForm1()
{
    m_stopLoading = true;
    if (m_loader.joinable())
        m_loader.join();
}

void TForm1::loadStore()
{
    if (isLoading())
        return;
    Box1->setEntries({});
    Box2->setEntries({});
    ListBox1.Clear();
    ListBox2->clear();
    m_fieldLines = {};
    m_nameLines = {};
    m_productIndex = {};
    m_loaded = {};
    FileM1.checkLoadable(store::StoreFileName);

    showLoading(true);
    m_stopLoading = false;
    m_loader = std::thread([this] {
        try {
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
    }
    if (loaded.products)
        Box2->setEntries(*loaded.products, std::move(loaded.productIndex));
    if (loaded.foods)
        m_productIndex = std::move(*loaded.foods);
    showLoading(false);
    Q_EMIT storeLoaded();
    Q_EMIT m_view->changed();
    if (loaded.error)
        std::rethrow_exception(loaded.error);
}

void TForm1::showLoading(bool loading)
{
    m_loadingPanel->setVisible(loading);
    m_loadingPanel->raise();
    if (loading)
        forms::announce(m_loadingPanel);
    // The tabs may be switched meanwhile; the pages' controls wait.
    Panel1->setEnabled(!loading);
    Panel8->setEnabled(!loading);
    if (loading)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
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
