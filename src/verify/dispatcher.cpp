// The main window's handler of the scan worker's notifications.
#include "verify/dispatcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <utility>

#include "config/scan_settings.h"
#include "display/info_dlg.h"
#include "display/photo_files.h"
#include "display/tip_dlg.h"
#include "scan/identifier_kind.h"
#include "scan/notify.h"
#include "verify/status_texts.h"

namespace varnok::verify {

namespace {

constexpr const char* kPublicMedicalCare = "    公费医疗";
constexpr const char* kSelfPaidMedicalCare = "    自费医疗";
constexpr const char* kBarcodeStale = "请到一卡通中心更新条码 !";

constexpr int kTipMs = 3000;
constexpr int kAbnormalBeepHz = 1000;
constexpr int kAbnormalBeepMs = 300;

struct ColorPair {
  config::ColorRef text;
  config::ColorRef back;
};

ColorPair ColorsFor(CustomerStatus status, const config::StatusColors& c) {
  switch (status) {
    case CustomerStatus::Normal:
      return {c.Normal, c.Background};
    case CustomerStatus::Loss:
      return {c.Loss, c.BGLoss};
    case CustomerStatus::CardLoss:
      return {c.CardLoss, c.BGCardLoss};
    case CustomerStatus::DBLoss:
      return {c.DBLoss, c.BGDBLoss};
    case CustomerStatus::NotExist:
      break;
  }
  return {c.NotExist, c.BGNotExist};
}

}  // namespace

CustomerStatus StatusFromText(const std::string& statusText) {
  if (statusText == scan::kStatusNormal) return CustomerStatus::Normal;
  if (statusText == scan::kStatusCardLost) return CustomerStatus::Loss;
  if (statusText == kStatusCardOnlyLost) return CustomerStatus::CardLoss;
  if (statusText == kStatusDbLost) return CustomerStatus::DBLoss;
  return CustomerStatus::NotExist;
}

CScanNotifyHandler::CScanNotifyHandler(Deps deps) : p_(std::move(deps)) {}

int CScanNotifyHandler::OnScanNotify(int kind, const std::string& tipText) {
  // Foreground: the identifier is typed into whatever window has the focus
  // afterwards. Our windows are made so that they never take the focus on
  // X11 (the floating window included), so the foreground is left exactly as
  // it is; handing it to the desktop would take it from the program the
  // operator works in.

  // Place both windows before anything else, so that a changed screen or
  // LEFT/UP is followed on the next notification.
  p_.info.PlaceBy(p_.ctx.Settings.LEFT, p_.ctx.Settings.UP);
  p_.tip.PlaceAtBottomRight();

  switch (kind) {
    case scan::NotifyResult:
      HandleResult();
      break;
    case scan::NotifyReshow:
      // Only the customer this card's own result put there is shown again;
      // content left by an earlier card is taken off the screen instead.
      if (shownCard_ && *shownCard_ == p_.ctx.CardSeq.load()) {
        if (p_.ctx.Settings.SHOW) p_.info.show();
      } else {
        p_.info.hide();
      }
      break;
    case scan::NotifyTip:
      p_.tip.ShowText(tipText, kTipMs);
      return 0;
    case scan::NotifyRefresh:
      break;
    case scan::NotifyIdle:
      HandleIdle();
      return 0;
    case scan::NotifyHold:
      // The worker's events exist only once it has been started.
      if (p_.ctx.ScanHoldEvent) p_.ctx.ScanHoldEvent->Set();
      break;
    case scan::NotifyRelease:
      if (p_.ctx.ScanHoldEvent) p_.ctx.ScanHoldEvent->Reset();
      break;
    case scan::NotifyBarcodeStale:
      p_.tip.SetTipText(kBarcodeStale);
      p_.tip.ShowFor(kTipMs);
      p_.tip.MakeTopmost();
      return 0;
    default:
      // Unknown kinds do nothing but still complete the handshake.
      break;
  }
  CommonTail();
  return 0;
}

bool CScanNotifyHandler::VerifyCustomer() {
  const int confirm = p_.ctx.Settings.DBConfirm;
  if ((confirm & config::kConfirmDb) && !p_.lookups.DbConnected()) p_.lookups.ConnectBeforeLookup();
  if (confirm & config::kConfirmWeb) return p_.lookups.LookupByWebService();
  if (confirm & config::kConfirmDb) {
    return (confirm & config::kConfirmCurrentSchema) ? p_.lookups.LookupCurrent() : p_.lookups.LookupClassic();
  }
  p_.ctx.OutputAllowed = 0;
  return false;
}

void CScanNotifyHandler::HandleResult() {
  const config::ScanSettings& s = p_.ctx.Settings;
  scan::CustomerRecord& r = p_.record;
  display::CInfoDlg& info = p_.info;

  // 1. Verification.
  if ((s.DBConfirm & (config::kConfirmWeb | config::kConfirmDb)) == 0) {
    if (r.StatusText == scan::kStatusNormal) p_.ctx.OutputAllowed = 1;
  } else {
    // The card's own verdict, kept for the case that the lookup cannot be
    // made: typing on a failed database then still requires a card that
    // says it is in order, never one the card itself reports lost.
    const bool cardSaysNormal = r.StatusText == scan::kStatusNormal;
    if (!VerifyCustomer() && s.InputOnDBFail && !p_.lookups.DbConnected() && cardSaysNormal) {
      p_.ctx.OutputAllowed = 1;
    }
  }

  // 2-3. Name, status and the status colours.
  info.m_strName = r.Name;
  info.m_strStatus = r.StatusText;
  const CustomerStatus status = StatusFromText(info.m_strStatus);
  const ColorPair colors = ColorsFor(status, p_.main.Colors);
  info.m_crText = colors.text;
  info.m_crBack = colors.back;
  if (status != CustomerStatus::Normal) p_.beeper.Beep(kAbnormalBeepHz, kAbnormalBeepMs);

  // 4. The medical-care line: background and status line only.
  if (s.DisplayHospInfo) {
    if (r.MedicalType == 0) {
      info.m_strStatus += kPublicMedicalCare;
      info.m_crBack = config::Rgb(0, 128, 192);
    } else if (r.MedicalType == 1) {
      info.m_strStatus += kSelfPaidMedicalCare;
      info.m_crBack = config::Rgb(255, 0, 0);
    }
  }

  // 5. The photo: the cached one, else the fallback picture.
  if (s.DisplayPhoto) {
    info.m_bShowPhoto = true;
    info.m_strPhotoPath = display::PhotoToShow(r.OutId);
  } else {
    info.m_bShowPhoto = false;
  }

  // 6. Department and remark.
  info.m_strDept = r.Department;
  info.m_strRemark = r.Remark;

  // 7. The identifier, from the record as the lookups left it.
  switch (s.IDType) {
    case scan::KindIdCard:
      r.OutputId = r.IdCardNo;
      break;
    case scan::KindStaffNo:
      r.OutputId = r.OutId;
      break;
    case scan::KindBarcode:
      r.OutputId = r.Barcode;
      break;
    case scan::KindName:
      r.OutputId = r.Name;
      break;
    default:
      break;  // as the worker or the lookup formed it
  }

  // 8. The number line.
  info.m_strNumber = r.OutputId;

  // 9. Nobody found: only the status line remains.
  if (r.StatusText == kStatusNotFound) {
    info.m_strNumber.clear();
    info.m_strName.clear();
    info.m_strRemark.clear();
    info.m_strDept.clear();
    info.m_strPhotoPath.clear();
    info.m_bShowPhoto = false;
  }

  // 10. Hide and show again so that it repaints with the new content, which
  // now belongs to the card the worker has taken up.
  shownCard_ = p_.ctx.CardSeq.load();
  info.hide();
  if (s.SHOW) info.show();
}

void CScanNotifyHandler::HandleIdle() {
  if (p_.lookups.DbConnecting()) return;
  p_.tip.HideTip();
  int& idle = p_.lookups.IdleCount();
  const int before = idle++;
  // Not an explicit attempt: it keeps to the back-off of a refused log-in.
  if (before > 4 && !p_.lookups.DbConnected()) p_.lookups.ConnectBeforeLookup();
}

void CScanNotifyHandler::CommonTail() {
  p_.info.MakeTopmost();
  // Paints only what is pending for it (the content a result just changed);
  // a re-show of an unchanged window paints nothing, as nothing changed.
  if (p_.info.isVisible()) QCoreApplication::sendPostedEvents(&p_.info, QEvent::UpdateRequest);
  if (p_.restartTimer1) p_.restartTimer1();
  if (p_.ctx.ResultShownEvent) p_.ctx.ResultShownEvent->Set();
}

}  // namespace varnok::verify
