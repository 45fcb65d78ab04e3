// Draws the skin: every named picture as PNG into <out>/png/, and two resource lists for rcc:
// Resource.qrc (pictures under /png, the page under /html: the skin file Resource.rcc) and
// BoxDesign.qrc (the pictures the box carries built in, under /design).
// Usage: mvgb_skin_generator <out-dir> <lostconnect.html>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QTextStream>

#include <cstdio>

#include "SkinArt.h"

namespace {

// The list is opened with Truncate, so an older list is replaced rather than appended to.
bool WriteQrc(const QString& path, const QString& body) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return false;
  QTextStream out(&file);
  out << "<!DOCTYPE RCC><RCC version=\"1.0\">\n" << body << "</RCC>\n";
  out.flush();
  // Checked after flushing, so a write that failed partway is reported as false.
  return file.error() == QFile::NoError;
}

QString FileEntry(const QString& alias, const QString& path) {
  return QStringLiteral("  <file alias=\"%1\">%2</file>\n").arg(alias, path.toHtmlEscaped());
}

/// The application icon in the desktop's icon theme sizes: <dir>/<n>x<n>/apps/mvgamebox.png.
int WriteDesktopIcons(const QString& dir) {
  // The sizes are written in order, and the first failure returns 1; folders and icons written
  // before it stay on disk.
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    // %2 occurs twice and arg replaces both with the size: 48 gives <dir>/48x48/apps.
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(dir).arg(size);
    const QString file = folder + "/mvgamebox.png";
    if (!QDir().mkpath(folder) || !mvgb::skin::ProgramIconPicture(size).save(file, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // QFontDatabase and the QPainter text drawing need a QGuiApplication to exist first.
  QGuiApplication app(argc, argv);
  // "--icons" is checked before the argument count, because this form also has three arguments and
  // would otherwise be taken as an output directory.
  if (argc == 3 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--icons"))
    return WriteDesktopIcons(QString::fromLocal8Bit(argv[2]));
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: mvgb_skin_generator <out-dir> <lostconnect.html>\n"
                 "       mvgb_skin_generator --icons <hicolor-dir>\n");
    return 2;
  }
  const QString outDir = QString::fromLocal8Bit(argv[1]);
  // rcc resolves relative paths against the .qrc file's folder, so the page is stored as an
  // absolute path.
  const QString page = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
  // A missing font only warns; the pictures are still drawn, with a fallback font.
  if (!QFontDatabase::families().contains(mvgb::skin::kUiFontFamily))
    std::fprintf(stderr, "warning: font \"%s\" is not installed; labels use a fallback font\n",
                 mvgb::skin::kUiFontFamily);
  const QString pngDir = outDir + "/png";
  if (!QDir().mkpath(pngDir)) {
    std::fprintf(stderr, "cannot create %s\n", qPrintable(pngDir));
    return 1;
  }
  QString skinPictures;
  QString designPictures;
  // Every PNG is written before either list, so a failed save exits with 1 and writes no .qrc
  // file.
  for (const auto& picture : mvgb::skin::DrawSkinPictures()) {
    const QString file = pngDir + "/" + picture.name + ".png";
    if (!picture.image.save(file, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
      return 1;
    }
    // With the /png prefix, a picture named NAME is found at :/png/NAME.png.
    skinPictures += FileEntry(picture.name + ".png", file);
    // Built-in pictures appear in both lists, and both entries point to the same PNG file.
    if (picture.builtIn) designPictures += FileEntry(picture.name + ".png", file);
  }
  // The && means BoxDesign.qrc is written only after Resource.qrc succeeds.
  const bool ok =
      WriteQrc(outDir + "/Resource.qrc",
               "<qresource prefix=\"/png\">\n" + skinPictures + "</qresource>\n" +
                   "<qresource prefix=\"/html\">\n" + FileEntry("lostconnect.html", page) + "</qresource>\n") &&
      WriteQrc(outDir + "/BoxDesign.qrc", "<qresource prefix=\"/design\">\n" + designPictures + "</qresource>\n");
  if (!ok) {
    std::fprintf(stderr, "cannot write the resource lists in %s\n", qPrintable(outDir));
    return 1;
  }
  return 0;
}
