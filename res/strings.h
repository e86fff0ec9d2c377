#pragma once
// The program's string table: the texts of the application core with their
// ids, UTF-8. The other subsystems keep their texts beside the code that
// uses them (the card's status texts in scan/customer_record.h, the
// verification's in verify/status_texts.h).
namespace varnok::res {

inline constexpr const char* kStr34021 = "Log";                    // run log folder
inline constexpr const char* kStr34022 = "Photos";                 // photo cache folder
inline constexpr const char* kStr34023 = "Varnok";                 // product name
inline constexpr const char* kStr34025 = "Varnok----切换用户成功!";
inline constexpr const char* kStr34026 = "Varnok----切换用户失败!";
inline constexpr const char* kStr34033 = "代码或口令错误!";
inline constexpr const char* kStr34035 = "Varnok程序已经运行，请尝试从状态栏图标处继续运行！";
inline constexpr const char* kStr34055 = "装载读卡动态库WebService.dll失败！";
inline constexpr const char* kStr34056 = "装载读卡动态库KeyHook.dll失败！";

// Menu 129.
inline constexpr int kIdOutput = 32774;
inline constexpr int kIdHide = 32785;
inline constexpr int kIdDeduction = 32787;
inline constexpr int kIdSwitchUser = 32789;
inline constexpr int kIdSettings = 32782;
inline constexpr int kIdConnectDb = 32790;
inline constexpr int kIdAbout = 32775;
inline constexpr int kIdExit = 32776;

inline constexpr const char* kMenuOutput = "输出信息";
inline constexpr const char* kMenuHide = "隐藏界面";
inline constexpr const char* kMenuDeduction = "自动扣款";
inline constexpr const char* kMenuSwitchUser = "切换用户";
inline constexpr const char* kMenuSettings = "设置选项";
inline constexpr const char* kMenuConnectDb = "连接身份库";
inline constexpr const char* kMenuAbout = "关于";
inline constexpr const char* kMenuExit = "退出";

// About box (template 105).
inline constexpr const char* kAboutClose = "关 闭";
inline constexpr const char* kAboutProduct = "Varnok 一卡通身份识别助手";  // the About box adds the version of the build
inline constexpr const char* kAboutMaker = "一卡通系统柜台工具\n本程序随一卡通系统提供";

// Pictures, in the resource file varnok.qrc.
inline constexpr const char* kBitmap110 = ":/res/bitmap110.png";  // 48 x 48, 24 bits
inline constexpr const char* kIcon128 = ":/res/icon128.png";      // 16 x 16

}  // namespace varnok::res
