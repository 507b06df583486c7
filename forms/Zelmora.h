#pragma once

#include "ComboBox.h"
#include "Records.h"
#include "WorkingList.h"

#include <QByteArrayView>
#include <QHash>
#include <QMainWindow>
#include <QSet>
#include <QStringList>

#include <memory>
#include <vector>

class EditWindow;
class QAction;
class QFrame;
class QLabel;
class QListWidget;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QTabWidget;

// The main window: the vitamin page, where a vitamin's fields are read, and
// the product page, which lists the vitamins a food contains. Its lists are
// filled from the store once, when the window is first shown.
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
    QListWidget *ListBox2 = nullptr;

    // The invisible working lists: the store as read at start-up, the product
    // scratch list, the product index (vitamin number, food name pairs) and
    // the vitamin numbers found for the chosen food.
    store::WorkingList FileM1;
    store::WorkingList Memo1;
    store::WorkingList Memo8;
    store::WorkingList ListBox1 { store::WorkingList::OutOfRange::Fails };

    // Event handlers. Button1Click to Button3Click are the three load steps.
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

    // Shows vitamin `number` (its Box1 entry, from 1) on the vitamin page.
    void openVitamin(qint32 number);

    // The commands that change or reread the store: "Изменить запись…",
    // "Удалить запись…", "Обновить" and "Отменить последнее изменение".
    void EditRecordItemClick(QObject *);
    void DeleteRecordItemClick(QObject *);
    void ReloadItemClick(QObject *);
    void UndoItemClick(QObject *);
    // Reads the store again through the load steps, the lists emptied first.
    // Then vitamin `open` is opened when it is given, else the vitamin and
    // the food chosen before are chosen again when they are still there, on
    // the page that was shown.
    void reloadStore(qint32 open = 0);

    // The window that edits the chosen vitamin's record. A window of its own,
    // not a child: the main window's controls are found by their names.
    std::unique_ptr<EditWindow> Editor;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildFrame();
    void buildVitaminPage();
    void buildProductPage();
    void connectEvents();
    void buildStoreItems();
    void connectStoreItems();
    void updateRecordItems();
    // Back to the state before the first load: the lists empty, nothing
    // chosen, the boxes showing their first texts.
    void emptyLists();
    void showPage(int index);

    void ShowFoodSources(QByteArrayView foodList);
    static void RemoveAdjacentDuplicates(QStringList &entries);
    void AddProductsToScratch(QByteArrayView foodList, QSet<QByteArrayView> &seen);
    void AddProductIndexPairs(QByteArrayView foodList, QByteArrayView number);
    void FindVitaminsByProduct(const QString &name);

    const store::TagIndex &fieldLines();
    const std::vector<qsizetype> *foodLines(QByteArrayView food);

    bool m_shown = false;
    // Built once over FileM1 after the load steps: the line of each record's
    // last s, d, f, j and k tag line.
    store::TagIndex m_fieldLines;
    // Built once over Memo8: for each food, the indexes of its food lines, in
    // index order. The keys are views into Memo8 and are valid only while
    // Memo8 is at m_foodRevision.
    QHash<QByteArrayView, std::vector<qsizetype>> m_foodLines;
    quint64 m_foodRevision = 0;
    bool m_foodsIndexed = false;
};

extern TForm1 *Form1;
