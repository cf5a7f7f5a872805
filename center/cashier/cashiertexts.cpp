/*
 * Supplies the cashier's wordings and turns journal rows and database errors into words a cashier
 * can read. An id leads to a text through LoadTextOr, with the table of built-in texts here as the
 * fallback handed along; the row descriptions and the fault words both draw on that lookup. A raw
 * database error is first cut down to the server's own words, then sorted by the failure kind and
 * by phrases in those words. The functions keep no state beyond a table and a pattern, each built
 * at first use and constant afterwards, so no order of calls is needed.
 */
#include "center/cashier/cashiertexts.h"

#include "core/db/actiondeadline.h"
#include "core/db/nomidal.h"
#include "core/text/stringcontainer.h"
#include "core/util/money.h"

#include <QRegularExpression>

#include <QHash>

namespace nomi::center {

namespace {

// The table is a local static handed out by reference, so it is filled at the first lookup and not
// copied for later ones. An id without an entry yields an empty string from value(), not an error:
// a new text id needs its entry here to have a fallback.
const QHash<int, QString>& builtInTexts()
{
    // The placeholders are a contract with the callers: their number, order and kind must match
    // the arguments passed to formatText. kTextRowLocalConsume, for one, takes number, account,
    // money, time, while its ByAccount partner starts at the account. Changing the order in a
    // wording means changing the calls too. Should an id be entered twice, the later entry
    // replaces the earlier.
    static const QHash<int, QString> texts = {
        {kTextMale, QStringLiteral("男")},
        {kTextFemale, QStringLiteral("女")},
        {kTextNeedAccount, QStringLiteral("请先输入收银员账号和密码！")},
        {kTextBadPassword, QStringLiteral("账号或者密码错误，请检查！")},
        {kTextMacMismatch, QStringLiteral("本机MAC地址与后台登记的不一致(错误码:%d)，请先到后台修改！\r\n"
                                          "本机MAC地址为%s，已经复制到剪贴板！")},
        {kTextNeedAmount, QStringLiteral("请输入开户金额！")},
        {kTextNotRegistered, QStringLiteral("此账号未注册！")},
        {kTextOnlineCredit, QStringLiteral("在线充值:%.2f元 赠送:%.2f元")},
        {kTextBadCommand, QStringLiteral("对不起，命令参数有误，请重新输入！")},
        {kTextWrongPassword, QStringLiteral("密码错误")},
        {kTextCreditDone, QStringLiteral("%s，本次充值：%.2f 元， 赠送：%.2f 元。")},
        {kTextUnknownRegister, QStringLiteral("无效收银台(错误码:%d)，请先到后台登记收银台！\r\n"
                                              "本机MAC地址为%s，已经复制到剪贴板！")},
        {kTextLocalUser, QStringLiteral("本地用户")},
        {kTextOfflineCheckOut, QStringLiteral("网络连接中断时")},
        {kTextLocalCredit, QStringLiteral("本地用户充值")},
        {kTextLongDuty, QStringLiteral("您的上班时间已超过3天，为了提供交易性能、保障数据准确性，请您先下班后再上班!")},
        {kTextLocalLoginFailed,
         QStringLiteral("网络连接中断,进行本地登录时验证收银员和密码失败,请使用前一次正常登录的账号和密码!")},
        {kTextMemberGone, QStringLiteral("该用户已不在线，充值未进行。")},
        {kTextDbWriteFailed, QStringLiteral("数据库写入失败：%s")},
        {kTextPendingKept, QStringLiteral("本次记录已暂存，数据库恢复后将自动补写。")},
        {kTextPendingLost, QStringLiteral("本次记录无法暂存，请记下本次操作。")},
        {kTextCreditNotKnown, QStringLiteral("数据库没有回答这笔本地充值是否已入账（账号%s，%.2f元）：正在核对，并非充值失败。\r\n数据库恢复后本机按本次充值的编号自动核对，只入账一次，届时另行通知。请勿重复充值。")},
        {kTextCreditBeingChecked, QStringLiteral("本次充值正在核对，请勿重复充值。")},
        {kTextCreditSettled, QStringLiteral("本地充值已核对入账：账号%s，%.2f元（%s）。")},
        {kTextCreditSettledMemberGone, QStringLiteral("本地充值已核对入账（账号%s，%.2f元，%s），但该用户已下机，请核对退款。")},
        {kTextCreditNotKnownNotKept, QStringLiteral("数据库没有回答这笔本地充值是否已入账（账号%s，%.2f元），本机也无法暂存以待核对。\r\n数据库恢复后请对该用户以同一金额再次充值：本机按本次充值的编号核对，只入账一次。")},
        {kTextMemberCreditChecking,
         QStringLiteral("账号%s有一笔%.2f元的充值（%s）还在核实是否已入账，核实完成前不能再为该用户充值，以免重复入账。\r\n"
                        "数据库答复后收银台会自动核实并通知您，之后再充值。")},
        {kTextRowWaitsInJournal,
         QStringLiteral("%s：暂存在 %s 中，数据库恢复后自动写入并上传。请等数据库恢复、写入完成后再下班。")},
        {kTextRowSetAsideWaits,
         QStringLiteral("%s：数据库拒绝写入，另存于 %s。请管理员修复后把该文件移入 Retry 文件夹，写入并上传后再下班。")},
        {kTextRowsSetAsideMany,
         QStringLiteral("%d 条结账记录被数据库拒绝写入，另存于 %s 中的 %d 个文件（%s）。请管理员修复后把这些文件移入 Retry "
                        "文件夹，写入并上传后再下班。")},
        {kTextMemberLeftDuringCredit, QStringLiteral("该用户在充值过程中已下机，充值记录已保存，请核对退款。")},
        {kTextPendingRefused, QStringLiteral("数据库拒绝写入%s：%s\r\n该记录不会再自动补写，已另存于 %s，请通知管理员处理。")},
        {kTextPendingUnreadable,
         QStringLiteral("暂存记录文件无法读取（%s），已另存为 %s，并已新建暂存记录文件。请通知管理员处理。")},
        {kTextRowCredited, QStringLiteral("充值记录（用户号%d，金额%.2f元，%s）")},
        {kTextRowLocalCredit, QStringLiteral("本地充值记录（账号%s，金额%.2f元，%s）")},
        {kTextRowCardCredited, QStringLiteral("充值卡充值记录（用户号%d，金额%.2f元，%s）")},
        {kTextRowReturned, QStringLiteral("退款记录（用户号%d，退款金额%.2f元，%s）")},
        {kTextRowMember, QStringLiteral("用户资料（用户号%d）")},
        {kTextRowShiftCash, QStringLiteral("交班记录（%s，%s 至 %s）")},
        {kTextRowCardOpen, QStringLiteral("开户记录（用户号%d，账号%s，%s）")},
        {kTextRowMemberUpgrade, QStringLiteral("升级记录（用户号%d，%s）")},
        {kTextRowRetail, QStringLiteral("销售单（单号%s，%s）")},
        {kTextRowStockIn, QStringLiteral("入库记录（%s）")},
        {kTextPendingWaitsBehind, QStringLiteral("该用户之前的记录尚未写入数据库")},
        {kTextPendingMisSet, QStringLiteral("数据库设置有误，拒绝写入%s：%s\r\n请管理员修复（数据库用户的权限，缺少的表、列或函数，或触发器、视图的定义者用户）。"
                                            "修复前此类记录暂存于 %s，修复后将自动按顺序补写。")},
        {kTextPendingRetryUnreadable,
         QStringLiteral("Retry 文件夹中的 %s 无法读取（%s），其中的记录未补写，文件保留在原处。"
                        "请管理员修复该文件（须为暂存记录的列表），修复后将自动补写。")},
        {kTextCheckOutColumnRefused,
         QStringLiteral("数据库表 %s 的列 %s 太窄，容纳不下%s中的值，该记录未能写入。\r\n请网吧管理员给收银台的数据库用户 ALTER 权限（收银台下次启动时会自动加宽该列），或直接加宽该列。\r\n结账已完成；该记录已另存于 %s，修复后将该文件移入 Retry 文件夹即可自动补写。")},
        {kTextRowLocalConsume,
         QStringLiteral("本地用户结账记录（用户号%d，账号%s，退款金额%.2f元，%s）")},
        {kTextRowCheckOut,
         QStringLiteral("断网结账记录（用户号%d，账号%s，%s）")},
        {kTextRowLocalConsumeByAccount, QStringLiteral("本地用户结账记录（账号%s，退款金额%.2f元，%s）")},
        {kTextRowCheckOutByAccount, QStringLiteral("断网结账记录（账号%s，%s）")},
        {kTextRowCardOpenByAccount, QStringLiteral("开户记录（账号%s，%s）")},
        {kTextRowCreditedByAccount, QStringLiteral("充值记录（账号%s，金额%.2f元，%s）")},
        {kTextRowCardCreditedByAccount, QStringLiteral("充值卡充值记录（账号%s，金额%.2f元，%s）")},
        {kTextRowReturnedByAccount, QStringLiteral("退款记录（账号%s，退款金额%.2f元，%s）")},
        {kTextRowMemberByAccount, QStringLiteral("用户资料（账号%s）")},
        {kTextRowMemberUpgradeByAccount, QStringLiteral("升级记录（账号%s，%s）")},
        {kTextDepositUnread,
         QStringLiteral("无法读取该本地用户的押金：%s\r\n结账未进行，该用户仍在在线列表中，请稍后再结账。")},
        {kTextLocalCashUnread, QStringLiteral("无法读取本班本地用户的押金和工本费：%s")},
        {kTextAllCheckOutAlreadyOut,
         QStringLiteral("全场结账时，以下 %d 位用户已由其他收银台或终端结账，本次没有再为其结账：\n%s")},
        {kTextRefundAlreadyDone, QStringLiteral("%s 已由其他收银台或终端结账退款，本次不再退款，请勿付款。")},
        {kTextRefundMoneyChanged,
         QStringLiteral("%s 的预付金额在全场结账后已有变动，本次不按全场结账时的金额退款，请勿付款。"
                        "请在在线用户列表中为其结账。")},
        {kTextRefundNotMarked, QStringLiteral("%s 的退款未能记录：%s\r\n请勿付款，稍后再点“退款”。")},
        {kTextRefundRowGone, QStringLiteral("结账记录已不在数据库中（已上传到中心，或已由其他收银台处理）")},
        {kTextCheckOutFailed,
         QStringLiteral("%s未能写入数据库，结账未完成：%s\r\n该用户仍在在线列表中，可稍后再结账。")},
        {kTextCheckOutUnknown,
         QStringLiteral("%s已发往数据库，但数据库的答复没有到达：结账正在核实，并非失败。\r\n核实前该用户留在在线列表中，请勿再为其结账；数据库答复后收银台会自动完成。")},
        {kTextCheckOutClosedElsewhere,
         QStringLiteral("%s没有写入：该用户的这次上机已由其他收银台或终端结账，本收银台的这次结账没有进行，请勿付款。")},
        {kTextCheckOutSettled,
         QStringLiteral("%s已核实写入数据库，结账已完成。")},
        {kTextCheckOutRefused,
         QStringLiteral("数据库拒绝写入%s：%s\r\n结账已完成；该记录已另存于 %s，请通知管理员处理，处理后将该文件移入 Retry 文件夹即可自动补写。")},
        {kTextPendingChecking,
         QStringLiteral("%s 已提交给网吧数据库，但没有收到数据库的答复，是否已经写入还不知道，收银台正在核实。\r\n"
                        "请不要重复这次操作：核实后会告诉您结果，没有写入的会自动补写一次。")},
        {kTextPendingChecked, QStringLiteral("已核实：%s 已写入网吧数据库。")},
        {kTextDbNotAnswering, QStringLiteral("本地数据库没有响应")},
        {kTextDbRowLocked, QStringLiteral("该记录正被数据库的其他操作占用（等待超时）")},
        {kTextDbMisSet, QStringLiteral("数据库设置有误（%s）")},
        {kTextDbFault, QStringLiteral("数据库出错（%s）")},
        {kTextDbLinkBroke, QStringLiteral("与本地数据库的连接中断了")},
        {kTextPendingKeptLinkBroke, QStringLiteral("本次记录已暂存，收银台会自动重新写入。")},
        {kTextDbDeadlock, QStringLiteral("与其他收银台的操作互相等待（死锁），数据库撤销了本次写入，重试一次仍未成功："
                                         "未写入任何内容，请再试一次")},
        {kTextLoginHeading, QStringLiteral("收银台登录")},
        {kTextDbConnectFailed, QStringLiteral("数据库连接失败")},
    };
    return texts;
}

} // namespace

// For plain texts. A wording with placeholders comes back with them unfilled; use cashierFormat
// for those.
QString cashierText(int id)
{
    return LoadTextOr(nomi::platform::UINT(id), builtInTexts().value(id));
}

// Carries the id and the built-in wording beside the looked-up one, so that formatText has both at
// hand and not just the text that was found.
nomi::util::TextFormat cashierFormat(int id)
{
    return nomi::util::TextFormat{id, cashierText(id), builtInTexts().value(id)};
}

// Names the row by its account whenever there is one, and by the member number just when the
// account is empty and the number is not negative. Number 42 with account "abc" gives the account
// wording; 42 with no account gives the numbered one; -1 with no account still takes the account
// wording, with an empty place in it, so that a negative number is not shown.
QString DescribeLocalConsumeRow(int memberId, const QString& account, int returned, const QString& time)
{
    // The amount comes in cents and the wording prints yuan with two decimals: 1250 reads as
    // 12.50.
    const auto money = nomi::core::Money::FromCents(returned);
    if (memberId < 0 || !account.isEmpty())
        return nomi::util::formatText(cashierFormat(kTextRowLocalConsumeByAccount), account, money, time);
    // The account is empty whenever this line is reached; it is passed all the same because the
    // wording has a place for it between the number and the amount.
    return nomi::util::formatText(cashierFormat(kTextRowLocalConsume), memberId, account, money, time);
}

// Same choice between account and number as DescribeLocalConsumeRow, without an amount. The time
// is put in as given, neither parsed nor checked.
QString DescribeCheckOutRow(int memberId, const QString& account, const QString& time)
{
    if (memberId < 0 || !account.isEmpty())
        return nomi::util::formatText(cashierFormat(kTextRowCheckOutByAccount), account, time);
    return nomi::util::formatText(cashierFormat(kTextRowCheckOut), memberId, account, time);
}

// Follows the rule of the two descriptions above: a negative number or a known account leads to
// the account wording.
QString DescribeCardOpenRow(int memberId, const QString& account, const QString& time)
{
    if (memberId < 0 || !account.isEmpty())
        return nomi::util::formatText(cashierFormat(kTextRowCardOpenByAccount), account, time);
    return nomi::util::formatText(cashierFormat(kTextRowCardOpen), memberId, account, time);
}

// Strips the run of bracketed tags at the start of each record and keeps the rest. "[HY000]
// [drv][srv]Table is full; [01000] [drv]Note" becomes "Table is full; Note". Brackets further
// inside the words stay, since a run must begin at the start of the text or right after "; ", and
// a tag with over 80 characters between its brackets is not taken for one. An error made of tags
// alone gives an empty string.
QString ServerReason(const QString& error)
{
    // Each diagnostic record is "[SQLSTATE] [driver][server]words"; records
    // are joined by "; ".
    static const QRegularExpression tags(QStringLiteral("(^|; )(\\[[^\\]]{0,80}\\]\\s*)+"));
    // Works on a copy because replace() edits in place; putting the first group back keeps the ";
    // " between records.
    QString words = error;
    words.replace(tags, QStringLiteral("\\1"));
    return words.trimmed();
}

// The order of the tests decides the answer. The failure kinds for an outage or a broken link come
// before the phrases, so a lost link is told as such whatever its error says; the phrases come
// before MisSet and the general fault, which would otherwise show the server's raw words for a
// lock. The fixed errors are compared whole with the untouched text, so a tag in front of one
// would keep it from matching.
QString DatabaseFaultWords(const QString& error, int failure)
{
    // Refused before it reached the database: the action's time for it was
    // used up (a database that answers, not an outage).
    if (error == QLatin1String(nomi::core::db::kActionTimeUsedUpError))
        return nomi::core::db::ActionTimeUsedUpWords();
    // "[HY000] [drv][srv]Lock wait timeout exceeded; try restarting transaction" loses just its
    // leading tags here, as no bracket follows the "; ", and then ends at the row-locked wording.
    const QString reason = ServerReason(error);
    if (failure == CNomiDAL::Unreachable || error == QLatin1String("no database connection"))
        return cashierText(kTextDbNotAnswering);
    if (failure == CNomiDAL::LinkLost)
        return cashierText(kTextDbLinkBroke);
    // A lock held by another session (1205): the row's own wait, not an
    // outage. A deadlock (1213) is no wait: the server undid the write,
    // which was tried once more and met one again.
    if (reason.contains(QLatin1String("Deadlock found"), Qt::CaseInsensitive))
        return cashierText(kTextDbDeadlock);
    // Matched on the server's English phrase, whatever its letter case; a server set to report in
    // another language would fall through to the wordings below.
    if (reason.contains(QLatin1String("Lock wait timeout"), Qt::CaseInsensitive))
        return cashierText(kTextDbRowLocked);
    if (failure == CNomiDAL::MisSet)
        return nomi::util::formatText(cashierFormat(kTextDbMisSet), reason);
    // The last resort for every other failure value: the server's words are shown inside the
    // general wording, and the parentheses stay empty if the error held nothing but tags.
    return nomi::util::formatText(cashierFormat(kTextDbFault), reason);
}

} // namespace nomi::center
