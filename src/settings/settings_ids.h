#pragma once
// The ids of the settings dialog's controls, as its template numbers them.
// A control's object name is its kind and its id ("check1011", "edit1103",
// "combo1028", "radio1005", "label1046", "button1040"): tests and tools look
// the controls up by these names, so the numbers stay as they are.
#include <QString>

namespace varnok::settings {

// The top group.
inline constexpr int kIdAutoStart = 1011;
inline constexpr int kIdAutoStartInput = 1016;
inline constexpr int kIdInputOnDBFail = 1065;
inline constexpr int kIdDisplayPhoto = 1061;
inline constexpr int kIdDisplayHospInfo = 1064;
inline constexpr int kIdAutoHook = 1017;

// The second group.
inline constexpr int kIdAppID = 1103;
inline constexpr int kIdTimeSpan = 1028;
inline constexpr int kIdIDType = 1031;
inline constexpr int kIdSysID = 1087;

// "客户信息".
inline constexpr int kIdShow = 1009;
inline constexpr int kIdLeft = 1012;
inline constexpr int kIdUp = 1010;

// "扣款软件监控设置": the pick fields of the five buttons, then those of
// their amount fields, each five in a row.
inline constexpr int kIdUseHook = 1039;
inline constexpr int kIdTermID = 1083;
inline constexpr int kIdFirstButtonPick = 1090;
inline constexpr int kIdFirstAmountPick = 1095;

// "操作员登录设置".
inline constexpr int kIdLogin = 1013;
inline constexpr int kIdServer = 1086;
inline constexpr int kIdUser = 1085;
inline constexpr int kIdCode = 1084;

// "用户卡信息验证": the three mode buttons are consecutive.
inline constexpr int kIdModeNone = 1005;
inline constexpr int kIdModeWeb = 1006;
inline constexpr int kIdModeDb = 1007;
inline constexpr int kIdNewFormat = 1008;
inline constexpr int kIdWebServiceUrl = 1033;
inline constexpr int kIdDBServerName = 1030;
inline constexpr int kIdDatabase = 1037;
inline constexpr int kIdDBUser = 1038;
inline constexpr int kIdDBPwd = 1062;

// The colour rows: each key of COLOR has a preview and a button.
inline constexpr int kIdBackgroundPreview = 1046;
inline constexpr int kIdBackgroundButton = 1040;
inline constexpr int kIdBGLossPreview = 1057;
inline constexpr int kIdBGLossButton = 1058;
inline constexpr int kIdBGCardLossPreview = 1051;
inline constexpr int kIdBGCardLossButton = 1054;
inline constexpr int kIdBGDBLossPreview = 1052;
inline constexpr int kIdBGDBLossButton = 1055;
inline constexpr int kIdBGNotExistPreview = 1053;
inline constexpr int kIdBGNotExistButton = 1056;
inline constexpr int kIdNormalPreview = 1042;
inline constexpr int kIdNormalButton = 1041;
inline constexpr int kIdLossPreview = 1059;
inline constexpr int kIdLossButton = 1060;
inline constexpr int kIdCardLossPreview = 1044;
inline constexpr int kIdCardLossButton = 1047;
inline constexpr int kIdDBLossPreview = 1043;
inline constexpr int kIdDBLossButton = 1048;
inline constexpr int kIdNotExistPreview = 1045;
inline constexpr int kIdNotExistButton = 1049;
inline constexpr int kIdRestoreColors = 1050;

// "杂项".
inline constexpr int kIdAutoAddEnter = 1015;
inline constexpr int kIdAutoAddPreSign = 1034;
inline constexpr int kIdPreSign = 1035;
inline constexpr int kIdAutoTriEnd = 1063;
inline constexpr int kIdDeputyExtend = 1066;
inline constexpr int kIdAddr0 = 1003;
inline constexpr int kIdAddr1 = 1014;
inline constexpr int kIdAddr2 = 1004;
inline constexpr int kIdCardMode = 1102;
inline constexpr int kIdRvsSn = 1002;

// "保存退出" and "取消".
inline constexpr int kIdSave = 1;
inline constexpr int kIdCancel = 2;

inline QString CheckName(int id) { return QStringLiteral("check%1").arg(id); }
inline QString EditName(int id) { return QStringLiteral("edit%1").arg(id); }
inline QString ComboName(int id) { return QStringLiteral("combo%1").arg(id); }
inline QString RadioName(int id) { return QStringLiteral("radio%1").arg(id); }
inline QString LabelName(int id) { return QStringLiteral("label%1").arg(id); }
inline QString ButtonName(int id) { return QStringLiteral("button%1").arg(id); }

}  // namespace varnok::settings
