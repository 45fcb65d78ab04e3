/*
 * Builds the borderless registration dialog: a styled background with a title and a close button,
 * and a web view over its body that shows the content server's sign-up page. The server comes from
 * the deploy settings in the program folder. The page is loaded on each show the program itself
 * triggers. When the page's external object reports a registration, SetRegResult keeps the name
 * and password and ends the dialog Accepted; the close button ends it Rejected.
 */
#include "accounts/RegForm.h"

#include <QLabel>
#include <QShowEvent>
#include <QWebEngineView>

#include "accounts/MvUser.h"
#include "accounts/RegisterPage.h"
#include "deploy/DeploySettings.h"
#include "shell/DialogFrame.h"
#include "shell/PictureButton.h"
#include "shell/ProductFolders.h"
#include "shell/StyleBook.h"
#include "shell/WindowDrag.h"

namespace mvgb::box {
namespace {

constexpr int kSize = 380;
constexpr int kInset = 0;
constexpr int kTitleHeight = 28;

}  // namespace

TRegForm::TRegForm(QWidget* owner) : QDialog(owner) {
  setObjectName("RegForm");
  setWindowTitle(QStringLiteral("用户注册"));
  MakeBorderless(this);
  setFixedSize(kSize, kSize);
  FBackground = new TDialogBackground(this, kInset, kTitleHeight);
  const QRect title = FBackground->TitleRect();
  TxtTitle = new QLabel(QStringLiteral("用户注册"), FBackground);
  TxtTitle->setObjectName("TxtTitle");
  TxtTitle->setFont(TStyleBook::UiFont(12, true));
  SetTextColour(TxtTitle, Qt::white);
  TxtTitle->setGeometry(title.adjusted(8, 0, -28, 0));
  CloseBtn = new TCloseButton("CloseBtn", FBackground);
  CloseBtn->move(title.right() - 22, title.top() + (title.height() - CloseBtn->height()) / 2);
  connect(CloseBtn, &QAbstractButton::clicked, this, [this] { CloseBtnClick(); });

  // Trailing slashes are chopped so the address in showEvent has a single slash: a server text
  // ending in "/" becomes the bare server, followed by "/my/?a=reg&guid=".
  FContentServer = QString::fromStdString(deploy::LoadDeploySettings(ProgramDir()).contentServer);
  while (FContentServer.endsWith('/')) FContentServer.chop(1);
  // The view is the window's own child over the background, not the background's: a widget under a
  // graphics effect (the background's shadow) is drawn through it, and the browser's content is
  // then never put on the screen.
  EWB = new QWebEngineView(this);
  EWB->setObjectName("EWB");
  EWB->setContextMenuPolicy(Qt::NoContextMenu);
  // The page receives the same server text, and its gate gives the external object only to
  // documents of that origin.
  FPage = new TRegisterPage(FContentServer, EWB);
  EWB->setPage(FPage);
  // BodyRect is in the background's coordinates; shifting it by the background's position places
  // the view, a child of the dialog, over the same area.
  EWB->setGeometry(FBackground->BodyRect().translated(FBackground->pos()));
  // The background was created first and is a sibling, so the view is raised to stay above it.
  EWB->raise();
  connect(FPage->External(), &TUserRegister::RegSuccess, this,
          [this](const QString& name, const QString& password) { SetRegResult(name, password); });
  new TWindowDrag(this, FBackground);  // BackgroundMouseDown
  MyStyle().Apply(this);
  FBackground->ApplyStyle(MyStyle());  // RootApplyResource: "BgStrokeColor", "BgFillColor"
}

void TRegForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, such as a restore, and does not restart the
  // sign-up page.
  if (event->spontaneous()) return;
  // An empty identifier still loads the page, with an empty guid value.
  const QString guid = TMvUser::GetGUID();
  EWB->load(QUrl(FContentServer + "/my/?a=reg&guid=" + guid));
}

void TRegForm::SetRegResult(const QString& userName, const QString& password) {
  RegUserName = userName;
  RegPassword = password;
  // Ends exec() with Accepted; the caller then reads RegUserName and RegPassword.
  done(QDialog::Accepted);
}

void TRegForm::CloseBtnClick() { done(QDialog::Rejected); }

}  // namespace mvgb::box
