#pragma once
// The texts of the settings dialog, UTF-8.
namespace varnok::settings {

inline constexpr const char* kCaption = "参数设置";
inline constexpr const char* kHiddenLogin = "*********";  // the login fields until typed over

inline constexpr const char* kAutoStart = "系统启动后自动运行";
inline constexpr const char* kAutoStartInput = "程序启动后自动扫描输出";
inline constexpr const char* kInputOnDBFail = "服务器连接失败后仍输出信息";
inline constexpr const char* kDisplayPhoto = "显示客户照片";
inline constexpr const char* kDisplayHospInfo = "显示医疗身份信息";
inline constexpr const char* kAutoHook = "程序启动后自动监控其它软件";

inline constexpr const char* kAppID = "应用ID：";
inline constexpr const char* kTimeSpan = "扫描时间间隔：";
inline constexpr const char* kIDType = "输出信息类型：";
inline constexpr const char* kSysID = "系统ID：";

inline constexpr const char* kGroupCustomer = "客户信息";
inline constexpr const char* kShow = "显示客户信息";
inline constexpr const char* kLeft = "调整位置： 向左";
inline constexpr const char* kUp = "向上";
inline constexpr const char* kPositionNote = "（默认位置为右下角工具栏处）";

inline constexpr const char* kGroupMonitor = "扣款软件监控设置";
inline constexpr const char* kUseHook = "启用监控";
inline constexpr const char* kTermID = "收费终端编号：";
inline constexpr const char* kPickButton = "扣费按钮%1";
inline constexpr const char* kPickAmount = "金额输入%1";
inline constexpr const char* kPickedAmount = "OK!";

inline constexpr const char* kGroupLogin = "操作员登录设置";
inline constexpr const char* kLogin = "登录";
inline constexpr const char* kServer = "服务器名称：";
inline constexpr const char* kUser = "用户名称：";
inline constexpr const char* kCode = "用户口令：";

inline constexpr const char* kGroupVerify = "用户卡信息验证";
inline constexpr const char* kModeNone = "不进行验证";
inline constexpr const char* kModeWeb = "WebService验证";
inline constexpr const char* kModeDb = "数据库";
inline constexpr const char* kNewFormat = "新格式";
inline constexpr const char* kWebServiceUrl = "WebService地址：";
inline constexpr const char* kDBServerName = "服务器IP或名称：";
inline constexpr const char* kDatabase = "数据源名称：";
inline constexpr const char* kDBUser = "数据库登录用户名：";
inline constexpr const char* kDBPwd = "登录密码：";

inline constexpr const char* kGroupBackground = "信息窗口背景颜色设置";
inline constexpr const char* kGroupText = "信息窗口字体颜色设置";
inline constexpr const char* kBackgroundButton = "背景色";
inline constexpr const char* kTextButton = "字体色";
inline constexpr const char* kRestoreColors = "恢复颜色默认值";

inline constexpr const char* kGroupMisc = "杂项";
inline constexpr const char* kAutoAddEnter = "在识别号后自动追加回车符";
inline constexpr const char* kAutoAddPreSign = "增加前置符号";
inline constexpr const char* kAutoTriEnd = "截取副卡后缀";
inline constexpr const char* kAddr0 = "基本区实际地址";
inline constexpr const char* kAddr1 = "金额区实际地址";
inline constexpr const char* kAddr2 = "扩展区实际地址";
inline constexpr const char* kRvsSn = "反转序列号";

inline constexpr const char* kSave = "保存退出";
inline constexpr const char* kCancel = "取消";

inline constexpr const char* kTimeSpanItems[] = {"0.5秒", "0.8秒", "1秒", "2秒", "3秒"};
inline constexpr int kTimeSpanValues[] = {500, 800, 1000, 2000, 3000};
inline constexpr const char* kIDTypeItems[] = {"身份证号",     "学(工)号",
                                               "客户卡号",     "图书条码号",
                                               "客户内部编号", "射频卡序列号(10进制)",
                                               "射频卡序列号(16进制)"};
inline constexpr const char* kCardModeItems[] = {"一区一密", "一卡一密", "通密"};

// Validation messages; %1 is the field's name.
inline constexpr const char* kMsgCaption = "参数设置";
inline constexpr const char* kMsgRange = "“%1”：请输入 0 到 100 之间的整数。";
inline constexpr const char* kMsgInteger = "“%1”：请输入一个整数。";
inline constexpr const char* kMsgSelect = "“%1”：请选择一项。";
inline constexpr const char* kMsgTooLong = "“%1”：最多 %2 个字节（一个汉字占两个字节）。";
// %2 the limit, %3 the bytes the text takes.
inline constexpr const char* kMsgScrambledTooLong =
    "“%1”太长，设置文件无法保存：最多 %2 个字节（一个汉字占两个字节），现有 %3 个字节。";
inline constexpr const char* kMsgCannotStore = "“%1”：含有换行符或设置文件无法保存的字符。";

// Field names in those messages where the field has no label of its own.
inline constexpr const char* kNamePreSign = "前置符号";
inline constexpr const char* kNameDeputyExtend = "副卡后缀";
inline constexpr const char* kNameCardMode = "密钥方式";

}  // namespace varnok::settings
