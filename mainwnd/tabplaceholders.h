#pragma once
// Plain tables for the two fixed tabs of the main view (terminals and
// online members), read from the terminal-server link's lists. They serve
// until the full terminal and online-member views are plugged into the
// tab view (CNomiView::SetFixedTabFactories).

#include "terminals/neighbours.h"

#include <QTableWidget>

class CLocalServer;

namespace nomi::mainwnd {

class TerminalTable : public QTableWidget, public nomi::terminals::ITerminalView {
    Q_OBJECT
public:
    explicit TerminalTable(CLocalServer* server, QWidget* parent = nullptr);
    void RefreshView(bool full) override;
    void OnClientMessage(const nomi::terminals::ClientMessageRecord&) override {}

private:
    CLocalServer* m_server;
};

class OnlineMemberTable : public QTableWidget, public nomi::terminals::IMemberView {
    Q_OBJECT
public:
    explicit OnlineMemberTable(CLocalServer* server, QWidget* parent = nullptr);
    void RefreshChangedRows() override { Refresh(); }
    void Refresh();
    // Selects the row of that account (case-insensitive); false when none.
    bool SelectAccount(const QString& account);

private:
    CLocalServer* m_server;
};

} // namespace nomi::mainwnd
