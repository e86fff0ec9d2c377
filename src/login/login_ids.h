#pragma once
// The ids of the login dialog's controls, as its template numbers them. A
// control's object name is its kind and its id ("edit1088", "button1067"),
// as the settings dialog names its own.
#include <QString>

namespace varnok::login {

inline constexpr int kIdCode = 1088;       // "职员代码"
inline constexpr int kIdPassword = 1089;   // "密码"
inline constexpr int kIdLogin = 1;         // "登录(&L)", the OK button
inline constexpr int kIdQuit = 2;          // "退出(&A)", the cancel button
inline constexpr int kIdConfigure = 1067;  // "配置"

inline QString EditName(int id) { return QStringLiteral("edit%1").arg(id); }
inline QString ButtonName(int id) { return QStringLiteral("button%1").arg(id); }

}  // namespace varnok::login
