#pragma once
// The texts of the deduction dialog, UTF-8: its controls, its boxes and the
// lines it adds to them, and the icon each box is shown with.
namespace varnok::deduct {

enum class DeductBoxIcon { Information, Exclamation, Stop };

// The controls.
inline constexpr const char* kCaption = "自动扣款";
inline constexpr const char* kLabelAmount = "扣款金额：";
inline constexpr const char* kLabelBalance = "卡余额：";
inline constexpr const char* kLabelName = "姓名：";
inline constexpr const char* kLabelNumber = "号码：";
inline constexpr const char* kButtonRead = "读卡(&R)";
inline constexpr const char* kButtonDebit = "扣款(&O)";
inline constexpr const char* kButtonClose = "关闭(&C)";
inline constexpr const char* kRemark = "扣款金额可以更改，如果为0或者为空或者非有效数字，系统认为是取消。";
// The hidden labels of the working fields.
inline constexpr const char* kLabelStatus = "状态:";
inline constexpr const char* kLabelSerial = "序列号：";
inline constexpr const char* kLabelTotal = "总额：";
inline constexpr const char* kLabelSequence = "卡序号：";
inline constexpr const char* kLabelCounts = "消费计数：";
inline constexpr const char* kLabelCardNo = "卡号:";

// The boxes of the read and the debit.
inline constexpr const char* kBoxPortFailed = "读端口失败，请确认发卡器处于连接状态";
inline constexpr const char* kBoxReadFailed = "读卡失败，请确认卡片放到发卡器";
inline constexpr const char* kBoxDataFailed = "读数据不成功";
inline constexpr const char* kBoxCardLost = "挂失卡";
inline constexpr const char* kBoxBadState = "卡状态不对";
inline constexpr const char* kBoxBadAmount = "扣款额不合法";
inline constexpr const char* kBoxNoBalance = "余额不足";
inline constexpr const char* kBoxOtherCard = "不是同一张卡";
inline constexpr const char* kBoxWriteFailed = "写数据不成功";
// The reader could not confirm a write: the card may have been debited.
inline constexpr const char* kBoxWriteUnknown =
    "写卡结果未知(写卡时卡片离开)，卡片可能已扣款，已保留待对账，请勿重复扣款，请联系管理员";
inline constexpr const char* kBoxStoreFailed = "数据入库失败，请检测网络";
inline constexpr const char* kBoxDebited = "扣款成功";
// The label a failed store of a row is logged with.
inline constexpr const char* kLabelStore = "扣款记录入库...";

// The journal's own texts.
inline constexpr const char* kBoxJournalUnusable = "扣款日志无法使用，已停止扣款，请联系管理员：";
inline constexpr const char* kKeptForSending = "扣款记录已保存在本机，将在数据库连通后自动补传";

// The charge's own texts.
inline constexpr const char* kTipTypeAmount = "未取到收费程序的金额，请输入扣款金额";
inline constexpr const char* kBoxChargeTaken = "本次收费已扣款，请勿重复扣款";
inline constexpr const char* kBoxAboveDue = "扣款金额超过本次收费尚欠金额";

}  // namespace varnok::deduct
