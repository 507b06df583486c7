// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ComboBox.h"
#include "PrefixIndex.h"
#include "ProductIndex.h"
#include "Records.h"
#include "StoreWriter.h"
#include "VitaminList.h"
#include "WorkingList.h"

#include <QByteArrayView>
#include <QMainWindow>
#include <QStringList>

#include <atomic>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <utility>
#include <vector>

class EditWindow;
class QAction;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QTabWidget;
class RationWindow;
class SearchWindow;
class SourcesWindow;
class StoreView;

namespace store {
struct ChangedRecord;
}

// The main window: the vitamin page, where a vitamin's fields are read, and
// the product page, which lists the vitamins a food contains. Its lists are
// filled from the store when the window is first shown, in the background:
// the window is on screen at once and shows that it is loading.
class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // Frame and menu.
    QTabWidget *Tab = nullptr;
    QFrame *Panel1 = nullptr;
    QFrame *Panel8 = nullptr;
    QMenuBar *MainMenu1 = nullptr;
    QMenu *N1 = nullptr;
    QAction *N6 = nullptr;
    QAction *EditRecordItem = nullptr;
    QAction *DeleteRecordItem = nullptr;
    QAction *ReloadItem = nullptr;
    QAction *UndoItem = nullptr;
    QAction *N2 = nullptr;
    QMenu *N3 = nullptr;
    QAction *N5 = nullptr;
    // "Поиск…" in "Файл", Ctrl+F: the search window.
    QAction *searchAction = nullptr;
    // "Рацион на день…" in "Файл", Ctrl+R, and "Состав продукта…" in the
    // context menus of Box2 and ListBox2: the ration window.
    QAction *rationAction = nullptr;
    QAction *foodCompositionAction = nullptr;
    // "Источники сведений" in "Справка": the sources window.
    QAction *sourcesAction = nullptr;

    // Vitamin page.
    forms::ComboBox *Box1 = nullptr;
    QPlainTextEdit *Memo2 = nullptr;
    QFrame *Panel2 = nullptr;
    QLabel *Label1 = nullptr;
    QPlainTextEdit *Memo3 = nullptr;
    QFrame *Panel3 = nullptr;
    QLabel *Label3 = nullptr;
    QPlainTextEdit *Memo4 = nullptr;
    QFrame *Panel4 = nullptr;
    QLabel *Label2 = nullptr;
    QPlainTextEdit *Memo5 = nullptr;
    QFrame *Panel5 = nullptr;
    QLabel *Label4 = nullptr;
    QPlainTextEdit *Memo6 = nullptr;

    // Product page.
    forms::ComboBox *Box2 = nullptr;
    QFrame *Panel6 = nullptr;
    QLabel *Label6 = nullptr;
    forms::VitaminList *ListBox2 = nullptr;

    // The invisible working lists: the store as read at start-up, the product
    // scratch list and the vitamin numbers found for the chosen food. The
    // product index is a table from food to vitamin numbers (productIndex());
    // its numbered line pairs are store::productIndexLines(FileM1).
    store::WorkingList FileM1;
    store::WorkingList Memo1;
    store::WorkingList ListBox1 { store::WorkingList::OutOfRange::Fails };

    // Reads the store and fills the lists, the product index and the two
    // boxes' completion indexes; FormShow runs it, and it may be run again
    // on a loaded window (after the store has changed, say). It empties the
    // lists, checks at once that the store can be opened (the error box comes
    // from here, before the lists are touched further), and then runs the
    // three load steps on a thread of their own while the window shows
    // "Загрузка справочника…" over the pages, with the pages disabled and a
    // busy cursor. Back on the GUI thread it fills the boxes and emits
    // storeLoaded(). Until then the GUI thread must not touch FileM1; a
    // second run while loading does nothing.
    void loadStore();
    bool isLoading() const { return m_loader.joinable(); }
    // Whether the lists and FileM1 are filled: not while loading.
    bool isReady() const { return !isLoading(); }
    const store::ProductIndex &productIndex() const { return m_productIndex; }

    // Event handlers. Button1Click to Button3Click are the three load steps;
    // they run on the loading thread, read FileM1 and prepare what the boxes
    // will show, and touch no widget.
    void FormShow(QObject *);
    void TabChange(QObject *);
    void N2Click(QObject *);
    void N5Click(QObject *);
    void N6Click(QObject *);
    void Button1Click(QObject *);
    void Box1Change(QObject *);
    void Button2Click(QObject *);
    void Button3Click(QObject *);
    void Box2Change(QObject *);
    void ListBox2DblClick(QObject *);
    void ListBox2KeyPress(QObject *);
    void openSearch(QObject *);
    // The ration window; from "Состав продукта…" with Box2's food chosen.
    void openRation(QObject *sender);
    void openSources(QObject *);

    // Shows vitamin `number` (its Box1 entry, from 1) on the vitamin page;
    // while the store is loading, nothing.
    void openVitamin(qint32 number);
    // The search window, made at its first opening; null until then.
    SearchWindow *searchWindow() const { return m_search; }
    // The ration window, made at its first opening; null until then.
    RationWindow *rationWindow() const { return m_ration; }
    // The sources window, made at its first opening; null until then.
    SourcesWindow *sourcesWindow() const { return m_sources; }
    // The loaded records as the other windows read them; its openRequested
    // opens a vitamin here and brings this window to the front.
    StoreView *storeView() const;

    // The commands that change or reread the store: "Изменить запись…",
    // "Удалить запись…", "Обновить" and "Отменить последнее изменение".
    void EditRecordItemClick(QObject *);
    void DeleteRecordItemClick(QObject *);
    void ReloadItemClick(QObject *);
    void UndoItemClick(QObject *);
    // Reads the store again (loadStore), nothing chosen meanwhile. Once it is
    // loaded, vitamin `open` is opened when it is given, else the vitamin and
    // the food chosen before are chosen again when they are still there, on
    // the page that was shown. While the store is loading, nothing.
    void rereadStore(qint32 open = 0);

    // The window that edits the chosen vitamin's record. A window of its own,
    // not a child: the main window's controls are found by their names.
    std::unique_ptr<EditWindow> Editor;

    // The program's one writer of the store, for the windows that write
    // (Editor, the add window): they are made after this window and go
    // before it.
    forms::StoreWriter &storeWriter() { return m_writer; }

Q_SIGNALS:
    // The store has been read again and the lists filled (or, after an
    // error, filled as far as the load got): anything built over FileM1 or
    // the boxes' entries must be built again. Emitted on the GUI thread.
    void storeLoaded();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildFrame();
    void buildSearchItem();
    void buildSourcesItem();
    void buildVitaminPage();
    void buildProductPage();
    void buildView();
    void connectEvents();
    void buildStoreItems();
    void connectStoreItems();
    void updateRecordItems();
    // Nothing chosen, as before the first load: the boxes show their first
    // texts and the vitamin page's text boxes are empty.
    void showNothingChosen();
    void chooseAgain();
    void rememberChoice();
    // Empties the lists and indexes built over FileM1.
    void clearLists();
    void showPage(int index);
    // The loading panel over the pages, with the pages disabled and a busy
    // cursor, while the store loads or a write runs.
    void showBusy();
    void finishLoad();
    // A record the add window has added joins the lists and indexes where
    // they stand, as a fresh load of the new store would list it, when they
    // were built from the store the add replaced and the add only appended
    // to it; otherwise the store is read again.
    void takeAddedRecord(const store::RecordFields &fields, const store::AddedRecord &added);
    void reloadStore();
    // The same for record `number` saved as `fields` by the edit window,
    // and for record `number` deleted: when the lists and indexes were
    // built from the store the change replaced, they are changed where they
    // stand, as a fresh load of the new store would show them, and the
    // choice is made again as after a reload; otherwise the store is read
    // again.
    void takeEditedRecord(qint32 number, const store::RecordFields &fields, const store::ChangedRecord &changed);
    void takeRemovedRecord(qint32 number, const store::ChangedRecord &changed);
    // Whether the lists and indexes were built from the store `changed`
    // replaced, and record `number` is one of them.
    bool holdsReplaced(const store::ChangedRecord &changed, qint32 number) const;
    // The lines of record `number` in FileM1: [first, end).
    std::pair<qsizetype, qsizetype> recordLines(qint32 number) const;
    // After a change taken in place: Box2 with the product index's foods,
    // the store held as written, the other windows told, and the choice
    // made again.
    void finishChange(const store::ChangedRecord &changed);

    void ShowFoodSources(QByteArrayView foodList);
    static void RemoveAdjacentDuplicates(QStringList &entries);
    void AddProductsToScratch(const store::FoodSet &foods);
    // Box2 with the product index's foods from number `first` on as well.
    void addToProductList(qint32 first);
    // Box2 with the product index's foods as a fresh load lists them, when
    // they are not what it lists already.
    void refillProductList();
    void FindVitaminsByProduct(const QString &name);

    const store::TagIndex &fieldLines();
    // The line of record `number`'s field `field` (a place in store::Fields)
    // in FileM1, -1 for none: the name's is the number-th name tag line, the
    // others' the last tag line with the record's number.
    qsizetype fieldLine(qint32 number, int field);

    bool m_shown = false;
    // A write under way when the window goes is finished first (~TForm1).
    forms::StoreWriter m_writer;
    SearchWindow *m_search = nullptr;
    RationWindow *m_ration = nullptr;
    SourcesWindow *m_sources = nullptr;
    class LoadedView;
    LoadedView *m_view = nullptr;
    // Built over FileM1 by the load: the line of each record's last tag line
    // of every field but the name (store::DetailTags), and of each record's
    // name tag line.
    store::TagIndex m_fieldLines;
    std::vector<qsizetype> m_nameLines;
    // Whether the last record's empty name was left out of Box1.
    bool m_lastNameDropped = false;
    store::ProductIndex m_productIndex;

    // What the load steps prepare on the loading thread, taken over by the
    // GUI thread once the thread has ended. A step that did not finish
    // leaves its part unset.
    struct VitaminList {
        bool lastNameDropped = false;
        QStringList names;
        std::vector<qsizetype> nameLines;
        std::unique_ptr<store::PrefixIndex> index;
        store::TagIndex fieldLines;
    };
    struct LoadedLists {
        std::future<VitaminList> vitaminsBuilt;
        std::optional<VitaminList> vitamins;
        std::optional<QStringList> products;
        std::unique_ptr<store::PrefixIndex> productIndex;
        std::optional<store::ProductIndex> foods;
        quint64 foodsRevision = 0;
        std::exception_ptr error;
    };
    LoadedLists m_loaded;
    std::thread m_loader;
    // Held shared by step 1's work beside steps 2 and 3 while it reads
    // FileM1, and exclusively by a reload of FileM1 during the load.
    std::shared_mutex m_storeLock;
    // Set when the window goes while loading: the steps not yet begun are left.
    std::atomic<bool> m_stopLoading { false };
    // What was chosen when rereadStore began, chosen again once the store
    // is loaded.
    struct Choice {
        qsizetype vitamin;
        QString vitaminName;
        qsizetype food;
        QString foodName;
        int page;
        qint32 open;
    };
    std::optional<Choice> m_reread;
    QFrame *m_loadingPanel = nullptr;
    QLabel *m_loadingLabel = nullptr;
    QProgressBar *m_loadingBar = nullptr;
};

extern TForm1 *Form1;
