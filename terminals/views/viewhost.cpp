/*
 * Gives the terminal views their shared surroundings: the current host, texts by number, the
 * settings folder and menu commands. The host is one global pointer with a minimal host standing
 * in while it is null, so views can call viewHost() without a check. Texts are looked up in
 * several sources, with the table in this code as the last one.
 */
#include "terminals/views/viewhost.h"

#include <QHash>
#include <QMenu>

#include "center/cashier/cashierneighbours.h"
#include "core/util/workfolder.h"
#include "terminals/activemember.h"
#include "core/text/stringcontainer.h"

namespace nomi::terminals {

namespace {

// Built at the first call and kept until the program ends, so references to it stay valid when
// hosts change.
MinimalViewHost& minimalHost()
{
    static MinimalViewHost host;
    return host;
}

// Not owned; null means that the minimal host answers.
IViewHost* g_host = nullptr;

// The last source for ViewText. Texts with percent signs are formats, whose placeholders must keep
// the number, order and type of the values passed in; those with bars are column headings, split
// by the views, so their order is the column order.
const QHash<int, QString>& builtInTexts()
{
    static const QHash<int, QString> texts = {
        {128, QStringLiteral("包时未上机")},
        {141, QStringLiteral("电脑名称|终端状态|上网账号|用户级别|上机时间|消费模式|用时|费用|余额|姓名|证件号码|区域|IP地址|终端版本|漫游")},
        {154, QStringLiteral("所选终端")},
        {155, QStringLiteral("全部区域")},
        {156, QStringLiteral("其他收银台")},
        {158, QStringLiteral("终端:%s, IP:%s\n\n")},
        {159, QStringLiteral("客户端消息")},
        {160, QStringLiteral("收银台信息")},
        {166, QStringLiteral("输入错误，请检查！")},
        {179, QStringLiteral("总机数:%d 在线:%d(%.2f%%) 锁屏:%d(%.2f%%) 维护:%d(%.2f%%) 不正常:%d(%.2f%%) "
                             "普通用户:%d(%.2f%%) 会员用户:%d(%.2f%%) 包时用户:%d(%.2f%%)")},
        {180, QStringLiteral("无法连接本地服务器，请检查！")},
        {9010, QStringLiteral("发送范围：")},
        {9011, QStringLiteral("开始时间：")},
        {9012, QStringLiteral("结束时间：")},
        {9013, QStringLiteral("请输入维护密码：")},
        {9014, QStringLiteral("终端ID：")},
        {9015, QStringLiteral("终端IP：")},
        {261, QStringLiteral("终端号：%s\r\n终端IP：%s\r\n机器名：%s\r\n用户姓名：%s\r\n性别：%s\r\n用户类型：%s\r\n"
                             "开始时间：%s\r\n用机时长：%s\r\n终端状态：%s\r\n")},
        {274, QStringLiteral("查询到消息记录：%d 条！")},
        {309, QStringLiteral("用户 %s 已注销或作废")},
        {315, QStringLiteral("上网账号|用户级别|余额|开始时间|电脑名称|区域|上机时间|用时|费用|消费模式|预付款|明细|姓名|证件号码|备注")},
        {336, QStringLiteral("本地用户")},
        {341, QStringLiteral("应急模式下不允许中心用户充值")},
        {342, QStringLiteral("应急模式下不允许包时")},
        {345, QStringLiteral("应急模式下不允许充值修正")},
        {346, QStringLiteral("本地用户不允许充值修正")},
        {347, QStringLiteral("应急模式下不允许中心用户上机，请先开本地账户，然后在上机")},
        {348, QStringLiteral("应急模式下不允许在线购物")},
        {349, QStringLiteral("本地用户不允许在线购物")},
        {365, QStringLiteral(" 时间|终端号|IP地址|用户号|消息")},
        {406, QStringLiteral("远程操作(&Y)")},
        {447, QStringLiteral("修改备注")},
        {448, QStringLiteral("备注：")},
        {546, QStringLiteral("余额不足")},
        {548, QStringLiteral("确定要重新计费吗？")},
        {622, QStringLiteral("调节音量(&V)")},
        {623, QStringLiteral("送%d")},
    };
    return texts;
}

} // namespace

// Statuses 0 and 9 share a value, and a status without a case of its own, such as 2, gets 0.
int MinimalViewHost::StatusColor(int status) const
{
    switch (status) {
    case 0: return 255;
    case 1: return 0xFF0000;
    case 3: return 0xFF00;
    case 9: return 255;
    default: return 0;
    }
}

// Packs the member's data into a record, the form the output bar takes. Fields not set here keep
// their defaults, and dayLimit is 1 for a member and 0 for anyone else. The output bar must be set
// before the call, as the pointer is used without a check.
void ShowConsumeRecordsOf(const CActiveMember& member)
{
    COperationRecord record;
    record.memberId = member.memberId;
    record.userName = member.GetDisplayName(false);
    record.netId = member.netId;
    record.startTime = member.activationTime;
    record.dayLimit = member.IsMember() ? 1 : 0;
    nomi::center::cashierNeighbours().outputBar->ShowConsumeRecords(record, 0);
}

IViewHost& viewHost()
{
    return g_host ? *g_host : minimalHost();
}

// The host must outlive its use here: pass null before destroying it, which brings the minimal
// host back.
void SetViewHost(IViewHost* host)
{
    g_host = host;
}

// Takes the first text that is not empty: the loaded one, then the one from text(), then the
// built-in one. A number unknown to all three gives an empty string.
QString ViewText(int id)
{
    const QString t = LoadTextOr(nomi::platform::UINT(id), QString());
    if (!t.isEmpty())
        return t;
    const QString linkText = text(id);
    if (!linkText.isEmpty())
        return linkText;
    return builtInTexts().value(id);
}

// Hands over the built-in text beside the chosen one, so the formatter has both; for a number
// missing from the table the second is empty.
nomi::util::TextFormat ViewFormat(int id)
{
    return nomi::util::TextFormat{id, ViewText(id), builtInTexts().value(id)};
}

// The path ends with a slash, so callers append a file name directly.
QString ConfigFolder()
{
    return nomi::core::workPath(QStringLiteral("NomiConfig/"));
}

QAction* AddCommand(QMenu* menu, const QString& text, int id)
{
    // A menu item shows the text whose number is its command id.
    QAction* a = menu->addAction(LoadTextOr(nomi::platform::UINT(id), text));
    // The id travels in the action's data, where the code that runs the menu can read which
    // command was chosen.
    a->setData(id);
    return a;
}

} // namespace nomi::terminals
