// The grid list with 1000 rows: loading the rows into the list's model and
// then 1000 single-row updates, each announced to the shown list as one
// change and painted when the event loop runs. Each case is timed as a
// whole (the target for each is below 50 ms; a frame is 16 ms).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStringList>

#include "ui/controls/pyxlistctrl.h"
#include "ui/controls/pyxlistmodel.h"

#include <vector>

namespace {

constexpr int kRows = 1000;
constexpr int kColumns = 8;

void ensureApp() {
    if (QApplication::instance() != nullptr)
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_ui_grid";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

QStringList rowTexts(int row, int serial) {
    QStringList texts;
    for (int c = 0; c < kColumns; ++c)
        texts.append(QStringLiteral("T%1-%2.%3").arg(row, 4, 10, QLatin1Char('0')).arg(c).arg(serial));
    return texts;
}

std::vector<QStringList> allRows() {
    std::vector<QStringList> rows;
    rows.reserve(kRows);
    for (int r = 0; r < kRows; ++r)
        rows.push_back(rowTexts(r, 0));
    return rows;
}

// Gives the list its columns (and rows, when given), shows it and lets it
// settle.
void showList(CPyxListCtrl& list, const std::vector<QStringList>* rows = nullptr) {
    list.resize(800, 600);
    for (int c = 0; c < kColumns; ++c)
        list.InsertColumn(c, QStringLiteral("Column %1").arg(c), nomi::ui::LVCFMT_LEFT, 90);
    if (rows != nullptr)
        list.ListModel()->AppendRows(*rows);
    list.show();
    QApplication::processEvents();
}

// 1000 rows into the model of a shown list, painted once.
void BM_LoadRows(benchmark::State& state) {
    ensureApp();
    const std::vector<QStringList> rows = allRows();
    for (auto _ : state) {
        state.PauseTiming();
        CPyxListCtrl list;
        showList(list);
        state.ResumeTiming();

        list.ListModel()->AppendRows(rows);
        list.viewport()->repaint();

        state.PauseTiming();
        benchmark::DoNotOptimize(list.GetItemCount());
        list.hide();
        state.ResumeTiming();
    }
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_LoadRows)->Unit(benchmark::kMillisecond);

// The same rows through the list's own InsertItem, one at a time.
void BM_InsertItems(benchmark::State& state) {
    ensureApp();
    const std::vector<QStringList> rows = allRows();
    for (auto _ : state) {
        state.PauseTiming();
        CPyxListCtrl list;
        showList(list);
        state.ResumeTiming();

        for (int r = 0; r < kRows; ++r) {
            list.InsertItem(r, rows[r][0]);
            for (int c = 1; c < kColumns; ++c)
                list.SetItemText(r, c, rows[r][c]);
        }
        QApplication::processEvents();

        state.PauseTiming();
        list.hide();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InsertItems)->Unit(benchmark::kMillisecond);

// 1000 single-row updates (every column of a row) on a shown list of 1000
// rows; each update is announced and handled by the view before the next,
// and the list is painted at the end.
void BM_RowUpdates(benchmark::State& state) {
    ensureApp();
    CPyxListCtrl list;
    const std::vector<QStringList> rows = allRows();
    showList(list, &rows);
    CPyxListModel* model = list.ListModel();
    int serial = 0;
    int announcements = 0;
    QObject::connect(model, &QAbstractItemModel::dataChanged, [&] { ++announcements; });
    for (auto _ : state) {
        ++serial;
        for (int i = 0; i < kRows; ++i) {
            const int row = (i * 7) % kRows;
            model->SetRowTexts(row, rowTexts(row, serial));
            model->Flush();
        }
        QApplication::processEvents();
    }
    state.counters["updates"] = kRows;
    state.counters["announcements_per_update"] =
        benchmark::Counter(double(announcements) / (double(state.iterations()) * kRows));
}
BENCHMARK(BM_RowUpdates)->Unit(benchmark::kMillisecond);

// The same updates cell by cell through SetItemText, as a dialog fills a
// row: the changes of one row reach the view as one announcement.
void BM_CellUpdates(benchmark::State& state) {
    ensureApp();
    CPyxListCtrl list;
    const std::vector<QStringList> rows = allRows();
    showList(list, &rows);
    int serial = 0;
    for (auto _ : state) {
        ++serial;
        for (int i = 0; i < kRows; ++i) {
            const int row = (i * 7) % kRows;
            const QStringList texts = rowTexts(row, serial);
            for (int c = 0; c < kColumns; ++c)
                list.SetItemText(row, c, texts[c]);
            list.ListModel()->Flush();
        }
        QApplication::processEvents();
    }
}
BENCHMARK(BM_CellUpdates)->Unit(benchmark::kMillisecond);

} // namespace
