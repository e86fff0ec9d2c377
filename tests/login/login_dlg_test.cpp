// The login dialog offscreen, against a real SQLite staff table: the byte
// limits of its edits, the OK handler's boxes in their order, what stays
// after a failure, and a window that keeps answering while the check runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "login/byte_limit.h"
#include "login/login_dlg.h"
#include "staff_fixture.h"
#include "support/pump.h"

namespace varnok::test {
namespace {

using login::CLoginDlg;
using LoginBoxIcon = platform::BoxIcon;

const Box kEmptyBox{"注意!", "您必须填写用户名和密码进行登录!", LoginBoxIcon::Exclamation};
const Box kFailedBox{"登录失败...", "如果配置错误，请重新配置后再进行登录!", LoginBoxIcon::Stop};
const Box kDbFailedBox{"Varnok", "登录时连接数据库失败!\n请检查连接后重试!", LoginBoxIcon::None};
const Box kBadCharBox{"注意!", "职员代码或密码中含有无法使用的字符，请重新输入!", LoginBoxIcon::Exclamation};

class LoginDlgTest : public StaffFixture {
 protected:
  void SetUp() override {
    Prepare(Kind());
    dlg_ = std::make_unique<CLoginDlg>(nullptr, boxes_, [this] {
      ++settingsRuns_;
      if (onSettings_) onSettings_();
    });
    QObject::connect(dlg_.get(), &CLoginDlg::checkFinished, [this](bool) { ++checks_; });
    dlg_->show();
  }
  void TearDown() override {
    dlg_.reset();
    StaffFixture::TearDown();
  }

  // Key presses carrying each character as their text, as an input method
  // delivers Chinese.
  void Type(QLineEdit* edit, const QString& text) {
    edit->clear();
    for (qsizetype i = 0; i < text.size(); ++i) {
      const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text.mid(i, n));
      QApplication::sendEvent(edit, &press);
      i += n - 1;
    }
  }
  // Types both values and presses the login button; waits for the answer.
  bool Login(const QString& code, const QString& password) {
    Type(dlg_->CodeEdit(), code);
    Type(dlg_->PasswordEdit(), password);
    const int before = checks_;
    dlg_->LoginButton()->click();
    return PumpUntil([&] { return checks_ > before || !dlg_->isVisible(); }, 20000);
  }

  virtual StaffDb Kind() const { return StaffDb::Sqlite; }

  std::unique_ptr<CLoginDlg> dlg_;
  int checks_ = 0;
  int settingsRuns_ = 0;
  std::function<void()> onSettings_;
};

TEST_F(LoginDlgTest, StartsAsTheTemplateHasIt) {
  EXPECT_EQ(dlg_->windowTitle().toStdString(), "请登录：");
  EXPECT_EQ(dlg_->LoginButton()->text().toStdString(), "登录(&L)");
  EXPECT_TRUE(dlg_->LoginButton()->isDefault());
  EXPECT_EQ(dlg_->QuitButton()->text().toStdString(), "退出(&A)");
  EXPECT_EQ(dlg_->ConfigureButton()->text().toStdString(), "配置");
  EXPECT_FALSE(dlg_->ConfigureButton()->isVisible());
  EXPECT_EQ(dlg_->PasswordEdit()->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(dlg_->SuccessFlag());
  EXPECT_EQ(dlg_->OperatorCardNo(), -1);
}

TEST_F(LoginDlgTest, TheEditsHoldAtMostTheirBytesInTheCodePage) {
  struct Case {
    const char* name;
    bool password;
    QString typed;
    QString pasted;  // pasted after typing, at the end
    QString held;
  } cases[] = {
      {"nine ASCII typed", false, "123456789", "", "12345678"},
      {"four Chinese typed", false, "中文中文中", "", "中文中文"},
      {"a double-byte one where one byte is left", false, "abcdefg中", "", "abcdefg"},
      {"a paste keeps what fits", false, "ab", "中文cdefg", "ab中文cd"},
      {"a paste that would split at a double-byte one", false, "abcdef", "x中", "abcdefx"},
      {"outside the code page", false, "a\U0001F600b\u00A0", "", "ab"},
      {"64 ASCII fit", true, QString(64, 'p'), "", QString(64, 'p')},
      {"the 65th is refused", true, QString(64, 'p') + "q", "", QString(64, 'p')},
      {"32 Chinese fit", true, QString(32, QChar(0x4E2D)), "x", QString(32, QChar(0x4E2D))},
      {"a paste into a full edit", true, QString(63, 'p'), "中x", QString(63, 'p')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QLineEdit* edit = c.password ? dlg_->PasswordEdit() : dlg_->CodeEdit();
    Type(edit, c.typed);
    if (!c.pasted.isEmpty()) {
      QApplication::clipboard()->setText(c.pasted);
      edit->end(false);
      edit->paste();
    }
    EXPECT_EQ(edit->text().toStdString(), c.held.toStdString());
    EXPECT_LE(login::CodePageBytes(edit->text()), c.password ? 64 : 8);
  }
  // A selection replaced by a paste counts what is left around it.
  Type(dlg_->CodeEdit(), "abcdefgh");
  dlg_->CodeEdit()->setSelection(2, 2);
  QApplication::clipboard()->setText("XYZ");
  dlg_->CodeEdit()->paste();
  EXPECT_EQ(dlg_->CodeEdit()->text().toStdString(), "abXYefgh");
}

TEST_F(LoginDlgTest, AnEmptyFieldWarnsAndTouchesNoDatabase) {
  // A check would fail on this and say so in a second box and the log.
  WriteLoginSettings(Server() + ".gone", "demo", "demo");
  for (auto [code, password] : {std::pair{"admin", ""}, std::pair{"", "123456"}, std::pair{"", ""}}) {
    SCOPED_TRACE(std::string(code) + "/" + password);
    boxes_.Clear();
    Type(dlg_->CodeEdit(), code);
    Type(dlg_->PasswordEdit(), password);
    dlg_->LoginButton()->click();
    EXPECT_FALSE(dlg_->Checking());
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes_.Shown(), std::vector<Box>{kEmptyBox});
    EXPECT_TRUE(dlg_->isVisible());
    EXPECT_FALSE(dlg_->ConfigureButton()->isVisible());
  }
  EXPECT_EQ(checks_, 0);
  EXPECT_EQ(LogText(), "");
}

TEST_F(LoginDlgTest, AWrongPasswordKeepsTheDialogAndRevealsConfigureThenTheRightOneEndsIt) {
  ASSERT_TRUE(Login("admin", "654321"));
  EXPECT_EQ(boxes_.Shown(), std::vector<Box>{kFailedBox});
  EXPECT_TRUE(dlg_->isVisible());
  EXPECT_TRUE(dlg_->ConfigureButton()->isVisible());
  EXPECT_EQ(dlg_->CodeEdit()->text().toStdString(), "admin");
  EXPECT_EQ(dlg_->PasswordEdit()->text().toStdString(), "654321");
  EXPECT_FALSE(dlg_->SuccessFlag());
  EXPECT_EQ(dlg_->OperatorCardNo(), -1);
  EXPECT_TRUE(dlg_->LoginButton()->isEnabled());

  boxes_.Clear();
  ASSERT_TRUE(Login("admin", "123456"));
  EXPECT_TRUE(boxes_.Shown().empty());
  EXPECT_FALSE(dlg_->isVisible());
  EXPECT_EQ(dlg_->result(), QDialog::Accepted);
  EXPECT_TRUE(dlg_->SuccessFlag());
  EXPECT_EQ(dlg_->OperatorCardNo(), 3001);
}

TEST_F(LoginDlgTest, AnOperatorWithCardNumberZeroIsRefused) {
  ASSERT_TRUE(Login("op02", "222222"));
  EXPECT_EQ(boxes_.Shown(), std::vector<Box>{kFailedBox});
  EXPECT_TRUE(dlg_->isVisible());
  EXPECT_FALSE(dlg_->SuccessFlag());
  EXPECT_EQ(dlg_->OperatorCardNo(), -1);
}

TEST_F(LoginDlgTest, AnUnreachableDatabaseShowsBothBoxesInOrderAndLogsOnce) {
  WriteLoginSettings(Server() + ".gone", "demo", "demo");
  ASSERT_TRUE(Login("admin", "123456"));
  EXPECT_EQ(boxes_.Shown(), (std::vector<Box>{kDbFailedBox, kFailedBox}));
  EXPECT_TRUE(dlg_->ConfigureButton()->isVisible());
  const std::string log = LogText();
  size_t lines = 0;
  for (size_t p = log.find("\r\n"); p != std::string::npos; p = log.find("\r\n", p + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << log;
  EXPECT_NE(log.find("|100|登录失败..."), std::string::npos) << log;
  EXPECT_EQ(log.find("123456"), std::string::npos) << log;
}

// The boxes come up one after the other, each after the one before it was
// closed; the check is over, and "配置" shown, only once the last is closed.
TEST_F(LoginDlgTest, TheCheckEndsOnlyOnceItsBoxesHaveBeenClosedInTurn) {
  WriteLoginSettings(Server() + ".gone", "demo", "demo");
  boxes_.HoldOpen(true);
  Type(dlg_->CodeEdit(), "admin");
  Type(dlg_->PasswordEdit(), "123456");
  dlg_->LoginButton()->click();
  ASSERT_TRUE(PumpUntil([&] { return boxes_.Up() > 0; }, 20000));
  QCoreApplication::processEvents();
  EXPECT_EQ(boxes_.Shown(), std::vector<Box>{kDbFailedBox});
  EXPECT_EQ(checks_, 0);
  ASSERT_TRUE(boxes_.CloseOldest());
  EXPECT_EQ(boxes_.Shown(), (std::vector<Box>{kDbFailedBox, kFailedBox}));
  EXPECT_EQ(checks_, 0);
  EXPECT_FALSE(dlg_->ConfigureButton()->isVisible());
  ASSERT_TRUE(boxes_.CloseOldest());
  EXPECT_EQ(checks_, 1);
  EXPECT_TRUE(dlg_->ConfigureButton()->isVisible());
  EXPECT_TRUE(dlg_->isVisible());
}

// The object names carry the template's ids.
TEST_F(LoginDlgTest, ControlsAreNamedByTheirTemplateIds) {
  EXPECT_EQ(dlg_->findChild<QLineEdit*>(QStringLiteral("edit1088")), dlg_->CodeEdit());
  EXPECT_EQ(dlg_->findChild<QPushButton*>(QStringLiteral("button1067")), dlg_->ConfigureButton());
}

TEST_F(LoginDlgTest, ConfigureRunsTheSettingsDialogAndTheNextCheckUsesWhatItSaved) {
  WriteLoginSettings(Server() + ".gone", "demo", "demo");
  ASSERT_TRUE(Login("admin", "123456"));
  ASSERT_TRUE(dlg_->ConfigureButton()->isVisible());
  onSettings_ = [this] { WriteLoginSettings(Server(), "demo", "demo"); };
  dlg_->ConfigureButton()->click();
  EXPECT_EQ(settingsRuns_, 1);
  boxes_.Clear();
  ASSERT_TRUE(Login("admin", "123456"));
  EXPECT_TRUE(boxes_.Shown().empty());
  EXPECT_TRUE(dlg_->SuccessFlag());

  // A new run starts with the button hidden again.
  dlg_->show();
  EXPECT_FALSE(dlg_->ConfigureButton()->isVisible());
}

TEST_F(LoginDlgTest, QuitAndCloseEndWithTheCancelResult) {
  dlg_->QuitButton()->click();
  EXPECT_FALSE(dlg_->isVisible());
  EXPECT_EQ(dlg_->result(), QDialog::Rejected);
  dlg_->show();
  QTest::keyClick(dlg_.get(), Qt::Key_Escape);
  EXPECT_FALSE(dlg_->isVisible());
  EXPECT_EQ(dlg_->result(), QDialog::Rejected);
  EXPECT_FALSE(dlg_->SuccessFlag());
}

TEST_F(LoginDlgTest, TheWindowKeepsAnsweringWhileASilentServerIsChecked) {
  SilentServer silent;
  ASSERT_GT(silent.port(), 0);
  SetSysMode("Provider.MSDAORA.1", "QPSQL");
  SetSysMode("LoginConnectTimeout", "2");
  WriteLoginSettings("127.0.0.1:" + std::to_string(silent.port()), "staff", "secret");
  Type(dlg_->CodeEdit(), "admin");
  Type(dlg_->PasswordEdit(), "123456");

  // A timer on this thread notes how long the event loop was away.
  QElapsedTimer sinceTick;
  sinceTick.start();
  qint64 longestGap = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    longestGap = std::max(longestGap, sinceTick.restart());
  });
  ticker.start(20);

  const auto start = std::chrono::steady_clock::now();
  dlg_->LoginButton()->click();
  ASSERT_TRUE(dlg_->Checking());
  EXPECT_FALSE(dlg_->LoginButton()->isEnabled());
  EXPECT_FALSE(dlg_->QuitButton()->isEnabled());
  EXPECT_FALSE(dlg_->CodeEdit()->isEnabled());
  // Neither Escape nor closing ends it while the answer is out.
  QTest::keyClick(dlg_.get(), Qt::Key_Escape);
  dlg_->close();
  EXPECT_TRUE(dlg_->isVisible());
  dlg_->LoginButton()->click();  // nothing: a second check never starts
  ASSERT_TRUE(PumpUntil([&] { return checks_ > 0; }, 20000));
  const auto took = std::chrono::steady_clock::now() - start;
  ticker.stop();

  EXPECT_GE(took, std::chrono::milliseconds(1500));
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_LT(longestGap, 500) << "the event loop was away for " << longestGap << " ms";
  EXPECT_EQ(checks_, 1);
  EXPECT_EQ(boxes_.Shown(), (std::vector<Box>{kDbFailedBox, kFailedBox}));
  EXPECT_TRUE(dlg_->isVisible());
  EXPECT_TRUE(dlg_->LoginButton()->isEnabled());
  EXPECT_TRUE(dlg_->QuitButton()->isEnabled());
  EXPECT_EQ(dlg_->PasswordEdit()->text().toStdString(), "123456");
}

// The staff table on a PostgreSQL server that writes every statement it is
// sent into its log.
class LoginDlgPgTest : public LoginDlgTest {
 protected:
  StaffDb Kind() const override { return StaffDb::Postgres; }
  void SetUp() override {
    LoginDlgTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(pg_->Psql("ALTER SYSTEM SET log_statement = 'all'")) << pg_->error();
    ASSERT_TRUE(pg_->Psql("SELECT pg_reload_conf()")) << pg_->error();
  }
  // Statements on the staff table the server has been sent since `from`.
  size_t StaffQueriesSince(size_t from) const {
    const std::string log = ReadFile(pg_->LogFile());
    size_t n = 0;
    for (size_t p = log.find("EMPCARDNO FROM BASE_EMP", from); p != std::string::npos;
         p = log.find("EMPCARDNO FROM BASE_EMP", p + 1))
      ++n;
    return n;
  }
  size_t ServerLogSize() const { return ReadFile(pg_->LogFile()).size(); }
};

TEST_F(LoginDlgPgTest, ANulOrACharacterOutsideTheCodePageIsRefusedBeforeAnyQuery) {
  const size_t start = ServerLogSize();
  struct Case {
    const char* name;
    QString code, password;
    // The edits' limit never takes a character outside the code page; the
    // check stands on its own should one get past it.
    bool pastTheLimit;
  } cases[] = {
      {"NUL in the password", "admin", QString::fromUtf8("123\0" "456", 7), false},
      {"NUL in the staff code", QString::fromUtf8("ad\0" "min", 6), "123456", false},
      {"NUL alone", QString(QChar(0)), QString(QChar(0)), false},
      {"outside the code page in the password", "admin", QString::fromUtf8("12\U0001F600" "34"), true},
      {"outside the code page in the staff code", QString::fromUtf8("a\u00A0b"), "123456", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.Clear();
    if (c.pastTheLimit) {
      dlg_->CodeEdit()->setValidator(nullptr);
      dlg_->PasswordEdit()->setValidator(nullptr);
    }
    // As a paste may leave them.
    dlg_->CodeEdit()->setText(c.code);
    dlg_->PasswordEdit()->setText(c.password);
    ASSERT_EQ(dlg_->CodeEdit()->text(), c.code);
    ASSERT_EQ(dlg_->PasswordEdit()->text(), c.password);
    dlg_->LoginButton()->click();
    EXPECT_FALSE(dlg_->Checking());
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes_.Shown(), std::vector<Box>{kBadCharBox});
    EXPECT_TRUE(dlg_->isVisible());
    // Nothing typed is lost.
    EXPECT_EQ(dlg_->CodeEdit()->text(), c.code);
    EXPECT_EQ(dlg_->PasswordEdit()->text(), c.password);
  }
  EXPECT_EQ(checks_, 0);
  EXPECT_EQ(LogText(), "");
  EXPECT_EQ(StaffQueriesSince(start), 0u);
  // The server records the check's query when one is made.
  boxes_.Clear();
  ASSERT_TRUE(Login("admin", "123456"));
  EXPECT_TRUE(boxes_.Shown().empty());
  EXPECT_TRUE(dlg_->SuccessFlag());
  ASSERT_TRUE(PumpUntil([&] { return StaffQueriesSince(start) > 0; }, 5000));
}

}  // namespace
}  // namespace varnok::test
