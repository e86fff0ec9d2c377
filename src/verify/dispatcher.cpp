// The main window's handler of the scan worker's notifications.
#include "verify/dispatcher.h"

#include <utility>

#include "config/scan_settings.h"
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

  // Both windows are placed on every notification, so that a changed screen
  // or LEFT/UP is followed on the next one.
  display::InfoUpdate info;
  info.left = p_.ctx.Settings.LEFT;
  info.up = p_.ctx.Settings.UP;
  p_.tip.PlaceAtBottomRight();

  bool tail = true;
  switch (kind) {
    case scan::NotifyResult:
      HandleResult(info);
      break;
    case scan::NotifyReshow:
      // Only the customer this card's own result put there is shown again;
      // content left by an earlier card is taken off the screen instead.
      if (shownCard_ && *shownCard_ == p_.ctx.CardSeq.load()) {
        if (p_.ctx.Settings.SHOW) info.visibility = display::InfoUpdate::Visibility::Show;
      } else {
        info.visibility = display::InfoUpdate::Visibility::Hide;
      }
      break;
    case scan::NotifyTip:
      p_.tip.ShowText(tipText, display::kTipShowMs);
      tail = false;
      break;
    case scan::NotifyRefresh:
      break;
    case scan::NotifyIdle:
      HandleIdle();
      tail = false;
      break;
    case scan::NotifyHold:
      // The worker's events exist only once it has been started.
      if (p_.ctx.ScanHoldEvent) p_.ctx.ScanHoldEvent->Set();
      break;
    case scan::NotifyRelease:
      if (p_.ctx.ScanHoldEvent) p_.ctx.ScanHoldEvent->Reset();
      break;
    case scan::NotifyBarcodeStale:
      p_.tip.SetTipText(kBarcodeStale);
      p_.tip.ShowFor(display::kTipShowMs);
      p_.tip.MakeTopmost();
      tail = false;
      break;
    default:
      // Unknown kinds do nothing but still complete the handshake.
      break;
  }
  if (tail) {
    CommonTail(info);
  } else if (p_.showInfo) {
    p_.showInfo(info);
  }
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

CardVerdict CScanNotifyHandler::VerifyCard() {
  const config::ScanSettings& s = p_.ctx.Settings;
  scan::CustomerRecord& r = p_.record;
  CardVerdict verdict;
  display::CustomerView& view = verdict.view;

  // Verification. The lookups clear and set the worker's flag themselves;
  // the verdict starts from what they left.
  if ((s.DBConfirm & (config::kConfirmWeb | config::kConfirmDb)) == 0) {
    verdict.outputAllowed = r.StatusText == scan::kStatusNormal || p_.ctx.OutputAllowed != 0;
  } else {
    // The card's own verdict, kept for the case that the lookup cannot be
    // made: typing on a failed database then still requires a card that
    // says it is in order, never one the card itself reports lost.
    const bool cardSaysNormal = r.StatusText == scan::kStatusNormal;
    const bool verified = VerifyCustomer();
    verdict.outputAllowed = p_.ctx.OutputAllowed != 0 ||
                            (!verified && s.InputOnDBFail && !p_.lookups.DbConnected() && cardSaysNormal);
  }

  // Name, status and the status colours.
  view.name = r.Name;
  view.status = r.StatusText;
  verdict.status = StatusFromText(view.status);
  const ColorPair colors = ColorsFor(verdict.status, p_.main.Colors);
  view.textColor = colors.text;
  view.backColor = colors.back;

  // The medical-care line: background and status line only.
  if (s.DisplayHospInfo) {
    if (r.MedicalType == 0) {
      view.status += kPublicMedicalCare;
      view.backColor = config::Rgb(0, 128, 192);
    } else if (r.MedicalType == 1) {
      view.status += kSelfPaidMedicalCare;
      view.backColor = config::Rgb(255, 0, 0);
    }
  }

  // The photo: the cached one, else the fallback picture.
  if (s.DisplayPhoto) {
    view.showPhoto = true;
    view.photoPath = display::PhotoToShow(r.OutId);
  } else {
    view.showPhoto = false;
    verdict.keepPhotoPath = true;
  }

  view.dept = r.Department;
  view.remark = r.Remark;

  // The identifier, from the record as the lookups left it.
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
  view.number = r.OutputId;

  // Nobody found: only the status line remains.
  if (r.StatusText == kStatusNotFound) {
    view.number.clear();
    view.name.clear();
    view.remark.clear();
    view.dept.clear();
    view.photoPath.clear();
    view.showPhoto = false;
    verdict.keepPhotoPath = false;
  }
  return verdict;
}

void CScanNotifyHandler::HandleResult(display::InfoUpdate& info) {
  const CardVerdict verdict = VerifyCard();
  if (verdict.outputAllowed) p_.ctx.OutputAllowed = 1;
  if (verdict.status != CustomerStatus::Normal) p_.beeper.Play(platform::kAlarmTone);
  // The new content belongs to the card the worker has taken up.
  shownCard_ = p_.ctx.CardSeq.load();
  info.content = verdict.view;
  info.keepPhotoPath = verdict.keepPhotoPath;
  info.visibility =
      p_.ctx.Settings.SHOW ? display::InfoUpdate::Visibility::Show : display::InfoUpdate::Visibility::Hide;
}

void CScanNotifyHandler::HandleIdle() {
  if (p_.lookups.DbConnecting()) return;
  p_.tip.HideTip();
  int& idle = p_.lookups.IdleCount();
  const int before = idle++;
  // Not an explicit attempt: it keeps to the back-off of a refused log-in.
  if (before > 4 && !p_.lookups.DbConnected()) p_.lookups.ConnectBeforeLookup();
}

void CScanNotifyHandler::CommonTail(display::InfoUpdate& info) {
  info.raise = true;
  if (p_.showInfo) p_.showInfo(info);
  if (p_.restartTimer1) p_.restartTimer1();
  if (p_.ctx.ResultShownEvent) p_.ctx.ResultShownEvent->Set();
}

}  // namespace varnok::verify
