// The output bar's LoadAllLists of five list files of 10 000 rows each, on
// the offscreen platform, against a baseline of reading the same files and
// splitting them into lines and cells. The target: LoadAllLists within 3x
// of the baseline. BM_LoadAllLists runs the baseline itself, alternately
// with each load, and reports the ratio as the counter "x_baseline".

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "core/util/workfolder.h"
#include "mainwnd/outputbar/outputbar.h"
#include "mainwnd/outputbar/outputlistfile.h"
#include "platform/text/codepage.h"

using namespace nomi::mainwnd;

namespace {

constexpr int kRows = 10000;
const QString kCashier = QStringLiteral("bench");

void ensureApp()
{
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench_outputbar";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

// A work folder with the five list files, written once.
QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    static bool written = false;
    if (!written) {
        written = true;
        nomi::core::setWorkFolder(dir.path());
        for (int list = 0; list < kOutputListCount; ++list) {
            const int columns = int(ListHeaders(OutputList(list)).size());
            QByteArray bytes;
            for (int i = 0; i < kRows; ++i) {
                QStringList cells{QStringLiteral("08:%1:%2").arg(i / 60 % 60).arg(i % 60), QStringLiteral("充值"),
                                  QStringLiteral("王小明"), QStringLiteral("%1").arg(i, 10, 10, QLatin1Char('0')),
                                  QStringLiteral("50.00"), QStringLiteral("赠送:5.00,押金:20.00,备注 %1").arg(i)};
                bytes += ListFileLine(cells, columns);
            }
            AppendListLine(ListFilePath(kCashier, OutputList(list)), bytes);
        }
    }
    return dir;
}

// Reading each file whole and splitting it at '\n' and '|'.
qint64 baselineOnce()
{
    qint64 cells = 0;
    for (int list = 0; list < kOutputListCount; ++list) {
        QFile file(ListFilePath(kCashier, OutputList(list)));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = nomi::platform::fromAnsi(file.readAll()).trimmed();
        for (const QString& line : text.split(u'\n'))
            cells += line.split(u'|').size();
    }
    return cells;
}

void BM_ReadAndSplitBaseline(benchmark::State& state)
{
    folder();
    for (auto _ : state)
        benchmark::DoNotOptimize(baselineOnce());
}
BENCHMARK(BM_ReadAndSplitBaseline)->Unit(benchmark::kMillisecond);

void BM_LoadAllLists(benchmark::State& state)
{
    ensureApp();
    folder();
    OutputBarServices services;
    services.cashierName = [] { return kCashier; };
    services.localModeState = [] { return 0; };
    COutputBar bar(nullptr, services);
    bar.resize(900, 220);
    // The baseline of this run, timed beside each load (outside the
    // benchmark's own timing).
    QElapsedTimer timer;
    qint64 total = 0;
    qint64 baselineTotal = 0;
    for (auto _ : state) {
        timer.start();
        bar.LoadAllLists();
        total += timer.nsecsElapsed();
        state.PauseTiming();
        timer.start();
        benchmark::DoNotOptimize(baselineOnce());
        baselineTotal += timer.nsecsElapsed();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(bar.List(OutputList::Operation)->RowCount());
    state.counters["x_baseline"] = baselineTotal > 0 ? double(total) / double(baselineTotal) : 0.0;
}
BENCHMARK(BM_LoadAllLists)->Unit(benchmark::kMillisecond);

} // namespace
