// mvgb_make_demo_packages <game program> <packages folder>
// Makes the portal's demo packages at build time: for every game of the catalogue its cover
// (covers/<enName>.png) and its package in the catalogue's format — a zip, 7z or rar archive, or a
// setup program (a shell script that installs its payload, honouring "/S" and "/D=<folder>").
// Each package holds a RunGame.ini (GBK, as packages made on Chinese systems are) and the demo
// game program with its name and cover; one names a Windows program instead.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "GameCatalog.h"
#include "archive/StoredRar.h"
#include "platform/Ansi.h"

namespace {

using mvgb::archive::TRarEntry;
using mvgb::portal::TPortalGame;

constexpr time_t kEntryTime = 1704067200;  // 2024-01-01: the same bytes at every build

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return in ? s.str() : std::string();
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  const std::string temp = path + ".part";
  std::ofstream out(temp, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  if (!out || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

std::string Extension(const std::string& file) {
  const auto dot = file.rfind('.');
  return dot == std::string::npos ? std::string() : file.substr(dot);
}

// The cover, as wide as the portal's cards show it: the game's colour, its initials and its name.
std::string Cover(const TPortalGame& game) {
  static const char* colours[] = {"#1f7ae0", "#e0561f", "#16a34a", "#9333ea", "#d97706", "#0891b2"};
  QImage image(320, 128, QImage::Format_ARGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient fill(0, 0, 320, 128);
  fill.setColorAt(0, QColor(colours[game.id % 6]).lighter(130));
  fill.setColorAt(1, QColor(colours[game.id % 6]).darker(140));
  p.fillRect(image.rect(), fill);
  p.setPen(Qt::white);
  QFont big("Noto Sans CJK SC");
  big.setPixelSize(64);
  big.setBold(true);
  p.setFont(big);
  p.drawText(QRect(0, 0, 130, 128), Qt::AlignCenter, QString::fromStdString(game.enName.substr(0, 2)).toUpper());
  QFont small = big;
  small.setPixelSize(32);
  p.setFont(small);
  p.drawText(QRect(130, 0, 180, 128), Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(game.name));
  p.end();
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return {};
  return png.toStdString();
}

// A small Windows program: an MS-DOS header and stub, which is all a Linux desktop can tell of it.
std::string WindowsProgram() {
  std::string exe(128, '\0');
  exe[0] = 'M';
  exe[1] = 'Z';
  exe += "This program cannot be run in DOS mode.\r\r\n$";
  return exe;
}

// What the game installs, with paths relative to the game's folder.
std::vector<TRarEntry> GameFiles(const TPortalGame& game, const std::string& program, const std::string& cover) {
  const std::string exe = game.windowsProgram ? game.enName + ".exe" : game.enName;
  const std::string ini = "[setup]\r\nSoftId=" + std::to_string(game.id) + "\r\nAppTitle=" + game.name +
                          "\r\nEname=" + game.enName + "\r\nStarEndPath=bin\r\nAppName=bin\\" + exe +
                          "\r\nAppProgramArg=\r\nRUNCommand=\r\n";
  return {{"RunGame.ini", mvgb::os::Utf8ToAnsi(ini), 0100644},
          {"bin/" + exe, game.windowsProgram ? WindowsProgram() : program, 0100755},
          {"bin/game.txt", game.name + "\n" + game.summary + "\n", 0100644},
          {"bin/cover.png", cover, 0100644},
          {"readme.txt", game.name + "：" + game.summary + "\n", 0100644}};
}

// Writes `files` through the archive library (zip, 7z, or a gzip-compressed tar).
std::string LibArchive(const std::vector<TRarEntry>& files, const std::string& format) {
  archive* a = archive_write_new();
  if (!a) return {};
  bool ok = (format == "zip"  ? archive_write_set_format_zip(a)
             : format == "7z" ? archive_write_set_format_7zip(a)
                              : archive_write_set_format_pax_restricted(a)) == ARCHIVE_OK;
  if (ok && format == "tgz") ok = archive_write_add_filter_gzip(a) == ARCHIVE_OK;
  std::vector<char> buffer(64 << 20);
  size_t used = 0;
  ok = ok && archive_write_open_memory(a, buffer.data(), buffer.size(), &used) == ARCHIVE_OK;
  for (const auto& f : files) {
    if (!ok) break;
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, f.Path.c_str());
    archive_entry_set_size(e, static_cast<la_int64_t>(f.Data.size()));
    archive_entry_set_mode(e, f.UnixMode);
    archive_entry_set_mtime(e, kEntryTime, 0);
    ok = archive_write_header(a, e) == ARCHIVE_OK &&
         archive_write_data(a, f.Data.data(), f.Data.size()) == static_cast<la_ssize_t>(f.Data.size());
    archive_entry_free(e);
  }
  if (archive_write_close(a) != ARCHIVE_OK) ok = false;
  archive_write_free(a);
  return ok ? std::string(buffer.data(), used) : std::string();
}

// A setup program: a shell script followed by its payload, a gzip-compressed tar of the game.
std::string SetupProgram(const TPortalGame& game, const std::string& payload) {
  return "#!/bin/sh\n"
         "# " + game.name + " (" + game.enName + ") setup. /S installs without a word; /D=<folder> is the\n"
         "# installation folder (default: ~/Games/" + game.enName + ").\n"
         "silent=0\n"
         "target=\"$HOME/Games/" + game.enName + "\"\n"
         "for arg in \"$@\"; do\n"
         "  case \"$arg\" in\n"
         "    /S) silent=1 ;;\n"
         "    /D=*) target=\"${arg#/D=}\" ;;\n"
         "  esac\n"
         "done\n"
         "[ \"$silent\" = 1 ] || echo \"正在安装 " + game.name + " 到 $target\"\n"
         "mkdir -p \"$target\" || exit 3\n"
         "start=$(awk '/^__PAYLOAD__$/ { print NR + 1; exit }' \"$0\")\n"
         "tail -n +\"$start\" \"$0\" | tar -xzf - -C \"$target\" || exit 4\n"
         "[ \"$silent\" = 1 ] || echo \"安装完成。\"\n"
         "exit 0\n"
         "__PAYLOAD__\n" + payload;
}

std::string Package(const TPortalGame& game, const std::string& program, const std::string& cover) {
  const std::string ext = Extension(game.packageFile);
  std::vector<TRarEntry> files = GameFiles(game, program, cover);
  if (ext == ".exe") return SetupProgram(game, LibArchive(files, "tgz"));
  // Archives hold the game in a folder of its own name, as packages usually do.
  std::vector<TRarEntry> inFolder = {{game.enName, {}, 0040755}, {game.enName + "/bin", {}, 0040755}};
  for (auto& f : files) inFolder.push_back({game.enName + "/" + f.Path, std::move(f.Data), f.UnixMode});
  if (ext == ".rar") return mvgb::archive::MakeStoredRar(inFolder);
  if (ext == ".7z") return LibArchive(inFolder, "7z");
  if (ext == ".zip") return LibArchive(inFolder, "zip");
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mvgb_make_demo_packages <game program> <packages folder>\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");  // covers are drawn without a display
  QGuiApplication app(argc, argv);
  mvgb::os::SetAnsiCodePage("GBK");
  const std::string program = ReadFile(argv[1]);
  const std::string dir = std::string(argv[2]) + "/";
  if (program.empty()) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  mkdir(dir.c_str(), 0755);
  mkdir((dir + "covers").c_str(), 0755);
  const mvgb::portal::TGameCatalog catalogue("", dir);
  for (const TPortalGame& game : catalogue.Games()) {
    const std::string cover = Cover(game);
    const std::string package = cover.empty() ? std::string() : Package(game, program, cover);
    if (package.empty() || !WriteFile(catalogue.CoverPath(game.enName), cover) ||
        !WriteFile(catalogue.PackagePath(game), package)) {
      std::fprintf(stderr, "cannot make the package of %s\n", game.enName.c_str());
      return 1;
    }
  }
  return 0;
}
