#pragma once
// The goods windows of the program as the main window and the duty dialog
// reach them: the goods part's window behind the goods command, the
// hand-over and a change of look, and the stock-taking window of the duty
// dialog.

#include "mainwnd/duty/goodswindows.h"

namespace nomi::app {

class ProgramGoodsWindows final : public nomi::mainwnd::IGoodsWindows {
public:
    void RunStoreDlg(QWidget* parent) override;
    void ShowJXCMainDlg() override;
    void CloseJXCMainDlg() override;
    void RedrawJXCMainDlg() override;
    void ShowJXCRetailOnline(const QString& termId, const QString& netId) override;
};

// Installs them as the program's set.
void InstallGoodsParts();

} // namespace nomi::app
