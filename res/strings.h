#pragma once
// The program's string table: the texts of the application core, UTF-8,
// each with its id in the table. The other subsystems keep their texts
// beside the code that uses them (the card's status texts in scan/customer_record.h, the
// verification's in verify/status_texts.h).
namespace varnok::res {

inline constexpr const char* kLogFolder = "Log";              // 34021: the run log's folder
inline constexpr const char* kPhotoFolder = "Photos";         // 34022: the photo cache
inline constexpr const char* kProductName = "Varnok";         // 34023
inline constexpr const char* kSwitchUserSucceeded = "Varnok----切换用户成功!";  // 34025: tray tip
inline constexpr const char* kSwitchUserFailed = "Varnok----切换用户失败!";     // 34026: tray tip
inline constexpr const char* kLoginRefused = "代码或口令错误!";                 // 34033
inline constexpr const char* kAlreadyRunning = "Varnok程序已经运行，请尝试从状态栏图标处继续运行！";  // 34035
inline constexpr const char* kWebServiceLoadFailed = "装载读卡动态库WebService.dll失败！";  // 34055
inline constexpr const char* kKeyHookLoadFailed = "装载读卡动态库KeyHook.dll失败！";        // 34056

// Menu 129: the ids are the commands' numbers, which tests and tools see.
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
