#pragma once
// Numbers of the goods pages' own messages in the text containers (the
// built-in Chinese text stands beside each use).

namespace nomi::goods::texts {

constexpr int kCancelSale = 9253;          // 取消本次销售吗？
constexpr int kChooseGoodsFirst = 9254;    // 请先选择用户要购买的商品！
constexpr int kUserOffline = 9255;         // 用户离线，请上线后再操作！
constexpr int kOfflineCannotShop = 9256;   // 离线用户不能执行在线购物！
constexpr int kNoGoodsChosen = 9257;       // 对不起！您没有选择商品！
constexpr int kCancelReturn = 9258;        // 取消本次退货？
constexpr int kChooseVoucherFirst = 9259;  // 请先选择销售订单！
constexpr int kCardCredited = 9260;        // 充值卡已经自动充值到用户的账户！
constexpr int kCreditCardByHand = 9261;    // 请到充值卡充值界面给用户充值！
constexpr int kCancelExchange = 9262;      // 取消本次积分兑换吗？
constexpr int kCancelPresent = 9263;       // 取消本次赠送吗？
constexpr int kReturnFailed = 9781;        // 退货失败！原因：%s
constexpr int kOverReturned = 9782;        // 退货失败：%s 已退货 %d 件，最多还能退 %d 件。
constexpr int kLocalRecordsWait = 9783;    // 本地记录暂时无法写入网吧数据库，已暂存在本机，数据库恢复后将自动写入。

} // namespace nomi::goods::texts
