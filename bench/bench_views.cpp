// The terminal and online-member views of a café on the offscreen platform,
// with the database as the program has it (data source NETBAR with the
// reporting members' rows, see benchcafe.h):
//   - the status stream: one second of traffic per iteration, every
//     terminal reporting once, through the frame reader and the dispatcher
//     into the terminal view, then one pass of the event loop (the view
//     takes the changed rows into its grid at the pass's end) and its
//     repaint; at 100, 1000 and 5000 terminals;
//   - a full reload of each grid at 1000 rows;
//   - 1000 row updates of each grid, then the repaint.
// Each is measured against a bare baseline in the same iteration: a plain
// table model of the same texts in a plain table view (the stream's
// baseline decodes each report and writes its row's texts).
//
// The status stream once more against plain Qt's own change for the same
// visible result (BM_StatusStreamAgainstPlainQt): two table views over
// standard item models of n rows, each report rewriting six cells of its
// row in both (the texts made beforehand), then one repaint per second of
// traffic; at 1000 and 5000 terminals. Goals: at most 1.05 times plain
// Qt's cost at 1000 terminals and 1.25 times at 5000. In the same
// iteration the link alone (frame reader, dispatcher, terminal and
// online-member lists of a server without views) takes the same second:
// goal, at 5000 terminals, under a third of plain Qt's change
// (link_ratio against link_goal_ratio).
//
// Counters (thread CPU time): the view's figure, the baseline's and their
// ratio; for the stream, per report. Goals, as ratios to the baseline measured in the same run (they
// hold from one machine to another): the stream through the link and the
// views at most 1.25 times the baseline's cost up to 1000 terminals and 1.5
// times at 5000 (goal_ratio; core_pct, the share of a core, is information
// only); each reload and each 1000 updates below one frame (16 ms).

#include <benchmark/benchmark.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QStandardItemModel>
#include <QTableView>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "benchcafe.h"
#include "terminals/activemember.h"
#include "terminals/activememberlist.h"
#include "terminals/bufferprocess.h"
#include "terminals/computerinfo.h"
#include "terminals/lantorpacket.h"
#include "terminals/lantorrecords.h"
#include "terminals/localserver.h"
#include "terminals/views/activememberview.h"
#include "terminals/views/computergrid.h"
#include "terminals/views/computerlistview.h"

using namespace nomi::terminals;
using namespace benchcafe;

namespace {

void ensureApp()
{
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench_views";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

// The baseline's model: rows of texts, nothing else.
class BareModel final : public QAbstractTableModel {
public:
    explicit BareModel(int columns) : m_columns(columns) {}
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_columns; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || index.row() >= int(rows.size()))
            return {};
        return rows[size_t(index.row())].value(index.column());
    }
    void Reload(std::vector<QStringList> texts)
    {
        beginResetModel();
        rows = std::move(texts);
        endResetModel();
    }
    void SetRow(int row, const QStringList& texts)
    {
        rows[size_t(row)] = texts;
        emit dataChanged(index(row, 0), index(row, m_columns - 1));
    }
    std::vector<QStringList> rows;

private:
    int m_columns;
};

struct BareView {
    BareModel model{15};
    QTableView view;
    BareView()
    {
        view.setModel(&model);
        view.resize(1200, 800);
        view.show();
    }
};

// The bare work of the stream: each report decoded, its row's texts written.
class BareHandler final : public IPacketHandler {
public:
    explicit BareHandler(BareModel& model) : m_model(model) {}
    bool Process(const char* packet, int length) override
    {
        if (length < kHeaderSize + kStatusRecordSize)
            return false;
        const CComputerInfo info(packet + kHeaderSize);
        const QString key = info.GetTermId() + QLatin1Char('+') + info.GetIP();
        auto it = m_rowOf.constFind(key);
        if (it == m_rowOf.constEnd()) {
            it = m_rowOf.insert(key, int(m_model.rows.size()));
            std::vector<QStringList> rows = m_model.rows;
            rows.push_back({});
            m_model.Reload(std::move(rows));
        }
        m_model.SetRow(*it, CComputerGridCtrl::RowTexts(info));
        return true;
    }
    void OnConnected() override {}
    void OnClosed() override {}

private:
    BareModel& m_model;
    QHash<QString, int> m_rowOf;
};

CActiveMember onlineMember(int i)
{
    CActiveMember m;
    m.memberId = kFirstMember + i;
    m.netId = QString::asprintf("NET%06d", i);
    m.SetTermId(QString::asprintf("T%04d", i + 1));
    m.isOnline = m.isActive = 1;
    m.lastRemainAmount = 1000 + i;
    m.activationTime = m.checkinTime = QDateTime(QDate(2024, 5, 17), QTime(8, i % 60));
    return m;
}

// A café of `terminals` terminals, every one in use, shown in both views.
struct Cafe {
    explicit Cafe(int terminals) : count(terminals)
    {
        ensureApp();
        view = std::make_unique<CComputerListView>(&server);
        view->resize(1200, 800);
        view->show();
        CActiveMemberList& members = server.GetOnlineMembers();
        for (int i = 0; i < count; ++i)
            members.AddOrUpdate(onlineMember(i), false);
        reader.Append(terminalListPacket(count));
        // A list of more terminals than one packet holds is not taken: the
        // first second of reports adds them, before any measuring.
        feed(reader, statusSeconds(count).front());
        memberView = std::make_unique<CActiveMemberView>(&server, nullptr, false);
        memberView->resize(1200, 800);
        memberView->show();
        memberView->RefreshGrid(true);
        QCoreApplication::processEvents();
    }
    int count;
    CLocalServer server;
    CBufferProcess framer{&server.GetDispatcher()};
    FrameReader reader{framer};
    std::unique_ptr<CComputerListView> view;
    std::unique_ptr<CActiveMemberView> memberView;
};

// The link without views, set up as the café's: the same online members,
// the terminal list and the first second of reports taken. After each
// second the changes are taken off the lists, as the views take them.
struct LinkAlone {
    LinkAlone(int terminals, const QByteArray& firstSecond)
    {
        CActiveMemberList& members = server.GetOnlineMembers();
        for (int i = 0; i < terminals; ++i)
            members.AddOrUpdate(onlineMember(i), false);
        reader.Append(terminalListPacket(terminals));
        Feed(firstSecond);
    }
    void Feed(const QByteArray& bytes)
    {
        feed(reader, bytes);
        while (server.GetComputerList().GetNextChanged() >= 0) {
        }
        while (server.GetOnlineMembers().PopChangedId() != 0) {
        }
    }
    CLocalServer server;
    CBufferProcess framer{&server.GetDispatcher()};
    FrameReader reader{framer};
};

// Feeds the stream to the views and to each baseline: one second of
// traffic per iteration, the seconds in turn, given to every part one after
// the other. Returns each part's thread CPU time.
template <size_t N>
std::array<double, N> streamSeconds(benchmark::State& state, const std::array<std::function<void(int second)>, N>& parts)
{
    std::array<double, N> spent{};
    int round = 0;
    for (auto _ : state) {
        const int second = round++ % kSeconds;
        for (size_t p = 0; p < N; ++p) {
            const double t0 = threadSeconds();
            parts[p](second);
            spent[p] += threadSeconds() - t0;
        }
    }
    return spent;
}

void BM_StatusStreamThroughViews(benchmark::State& state)
{
    const int terminals = int(state.range(0));
    if (!database().ok) {
        state.SkipWithError("needs the private database (run under scripts/common.sh's start_database)");
        return;
    }
    Cafe cafe(terminals);
    const std::vector<QByteArray> seconds = statusSeconds(terminals);
    BareView bareView;
    BareHandler bare(bareView.model);
    CBufferProcess bareFramer(&bare);
    FrameReader bareReader(bareFramer);
    feed(bareReader, seconds[0]);
    QCoreApplication::processEvents();

    const auto [viewSeconds, bareSeconds] = streamSeconds<2>(state, {
        [&](int s) {
            feed(cafe.reader, seconds[size_t(s)]);
            QCoreApplication::processEvents();
        },
        [&](int s) {
            feed(bareReader, seconds[size_t(s)]);
            QCoreApplication::processEvents();
        },
    });
    if (cafe.view->Grid()->Model()->Count() != terminals)
        state.SkipWithError("the terminal grid has the wrong size");
    reportStream(state, terminals, viewSeconds, bareSeconds, terminals <= 1000 ? 1.25 : 1.5);
}

// Plain Qt's grids for the same visible change: two table views over
// standard item models of n rows and the grids' columns, every cell an item.
struct PlainQtGrids {
    static constexpr int kColumns = 15;
    // The six cells a report rewrites: status, check-in time, time used,
    // amount, balance, user name.
    static constexpr int kChanged[6] = {1, 4, 6, 7, 8, 9};
    QStandardItemModel terminals, members;
    QTableView terminalView, memberView;
    explicit PlainQtGrids(int rows) : terminals(rows, kColumns), members(rows, kColumns)
    {
        for (QStandardItemModel* model : {&terminals, &members})
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < kColumns; ++c)
                    model->setItem(r, c, new QStandardItem(QStringLiteral("-")));
        terminalView.setModel(&terminals);
        memberView.setModel(&members);
        for (QTableView* view : {&terminalView, &memberView}) {
            view->resize(1200, 800);
            view->show();
        }
    }
};

void BM_StatusStreamAgainstPlainQt(benchmark::State& state)
{
    const int terminals = int(state.range(0));
    if (!database().ok) {
        state.SkipWithError("needs the private database (run under scripts/common.sh's start_database)");
        return;
    }
    Cafe cafe(terminals);
    const std::vector<QByteArray> seconds = statusSeconds(terminals);
    PlainQtGrids plain(terminals);
    // Each second's six texts per report, as the reports make them.
    std::vector<std::vector<QStringList>> texts(kSeconds);
    for (int s = 0; s < kSeconds; ++s)
        for (int i = 0; i < terminals; ++i) {
            const QStringList row = CComputerGridCtrl::RowTexts(CComputerInfo(terminal(i, s + 1).Build().constData()));
            QStringList six;
            for (const int c : PlainQtGrids::kChanged)
                six << row.value(c);
            texts[size_t(s)].push_back(six);
        }
    LinkAlone link(terminals, seconds.front());
    QCoreApplication::processEvents();

    const auto [viewSeconds, plainSeconds, linkSeconds] = streamSeconds<3>(state, {
        [&](int s) {
            feed(cafe.reader, seconds[size_t(s)]);
            QCoreApplication::processEvents();
        },
        [&](int s) {
            const std::vector<QStringList>& rows = texts[size_t(s)];
            for (int i = 0; i < terminals; ++i)
                for (int c = 0; c < 6; ++c) {
                    const QString& text = rows[size_t(i)][c];
                    plain.terminals.item(i, PlainQtGrids::kChanged[c])->setText(text);
                    plain.members.item(i, PlainQtGrids::kChanged[c])->setText(text);
                }
            QCoreApplication::processEvents();
        },
        [&](int s) { link.Feed(seconds[size_t(s)]); },
    });
    if (cafe.view->Grid()->Model()->Count() != terminals || link.server.GetComputerList().GetCount() != terminals)
        state.SkipWithError("the terminal grid has the wrong size");
    reportStream(state, terminals, viewSeconds, plainSeconds, terminals <= 1000 ? 1.05 : 1.25);
    // The link's share of plain Qt's change: a third at most at 5000.
    const double reports = double(terminals) * double(state.iterations());
    state.counters["link_us_per_report"] = linkSeconds / reports * 1e6;
    state.counters["link_ratio"] = plainSeconds > 0 ? linkSeconds / plainSeconds : 0;
    state.counters["link_goal_ratio"] = 1.0 / 3.0;
}

constexpr int kRows = 1000;

// The counters of a grid run: each grid's time per iteration beside the
// bare baseline's, and the frame the goal allows.
void reportGrids(benchmark::State& state, double terminalSeconds, double memberSeconds, double bareSeconds)
{
    const double n = double(state.iterations());
    state.counters["terminal_grid_ms"] = terminalSeconds / n * 1e3;
    state.counters["member_grid_ms"] = memberSeconds / n * 1e3;
    state.counters["bare_ms"] = bareSeconds / n * 1e3;
    state.counters["terminal_ratio"] = terminalSeconds / bareSeconds;
    state.counters["member_ratio"] = memberSeconds / bareSeconds;
    state.counters["goal_ms"] = 16;
}

Cafe& cafe1000()
{
    // Kept until the process ends: its windows must not be destroyed by the
    // exit handlers, after Qt has let go of its own per-thread data.
    static Cafe* c = new Cafe(kRows);
    return *c;
}

std::vector<QStringList> gridTexts(const CGridModel& model)
{
    std::vector<QStringList> rows;
    rows.reserve(size_t(model.Count()));
    for (int r = 0; r < model.Count(); ++r)
        rows.push_back(model.Row(r).cells);
    return rows;
}

// A full reload of each grid at 1000 rows, painted.
void BM_FullReloadOfEachGrid(benchmark::State& state)
{
    if (!database().ok) {
        state.SkipWithError("needs the private database (run under scripts/common.sh's start_database)");
        return;
    }
    Cafe& c = cafe1000();
    BareView bareView;
    const std::vector<QStringList> texts = gridTexts(*c.view->Grid()->Model());
    double terminalSeconds = 0, memberSeconds = 0, bareSeconds = 0;
    for (auto _ : state) {
        const double t0 = threadSeconds();
        c.view->RefreshView(true);
        QCoreApplication::processEvents();
        const double t1 = threadSeconds();
        c.memberView->RefreshGrid(true);
        QCoreApplication::processEvents();
        const double t2 = threadSeconds();
        bareView.model.Reload(texts);
        QCoreApplication::processEvents();
        const double t3 = threadSeconds();
        terminalSeconds += t1 - t0;
        memberSeconds += t2 - t1;
        bareSeconds += t3 - t2;
    }
    if (c.view->Grid()->Model()->Count() != kRows || c.memberView->Grid()->Model()->Count() != kRows)
        state.SkipWithError("grids have the wrong size");
    reportGrids(state, terminalSeconds, memberSeconds, bareSeconds);
}

// 1000 row updates of each grid (every terminal and every member changed
// once), taken by the grid's refresh of changed rows and painted.
void BM_RowUpdatesOfEachGrid(benchmark::State& state)
{
    if (!database().ok) {
        state.SkipWithError("needs the private database (run under scripts/common.sh's start_database)");
        return;
    }
    Cafe& c = cafe1000();
    CComputerList& terminals = c.server.GetComputerList();
    CActiveMemberList& members = c.server.GetOnlineMembers();
    BareView bareView;
    bareView.model.Reload(gridTexts(*c.view->Grid()->Model()));
    QCoreApplication::processEvents();
    std::vector<CComputerInfo> changedTerminals;
    for (int i = 0; i < kRows; ++i)
        changedTerminals.emplace_back(terminal(i, 0).Build().constData());
    double terminalSeconds = 0, memberSeconds = 0, bareSeconds = 0;
    int serial = 0;
    for (auto _ : state) {
        ++serial;
        // The changes themselves are the list's work, outside the grids'.
        for (int i = 0; i < kRows; ++i) {
            CComputerInfo t = changedTerminals[size_t(i)];
            terminals.UpdateAt(i, t);
        }
        for (int i = 0; i < kRows; ++i)
            members.UpdateIfPresent(kFirstMember + i, [serial](CActiveMember& m) { m.amount = serial; }, false);
        std::vector<QStringList> bareTexts = bareView.model.rows;
        for (QStringList& row : bareTexts)
            row[7] = QString::number(serial);

        const double t0 = threadSeconds();
        c.view->RefreshView(false);
        QCoreApplication::processEvents();
        const double t1 = threadSeconds();
        c.memberView->RefreshChangedRows();
        QCoreApplication::processEvents();
        const double t2 = threadSeconds();
        for (int r = 0; r < kRows; ++r)
            bareView.model.SetRow(r, bareTexts[size_t(r)]);
        QCoreApplication::processEvents();
        const double t3 = threadSeconds();
        terminalSeconds += t1 - t0;
        memberSeconds += t2 - t1;
        bareSeconds += t3 - t2;
    }
    reportGrids(state, terminalSeconds, memberSeconds, bareSeconds);
}

} // namespace

BENCHMARK(BM_StatusStreamThroughViews)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusStreamAgainstPlainQt)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullReloadOfEachGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowUpdatesOfEachGrid)->Unit(benchmark::kMillisecond);
