#pragma once
// The skin file Resource.rcc beside the program: named PNG pictures (":/png/<NAME>.png") and the
// pages shown when a page cannot be loaded (":/html/<page>"). It is opened once at start and
// stays open. The box's controls also carry built-in pictures (":/design/<NAME>.png"), which
// they keep when the skin file is missing.
#include <QByteArray>
#include <QPixmap>
#include <QString>

namespace mvgb::box {

class TResource {
 public:
  TResource() = delete;
  /// The full path of the skin file: the program folder + "Resource.rcc". Computed once.
  static QString GetResourceFile();
  /// Opens the skin file (once; later calls answer the first result). False when it is missing
  /// or not a resource file.
  static bool Load();
  /// True when the skin file is open (the "library handle" is not 0).
  static bool Loaded();
  /// Fills `bitmap` with the skin picture `name`. Without the skin file it does nothing (the
  /// bitmap keeps its built-in picture); otherwise the bitmap is cleared first and stays
  /// transparent when the picture is missing or broken.
  static void LoadPicture(QPixmap& bitmap, const QString& name);
  /// The built-in picture of that name (null when the box has none).
  static QPixmap DesignPicture(const QString& name);
  /// "res://" + GetResourceFile() + "/" + page: the address of a skin page.
  static QString PageAddress(const QString& page);
  /// The bytes of a skin page (for the res: scheme); empty when absent.
  static QByteArray ReadPage(const QString& page);

  /// Tests: forget the open skin file so that the next Load starts over.
  static void UnloadForTesting();
};

}  // namespace mvgb::box
