#pragma once
// The texts of the cashier operations and dialogs by number: the text
// container's text, or the built-in Chinese text when the container has
// none (no container loaded, or the number is missing).

#include "core/util/textformat.h"

#include <QString>

namespace nomi::center {

inline constexpr int kTextMale = 136;              // "男"
inline constexpr int kTextFemale = 137;            // "女"
inline constexpr int kTextNeedAccount = 162;       // "请先输入收银员账号和密码！"
inline constexpr int kTextBadPassword = 163;       // "账号或者密码错误，请检查！"
inline constexpr int kTextMacMismatch = 164;       // 本机MAC地址与后台登记的不一致 ...
inline constexpr int kTextNeedAmount = 168;        // "请输入开户金额！"
inline constexpr int kTextNotRegistered = 170;     // "此账号未注册！"
inline constexpr int kTextOnlineCredit = 176;      // "在线充值:%.2f元 赠送:%.2f元"
inline constexpr int kTextBadCommand = 195;        // "对不起，命令参数有误，请重新输入！"
inline constexpr int kTextWrongPassword = 196;     // "密码错误"
inline constexpr int kTextCreditDone = 202;        // "%s，本次充值：%.2f 元， 赠送：%.2f 元。"
inline constexpr int kTextUnknownRegister = 235;   // 无效收银台 ...
inline constexpr int kTextLocalUser = 336;         // "本地用户"
inline constexpr int kTextOfflineCheckOut = 593;   // "网络连接中断时"
inline constexpr int kTextLocalCredit = 594;       // "本地用户充值"
inline constexpr int kTextLongDuty = 625;          // 您的上班时间已超过3天 ...
inline constexpr int kTextLocalLoginFailed = 635;  // 网络连接中断,进行本地登录时 ...
// Texts of this program beyond the numbered ones above (9001 and on).
inline constexpr int kTextMemberGone = 9001;       // "该用户已不在线，充值未进行。"
inline constexpr int kTextDbWriteFailed = 9002;    // "数据库写入失败：%s"
inline constexpr int kTextPendingKept = 9003;      // "本次记录已暂存，数据库恢复后将自动补写。"
inline constexpr int kTextPendingLost = 9004;      // "本次记录无法暂存，请记下本次操作。"
inline constexpr int kTextMemberLeftDuringCredit = 9005; // 该用户在充值过程中已下机 ...
inline constexpr int kTextPendingRefused = 9600;   // "数据库拒绝写入%s：%s ..." (row, reason, file)
inline constexpr int kTextPendingUnreadable = 9601; // "暂存记录文件无法读取（%s）..." (reason, file)
inline constexpr int kTextRowCredited = 9602;      // "充值记录（用户号%d，金额%.2f元，%s）"
inline constexpr int kTextRowLocalCredit = 9973;   // "本地充值记录（账号%s，金额%.2f元，%s）"
inline constexpr int kTextRowCardCredited = 9603;  // "充值卡充值记录（用户号%d，金额%.2f元，%s）"
inline constexpr int kTextRowReturned = 9604;      // "退款记录（用户号%d，退款金额%.2f元，%s）"
inline constexpr int kTextRowMember = 9605;        // "用户资料（用户号%d）"
inline constexpr int kTextRowShiftCash = 9606;     // "交班记录（%s，%s 至 %s）"
inline constexpr int kTextRowCardOpen = 9607;      // "开户记录（用户号%d，账号%s，%s）"
inline constexpr int kTextRowMemberUpgrade = 9608; // "升级记录（用户号%d，%s）"
inline constexpr int kTextRowRetail = 9609;        // "销售单（单号%s，%s）"
inline constexpr int kTextRowStockIn = 9610;       // "入库记录（%s）"
inline constexpr int kTextPendingWaitsBehind = 9611; // "该用户之前的记录尚未写入数据库"
inline constexpr int kTextPendingMisSet = 9612;    // "数据库设置有误，拒绝写入%s：%s ..." (row, reason, file)
inline constexpr int kTextPendingRetryUnreadable = 9613; // "Retry 文件夹中的 %s 无法读取（%s）..." (file, reason)
// A local check-out's rows (CCashierOps).
inline constexpr int kTextCheckOutColumnRefused = 9761; // "数据库表 %s 的列 %s 太窄 ..." (table, column, row, file)
inline constexpr int kTextRowLocalConsume = 9762;  // "本地用户结账记录（用户号%d，账号%s，退款金额%.2f元，%s）"
inline constexpr int kTextRowCheckOut = 9763;      // "断网结账记录（用户号%d，账号%s，%s）"
inline constexpr int kTextCheckOutFailed = 9764;   // "%s未能写入数据库，结账未完成：%s ..." (row, fault)
inline constexpr int kTextCheckOutUnknown = 9765;  // "%s已发往数据库，但数据库的答复没有到达 ..." (row)
inline constexpr int kTextCheckOutSettled = 9766;  // "%s已核实写入数据库，结账已完成。" (row)
inline constexpr int kTextCheckOutRefused = 9767;  // "数据库拒绝写入%s：%s ..." (row, reason, file)
// The same rows named by the account only (the cashier knows accounts; a
// local user's negative id no one knows): the id is named only where the
// row holds no account.
inline constexpr int kTextRowLocalConsumeByAccount = 9980; // "本地用户结账记录（账号%s，退款金额%.2f元，%s）"
inline constexpr int kTextRowCheckOutByAccount = 9981;     // "断网结账记录（账号%s，%s）"
inline constexpr int kTextRowCardOpenByAccount = 9982;     // "开户记录（账号%s，%s）"
// The rows that name their member by id, named by the member's account
// where it is known (the cashier knows accounts, not ids).
inline constexpr int kTextRowCreditedByAccount = 9642;     // "充值记录（账号%s，金额%.2f元，%s）"
inline constexpr int kTextRowCardCreditedByAccount = 9643; // "充值卡充值记录（账号%s，金额%.2f元，%s）"
inline constexpr int kTextRowReturnedByAccount = 9644;     // "退款记录（账号%s，退款金额%.2f元，%s）"
inline constexpr int kTextRowMemberByAccount = 9645;       // "用户资料（账号%s）"
inline constexpr int kTextRowMemberUpgradeByAccount = 9646; // "升级记录（账号%s，%s）"
// A local user's deposit, and the local registrations' cash of a shift, unread.
inline constexpr int kTextDepositUnread = 9983;    // "无法读取该本地用户的押金：%s ..." (fault)
inline constexpr int kTextLocalCashUnread = 9984;  // "无法读取本班本地用户的押金和工本费：%s" (fault)
// A check-out or refund that finds the member's rows changed by another
// desk or the terminal since its figures were taken.
inline constexpr int kTextAllCheckOutAlreadyOut = 9974; // "全场结账时，以下 %d 位用户已由其他收银台..." (count, accounts)
inline constexpr int kTextRefundAlreadyDone = 9975;     // "%s 已由其他收银台或终端结账退款 ..." (account)
inline constexpr int kTextCheckOutClosedElsewhere = 9940; // "%s没有写入：..." (row)
inline constexpr int kTextCheckOutAlreadyDone = 9996;   // "%s 已由其他收银台或终端结账 ..." (account)
inline constexpr int kTextRefundMoneyChanged = 9976;    // "%s 的预付金额在全场结账后已有变动 ..." (account)
inline constexpr int kTextRefundNotMarked = 9977;       // "%s 的退款未能记录：%s ..." (account, fault)
inline constexpr int kTextRefundRowGone = 9978;         // "结账记录已不在数据库中 ..." (a reason of 9977)
// A check-out from the desk's list whose member's money could not be taken
// from his row, or changed at another desk on every try.
inline constexpr int kTextCheckOutMoneyUnread = 9992; // "%s 的余额未能从数据库读出 ..." (account)
inline constexpr int kTextCheckOutMoneyMoving = 9993; // "%s 的余额在结账期间被其他收银台反复修改 ..." (account)
// A row whose COMMIT's answer never came, and its check's end.
inline constexpr int kTextPendingChecking = 9740;  // "%s 已提交给网吧数据库，但没有收到答复 ..." (row)
inline constexpr int kTextPendingChecked = 9741;   // "已核实：%s 已写入网吧数据库。" (row)
// A fault of the database in the desk's words (DatabaseFaultWords).
inline constexpr int kTextDbNotAnswering = 9615;   // "本地数据库没有响应"
inline constexpr int kTextDbRowLocked = 9616;      // "该记录正被数据库的其他操作占用（等待超时）"
inline constexpr int kTextDbMisSet = 9617;         // "数据库设置有误（%s）" (the server's reason)
inline constexpr int kTextDbFault = 9618;          // "数据库出错（%s）" (the server's reason)
inline constexpr int kTextDbLinkBroke = 9628;      // "与本地数据库的连接中断了"
// A row kept after its link broke (the server answering).
inline constexpr int kTextPendingKeptLinkBroke = 9629; // "本次记录已暂存，收银台会自动重新写入。"
inline constexpr int kTextDbDeadlock = 9630;       // "与其他收银台的操作互相等待（死锁）..."
// A local credit whose outcome was not known, and its settling.
inline constexpr int kTextCreditNotKnown = 9730; // "数据库没有回答这笔本地充值是否已入账（账号%s ..."
inline constexpr int kTextCreditBeingChecked = 9731; // "本次充值正在核对，请勿重复充值。"
inline constexpr int kTextCreditSettled = 9732; // "本地充值已核对入账：账号%s，%.2f元（%s ..."
inline constexpr int kTextCreditSettledMemberGone = 9733; // "本地充值已核对入账（账号%s，%.2f元，%s ..."
inline constexpr int kTextCreditNotKnownNotKept = 9734; // "数据库没有回答这笔本地充值是否已入账（账号%s ..."
// A credit of the member being checked refuses his next one (account, amount, time).
inline constexpr int kTextMemberCreditChecking = 9735; // "账号%s有一笔%.2f元的充值（%s）还在核实 ..."
// A local check-out row not in its table yet, as the hand-over names it (row, file or folder).
inline constexpr int kTextRowWaitsInJournal = 9736; // "%s：暂存在 %s 中，数据库恢复后自动写入并上传 ..."
inline constexpr int kTextRowSetAsideWaits = 9737;  // "%s：数据库拒绝写入，另存于 %s ..."
// More than three files of such rows: their number, the folder, the number of files, the files' names.
inline constexpr int kTextRowsSetAsideMany = 9962;  // "%d 条结账记录被数据库拒绝写入，另存于 %s 中的 %d 个文件 ..."
inline constexpr int kTextLoginHeading = 9100;     // "收银台登录"
inline constexpr int kTextDbConnectFailed = 9101;  // "数据库连接失败"

QString cashierText(int id);

// How a journal row of a member's check-out or opening is named to the
// cashier: by the account; by the member id only where no account is known.
QString DescribeLocalConsumeRow(int memberId, const QString& account, int returned, const QString& time);
QString DescribeCheckOutRow(int memberId, const QString& account, const QString& time);
QString DescribeCardOpenRow(int memberId, const QString& account, const QString& time);

// The server's own words of a database error (CNomiDAL::LastError): the
// driver's and the server's tags ("[HY000] [ma-3.1][11.4-MariaDB]") taken
// off. A text that is not a driver's error comes back as it is.
QString ServerReason(const QString& error);
// A database error and its kind (CNomiDAL::LastError, LastFailure) in the
// desk's words, for a box: a database that does not answer (also the DAL's
// own "no database connection"), a link to it that broke during the call, a
// call refused because its action's time for the database was used up, a
// row held by another session's lock or met in a deadlock, a database that
// is not set up right (with the server's reason), any other fault (with the
// server's reason). No driver text reaches the cashier.
QString DatabaseFaultWords(const QString& error, int failure);
// The text of that number for use as a format (nomi::util::formatText), with
// the built-in text to fall back on.
nomi::util::TextFormat cashierFormat(int id);

} // namespace nomi::center
