/*
 * Writes the test archives. Rar goes whole to MakeStoredRar. Zip and 7z go through libarchive's
 * writer, one header per entry plus the data of non-empty files. Every libarchive step goes
 * through Check, so a failed step throws and names the step instead of leaving a half-written
 * fixture that would make a test fail for the wrong reason.
 */
#include "ArchiveFixtures.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

#include "TestSupport.h"

namespace mvgb::test {

namespace {

// libarchive's fatal and failed codes are below ARCHIVE_WARN, so only those throw and a warning
// passes. archive_error_string can give null, and then "?" stands in the message.
void Check(archive* a, int r, const char* what) {
  if (r < ARCHIVE_WARN) throw std::runtime_error(std::string(what) + ": " + (archive_error_string(a) ?: "?"));
}

}  // namespace

void WriteArchive(const std::string& path, const std::string& format, const std::vector<TFixtureEntry>& entries) {
  // Rar is built in memory and written in one piece, so none of the libarchive setup below applies
  // to it.
  if (format == "rar") return WriteFile(path, MakeStoredRar(entries));
  // archive_write_free runs on every exit, including when Check throws halfway through.
  std::unique_ptr<archive, int (*)(archive*)> a(archive_write_new(), archive_write_free);
  Check(a.get(), format == "zip" ? archive_write_set_format_zip(a.get()) : archive_write_set_format_7zip(a.get()),
        "format");
  // Names are UTF-8 whatever the test's locale.
  if (format == "zip") Check(a.get(), archive_write_set_options(a.get(), "zip:hdrcharset=UTF-8"), "charset");
  Check(a.get(), archive_write_open_filename(a.get(), path.c_str()), "open");
  for (const auto& e : entries) {
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname_utf8(entry.get(), e.Path.c_str());
    // A fixed modification time keeps the archive's bytes the same from run to run.
    archive_entry_set_mtime(entry.get(), 1700000000, 0);
    switch (e.Kind) {
      case TFixtureEntry::File:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), static_cast<mode_t>(e.Mode));
        // The size goes into the header, which libarchive writes before any data, so it must match
        // the bytes written below.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.Data.size()));
        break;
      case TFixtureEntry::Directory:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        archive_entry_set_perm(entry.get(), 0755);
        break;
      case TFixtureEntry::Symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_perm(entry.get(), 0777);
        // For a link entry, Data holds the link's destination text, written as is so that tests
        // can use "..", absolute paths or chains.
        archive_entry_set_symlink_utf8(entry.get(), e.Data.c_str());
        break;
      case TFixtureEntry::Fifo:
        archive_entry_set_filetype(entry.get(), AE_IFIFO);
        archive_entry_set_perm(entry.get(), static_cast<mode_t>(e.Mode));
        break;
      case TFixtureEntry::CharDevice:
        archive_entry_set_filetype(entry.get(), AE_IFCHR);
        archive_entry_set_perm(entry.get(), static_cast<mode_t>(e.Mode));
        archive_entry_set_rdevmajor(entry.get(), 1);  // the null device's numbers
        archive_entry_set_rdevminor(entry.get(), 3);
        break;
    }
    Check(a.get(), archive_write_header(a.get(), entry.get()), "header");
    // Only files with data get a write, and a short write throws like a failed call.
    if (e.Kind == TFixtureEntry::File && !e.Data.empty() &&
        archive_write_data(a.get(), e.Data.data(), e.Data.size()) != static_cast<la_ssize_t>(e.Data.size()))
      throw std::runtime_error("data");
  }
  // Closing writes the archive's trailing records, so it is checked like the other steps.
  Check(a.get(), archive_write_close(a.get()), "close");
}

}  // namespace mvgb::test
