// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into the program with QuitWhenIdle: once start-up is over, adds one
// record as a user would ("Доб. Данных В БД", the seven fields, "Добавить"),
// waits until the main window lists it, then ends. The run's peak memory is thus that of start-up and one add; its
// output ends with "added" when the add's message came.
#include "BenchStores.h"
#include "QuitWhenIdle.h"

#include "Cp1251.h"
#include "StoreWriter.h"
#include "Support.h"
#include "Unit2.h"
#include "Zelmora.h"

#include <QAction>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>

#include <array>
#include <cstdio>

namespace {

[[maybe_unused]] const bool hooked = [] {
    bench::setWhenReady([] {
        forms::setBoxHook([](const forms::ShownBox &box) {
            std::printf("%s\n",
                box.text == QStringLiteral("Запись в Базу данных произведена успешно!") ? "added"
                                                                                        : qPrintable(box.text));
        });
        Form1->N6->trigger();
        const store::RecordFields fields = bench::newRecord();
        const std::array<QPlainTextEdit *, 7> boxes
            = { Form2->Memo1, Form2->Memo2, Form2->Memo3, Form2->Memo4, Form2->Memo5, Form2->Memo6, Form2->Memo7 };
        for (size_t i = 0; i < boxes.size(); ++i)
            boxes[i]->setPlainText(store::cp1251::decode(fields[i]));
        Form2->Button3->click();
        // The add runs in the background; its message comes once the main
        // window lists the record.
        while (Form1->storeWriter().isBusy() || Form1->isLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    return true;
}();

} // namespace
