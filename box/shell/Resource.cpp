/*
 * Manages the skin file Resource.rcc beside the program and the built-in design pictures. Load
 * registers the skin at most once: the state remembers Open or Missing, so a failed attempt is not
 * retried until UnloadForTesting resets it. Skin pictures and pages are read only while the skin
 * is open.
 */
#include "shell/Resource.h"

#include <QFile>
#include <QResource>

#include "shell/ProductFolders.h"

// Q_INIT_RESOURCE has to be called from the global namespace, hence this helper outside the box
// namespace.
static void InitBuiltInPictures() { Q_INIT_RESOURCE(BoxDesign); }

namespace mvgb::box {
namespace {

enum class SkinState { NotTried, Open, Missing };
SkinState State = SkinState::NotTried;
QString OpenFile;

}  // namespace

QString TResource::GetResourceFile() {
  return QString::fromStdString(ProgramDir()) + "Resource.rcc";  // ProgramDir is cached
}

bool TResource::Load() {
  if (State == SkinState::NotTried) {
    const QString file = GetResourceFile();
    const bool ok = QFile::exists(file) && QResource::registerResource(file);
    State = ok ? SkinState::Open : SkinState::Missing;
    if (ok) OpenFile = file;
  }
  return State == SkinState::Open;
}

bool TResource::Loaded() { return State == SkinState::Open; }

void TResource::LoadPicture(QPixmap& bitmap, const QString& name) {
  if (!Loaded()) return;
  // A skin picture that fails to load leaves the bitmap filled transparent instead of showing the
  // built-in one.
  bitmap.fill(Qt::transparent);
  QPixmap picture;
  if (picture.load(":/png/" + name + ".png", "PNG")) bitmap = picture;
}

QPixmap TResource::DesignPicture(const QString& name) {
  // The function-local static registers the built-in pictures once, on the first request.
  static const bool initialised = (InitBuiltInPictures(), true);
  (void)initialised;
  QPixmap picture;
  picture.load(":/design/" + name + ".png", "PNG");
  return picture;
}

QString TResource::PageAddress(const QString& page) {
  return QStringLiteral("res://%1/%2").arg(GetResourceFile(), page);
}

QByteArray TResource::ReadPage(const QString& page) {
  // Names containing a slash are refused, so a page is only read directly from :/html/.
  if (!Loaded() || page.contains('/')) return {};
  QFile file(":/html/" + page);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

void TResource::UnloadForTesting() {
  if (State == SkinState::Open) QResource::unregisterResource(OpenFile);
  State = SkinState::NotTried;
  OpenFile.clear();
}

}  // namespace mvgb::box
