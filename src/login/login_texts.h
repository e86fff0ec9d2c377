#pragma once
// The texts of the operator login, UTF-8.
namespace varnok::login {

// Template 103.
inline constexpr const char* kCaption = "请登录：";
inline constexpr const char* kLabelCode = "职员代码(&C):";
inline constexpr const char* kLabelPassword = "密码(&P):";
inline constexpr const char* kButtonLogin = "登录(&L)";
inline constexpr const char* kButtonQuit = "退出(&A)";
inline constexpr const char* kButtonConfigure = "配置";

// Boxes of the OK handler and the check.
inline constexpr const char* kBoxEmptyText = "您必须填写用户名和密码进行登录!";
inline constexpr const char* kBoxEmptyCaption = "注意!";
inline constexpr const char* kBoxFailedText = "如果配置错误，请重新配置后再进行登录!";
inline constexpr const char* kBoxFailedCaption = "登录失败...";
inline constexpr const char* kBoxDbFailedText = "登录时连接数据库失败!\n请检查连接后重试!";
// A staff code or password that cannot be sent as typed (a NUL, or a
// character the code page does not have); caption kBoxEmptyCaption.
inline constexpr const char* kBoxBadCharText = "职员代码或密码中含有无法使用的字符，请重新输入!";

// The label of the check's data-access errors in the run log.
inline constexpr const char* kLogLabel = "登录失败...";

// The start-up step that makes sure the login settings are there.
inline constexpr const char* kBoxConfigureFirst = "请先配置【登录设置】的内容!";

// Limits of the two edits, in code-page bytes.
inline constexpr int kCodeMaxBytes = 8;
inline constexpr int kPasswordMaxBytes = 64;

}  // namespace varnok::login
