#include "mainwnd/duty/goodswindows.h"

#include <mutex>

namespace nomi::mainwnd {

namespace {
std::mutex g_mutex;
std::shared_ptr<IGoodsWindows>& current()
{
    static std::shared_ptr<IGoodsWindows> windows = std::make_shared<NullGoodsWindows>();
    return windows;
}
} // namespace

std::shared_ptr<IGoodsWindows> goodsWindows()
{
    std::lock_guard lock(g_mutex);
    return current();
}

void setGoodsWindows(std::shared_ptr<IGoodsWindows> windows)
{
    std::lock_guard lock(g_mutex);
    current() = windows ? std::move(windows) : std::make_shared<NullGoodsWindows>();
}

void ShowJXCMainDlg()
{
    goodsWindows()->ShowJXCMainDlg();
}

void CloseJXCMainDlg()
{
    goodsWindows()->CloseJXCMainDlg();
}

void RedrawJXCMainDlg()
{
    goodsWindows()->RedrawJXCMainDlg();
}

void ShowJXCRetailOnline(const QString& termId, const QString& netId)
{
    goodsWindows()->ShowJXCRetailOnline(termId, netId);
}

} // namespace nomi::mainwnd
