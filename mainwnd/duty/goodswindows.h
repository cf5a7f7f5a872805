#pragma once
// The goods windows as the main window and the duty dialog reach them: the
// goods window (opened by the goods command, closed after a hand-over,
// redrawn after a change of the visual style) and the stock-taking window
// of the duty dialog. Until the goods part of the program installs its own,
// the built-in set has no windows: nothing opens, closes or redraws.

#include <QString>

#include <memory>

class QWidget;

namespace nomi::mainwnd {

class IGoodsWindows {
public:
    virtual ~IGoodsWindows() = default;
    // The stock-taking window (CStoreDlg), modal.
    virtual void RunStoreDlg(QWidget* parent) = 0;
    // Creates the goods window on first use and brings it to the front.
    virtual void ShowJXCMainDlg() = 0;
    // Destroys the goods window when it exists.
    virtual void CloseJXCMainDlg() = 0;
    // Redraws the goods window when it exists.
    virtual void RedrawJXCMainDlg() = 0;
    // The goods window on its online-shopping page for the member with
    // that account at that terminal.
    virtual void ShowJXCRetailOnline(const QString& termId, const QString& netId) = 0;
};

// No goods windows yet.
class NullGoodsWindows : public IGoodsWindows {
public:
    void RunStoreDlg(QWidget*) override {}
    void ShowJXCMainDlg() override {}
    void CloseJXCMainDlg() override {}
    void RedrawJXCMainDlg() override {}
    void ShowJXCRetailOnline(const QString&, const QString&) override {}
};

// The process-wide set; null restores the built-in one.
std::shared_ptr<IGoodsWindows> goodsWindows();
void setGoodsWindows(std::shared_ptr<IGoodsWindows> windows);

void ShowJXCMainDlg();
void CloseJXCMainDlg();
void RedrawJXCMainDlg();
void ShowJXCRetailOnline(const QString& termId, const QString& netId);

} // namespace nomi::mainwnd
