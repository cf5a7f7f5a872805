// The grid list with 1000 rows: loading the rows into the list's model and
// then 1000 single-row updates, each announced to the shown list as one
// change and painted when the event loop runs. Each case is timed as a
// whole; the load and the updates are measured against a bare baseline in
// the same iteration (a plain table model of the same texts in a plain
// table view), counters grid_ms, bare_ms and ratio in thread CPU time. The
// goal for each is one frame (16 ms).

#include <benchmark/benchmark.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QStringList>
#include <QTableView>

#include <ctime>

#include "ui/controls/pyxlistctrl.h"
#include "ui/controls/pyxlistmodel.h"

#include <vector>

namespace {

constexpr int kRows = 1000;
constexpr int kColumns = 8;

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The baseline: rows of texts in a plain model and view.
class BareModel final : public QAbstractTableModel {
public:
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kColumns; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || index.row() >= int(rows.size()))
            return {};
        return rows[size_t(index.row())].value(index.column());
    }
    void Append(const std::vector<QStringList>& texts) {
        beginInsertRows({}, int(rows.size()), int(rows.size() + texts.size()) - 1);
        rows.insert(rows.end(), texts.begin(), texts.end());
        endInsertRows();
    }
    void SetRow(int row, const QStringList& texts) {
        rows[size_t(row)] = texts;
        emit dataChanged(index(row, 0), index(row, kColumns - 1));
    }
    std::vector<QStringList> rows;
};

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
    double gridSeconds = 0, bareSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CPyxListCtrl list;
        showList(list);
        BareModel bare;
        QTableView bareView;
        bareView.setModel(&bare);
        bareView.resize(800, 600);
        bareView.show();
        QApplication::processEvents();
        state.ResumeTiming();

        const double t0 = threadSeconds();
        list.ListModel()->AppendRows(rows);
        list.viewport()->repaint();
        const double t1 = threadSeconds();
        bare.Append(rows);
        bareView.viewport()->repaint();
        const double t2 = threadSeconds();
        gridSeconds += t1 - t0;
        bareSeconds += t2 - t1;

        state.PauseTiming();
        benchmark::DoNotOptimize(list.GetItemCount());
        list.hide();
        bareView.hide();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["rows"] = kRows;
    state.counters["grid_ms"] = gridSeconds / n * 1e3;
    state.counters["bare_ms"] = bareSeconds / n * 1e3;
    state.counters["ratio"] = gridSeconds / bareSeconds;
    state.counters["goal_ms"] = 16;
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
    BareModel bare;
    bare.Append(rows);
    QTableView bareView;
    bareView.setModel(&bare);
    bareView.resize(800, 600);
    bareView.show();
    QApplication::processEvents();
    double gridSeconds = 0, bareSeconds = 0;
    for (auto _ : state) {
        ++serial;
        std::vector<QStringList> texts;
        texts.reserve(kRows);
        for (int i = 0; i < kRows; ++i)
            texts.push_back(rowTexts((i * 7) % kRows, serial));
        const double t0 = threadSeconds();
        for (int i = 0; i < kRows; ++i) {
            const int row = (i * 7) % kRows;
            model->SetRowTexts(row, texts[size_t(i)]);
            model->Flush();
        }
        QApplication::processEvents();
        const double t1 = threadSeconds();
        for (int i = 0; i < kRows; ++i)
            bare.SetRow((i * 7) % kRows, texts[size_t(i)]);
        QApplication::processEvents();
        const double t2 = threadSeconds();
        gridSeconds += t1 - t0;
        bareSeconds += t2 - t1;
    }
    const double n = double(state.iterations());
    state.counters["grid_ms"] = gridSeconds / n * 1e3;
    state.counters["bare_ms"] = bareSeconds / n * 1e3;
    state.counters["ratio"] = gridSeconds / bareSeconds;
    state.counters["goal_ms"] = 16;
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
