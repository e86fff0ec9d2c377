/* A Win32 charging program for the Wine tests: one window with two amount
 * fields and the buttons 收费 (charges the first field), 预收 (the second)
 * and 查询 (looks nothing up), each with a dialog id, and a 备注 field with
 * no id. A press writes "charged <caption> <amount>" (UTF-8) to the file
 * named by --log.
 *
 *   charging_win32.exe [--log FILE] [--at X,Y]
 *
 * Ids: 金额 field 201, 收费 101; 预收金额 field 202, 预收 102; 查询 103. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <wchar.h>

enum { kAmount = 201, kDeposit = 202, kCharge = 101, kPrepay = 102, kQuery = 103 };

static FILE* g_log;

static void Charged(HWND top, int button, int field) {
  wchar_t caption[64], amount[64];
  char line[512];
  GetDlgItemTextW(top, button, caption, 64);
  GetDlgItemTextW(top, field, amount, 64);
  if (!g_log) return;
  int n = WideCharToMultiByte(CP_UTF8, 0, L"charged ", -1, line, sizeof line, NULL, NULL) - 1;
  n += WideCharToMultiByte(CP_UTF8, 0, caption, -1, line + n, sizeof line - n, NULL, NULL) - 1;
  line[n++] = ' ';
  n += WideCharToMultiByte(CP_UTF8, 0, amount, -1, line + n, sizeof line - n, NULL, NULL) - 1;
  line[n++] = '\n';
  fwrite(line, 1, n, g_log);
  fflush(g_log);
}

static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_COMMAND && HIWORD(wp) == BN_CLICKED) {
    if (LOWORD(wp) == kCharge) Charged(w, kCharge, kAmount);
    if (LOWORD(wp) == kPrepay) Charged(w, kPrepay, kDeposit);
    if (LOWORD(wp) == kQuery) Charged(w, kQuery, kAmount);
    return 0;
  }
  if (m == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(w, m, wp, lp);
}

static HWND Make(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int cx, int cy,
                 int id) {
  HWND c = CreateWindowExW(wcscmp(cls, L"EDIT") == 0 ? WS_EX_CLIENTEDGE : 0, cls, text,
                           WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, x, y, cx, cy, parent, (HMENU)(INT_PTR)id,
                           GetModuleHandleW(NULL), NULL);
  SendMessageW(c, WM_SETFONT, (WPARAM)GetStockObject(DEFAULT_GUI_FONT), TRUE);
  return c;
}

int WINAPI wWinMain(HINSTANCE inst, HINSTANCE prev, PWSTR cmd, int show) {
  int x = 40, y = 40, argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  (void)prev;
  (void)cmd;
  for (int i = 1; i + 1 < argc; ++i) {
    if (wcscmp(argv[i], L"--log") == 0) g_log = _wfopen(argv[++i], L"ab");
    else if (wcscmp(argv[i], L"--at") == 0) swscanf(argv[++i], L"%d,%d", &x, &y);
  }
  WNDCLASSW wc = {0};
  wc.lpfnWndProc = Proc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
  wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
  wc.lpszClassName = L"VarnokChargingWin32";
  RegisterClassW(&wc);
  HWND top = CreateWindowW(wc.lpszClassName, L"收费台", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, x, y,
                           420, 220, NULL, NULL, inst, NULL);
  Make(top, L"STATIC", L"金额：", 0, 10, 14, 80, 20, -1);
  Make(top, L"EDIT", L"", ES_AUTOHSCROLL, 100, 10, 140, 24, kAmount);
  Make(top, L"BUTTON", L"收费", BS_PUSHBUTTON, 260, 10, 120, 28, kCharge);
  Make(top, L"STATIC", L"预收金额：", 0, 10, 54, 80, 20, -1);
  Make(top, L"EDIT", L"", ES_AUTOHSCROLL, 100, 50, 140, 24, kDeposit);
  Make(top, L"BUTTON", L"预收", BS_PUSHBUTTON, 260, 50, 120, 28, kPrepay);
  Make(top, L"STATIC", L"备注：", 0, 10, 94, 80, 20, -1);
  Make(top, L"EDIT", L"", ES_AUTOHSCROLL, 100, 90, 140, 24, 0);
  Make(top, L"BUTTON", L"查询", BS_PUSHBUTTON, 260, 90, 120, 28, kQuery);
  ShowWindow(top, show);
  MSG msg;
  while (GetMessageW(&msg, NULL, 0, 0) > 0) {
    if (IsDialogMessageW(top, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
