#include "app/goodsparts.h"

#include "goods/jxcmaindlg.h"
#include "goods/store/storedlg.h"

namespace nomi::app {

void ProgramGoodsWindows::RunStoreDlg(QWidget* parent)
{
    CStoreDlg dlg(parent);
    dlg.DoModal();
}

void ProgramGoodsWindows::ShowJXCMainDlg()
{
    ::ShowJXCMainDlg();
}

void ProgramGoodsWindows::CloseJXCMainDlg()
{
    ::CloseJXCMainDlg();
}

void ProgramGoodsWindows::RedrawJXCMainDlg()
{
    ::RedrawJXCMainDlg();
}

void ProgramGoodsWindows::ShowJXCRetailOnline(const QString& termId, const QString& netId)
{
    ::ShowJXCRetailOnline(termId, netId);
}

void InstallGoodsParts()
{
    nomi::mainwnd::setGoodsWindows(std::make_shared<ProgramGoodsWindows>());
}

} // namespace nomi::app
