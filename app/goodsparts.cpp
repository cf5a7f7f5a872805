#include "app/goodsparts.h"

#include "goods/jxcmaindlg.h"

namespace nomi::app {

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

void InstallGoodsParts()
{
    nomi::mainwnd::setGoodsWindows(std::make_shared<ProgramGoodsWindows>());
}

} // namespace nomi::app
