// The settings file: how the loader splits it, the saved format, and saves that must not harm the
// old file.
#include "settings/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <set>

#include "settings/keys.h"
#include "tests/support/files.h"
#include "tests/support/row_trace.h"
#include "text/convert.h"

namespace {

namespace fs = std::filesystem;
using settings::Values;

// The platform's form of a text written with line feeds.
std::string WithLineEnds(std::string_view lf) {
  // The golden texts are written with line feeds; this turns them into settings::kLineEnd, the
  // line end the saved file is compared with.
  return fixtures::WithLineEnds(lf, settings::kLineEnd);
}

// Only the entries directly in dir, not below it; comparing them to an exact set shows that a save
// left no temporary or extra file beside the settings file.
std::set<std::string> Entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Plays the window's part of the load: each key found sets what its setting names.
void Apply(std::size_t row, bool set, const std::string& value, Values& values) {
  // Each kSettings row names one member, tried as text, then flag, then number: a text gets the
  // value verbatim, a flag gets set (true for its key, false for its clear key), and a number gets
  // the value through text::StrToInt.
  const settings::Setting& setting = settings::kSettings[row];
  if (setting.text != nullptr) {
    values.*setting.text = value;
  } else if (setting.flag != nullptr) {
    values.*setting.flag = set;
  } else {
    values.*setting.number = text::StrToInt(value);
  }
}

// Every field differs from its neighbours, so a field written under another key shows.
const Values kGolden = {
    .port = "COM3",
    .baud = "19200 ",  // kept with its blank: values are written exactly as held
    .parity = "EVEN",
    .stopBits = "1.5",
    .dtr = true,
    .rts = false,
    .rxClear = false,
    .rxBad = true,
    .rxToFile = true,
    .about = false,
    .netId = "1234",
    .txFromId = "0001",
    .txToId = "0002",
    .preambleLength = "3",
    .preambleCode = "B24D",
    .timeout = 1000,
};

// Each row gives raw file contents and the pieces SplitLines must return. A piece holds at most
// 249 characters, a longer line continuing in the next piece; trailing CRs are dropped and take no
// room, a NUL ends the piece and discards the rest of that line, and a line that is not valid
// UTF-8 is read as Windows-1251.
TEST(SettingsSplitLines, HandsTheLoaderPiecesOfAtMost249Characters) {
  const std::string a249(249, 'a');
  const std::string a248(248, 'a');
  struct Row {
    const char* shows;
    std::string contents;
    std::vector<std::string> lines;
    const char* guards;  // the fault a different result would be
  };
  const Row rows[] = {
      {"a line ends at its line feed",
       "PORT=COM3\nBAUD=9600\n",
       {"PORT=COM3", "BAUD=9600"},
       "line feeds kept"},
      {"CR LF ends a line as LF does",
       "PORT=COM3\r\nBAUD=9600\r\n",
       {"PORT=COM3", "BAUD=9600"},
       "a CR left on CR LF lines"},
      {"a last line without a line end is a line",
       "A\nB",
       {"A", "B"},
       "the last line lost without a line end"},
      {"nothing after the final line end is no line",
       "A\n",
       {"A"},
       "an empty line after the final line end"},
      {"empty lines are lines", "\n\nA\n", {"", "", "A"}, "empty lines dropped"},
      {"an empty file has no lines", "", {}, "lines from an empty file"},
      {"every trailing CR goes", "A\r\r\n", {"A"}, "only one trailing CR removed"},
      {"a CR inside a line stays", "A\rB\n", {"A\rB"}, "a CR inside a line removed"},
      {"a CR at the end of the file goes", "A\r", {"A"}, "a final CR kept"},
      {"a line past 249 characters arrives in two pieces",
       a249 + "PORT=COM1\n",
       {a249, "PORT=COM1"},
       "a long line not cut"},
      // As a 250-byte line reader does: the line end of a full piece comes as a piece of its own.
      {"the line end after a full piece is an empty line",
       a249 + "\n",
       {a249, ""},
       "the line end of a full piece lost"},
      {"the CR of CR LF takes no room in a piece",
       a248 + "\r\n",
       {a248},
       "the CR of CR LF counted"},
      {"CR LF after a full piece is an empty line too",
       a249 + "\r\nB\n",
       {a249, "", "B"},
       "CR LF at a full piece read otherwise than LF"},
      {"a piece ends at a NUL",
       std::string("PORT=CO\0M3\r\nB\n", 14),
       {"PORT=CO", "B"},
       "text after a NUL kept"},
      {"a line in Windows-1251 reads as its letters",
       "TXFROMID=\xE0\xE1\xE2\xE3\r\n",
       {"TXFROMID=\xD0\xB0\xD0\xB1\xD0\xB2\xD0\xB3"},
       "a file written by the Windows build, or on Windows before, read as boxes"},
      {"a line in UTF-8 stays as it is",
       "TXFROMID=\xD0\xB0\xD0\xB1\n",
       {"TXFROMID=\xD0\xB0\xD0\xB1"},
       "UTF-8 read as Windows-1251"},
      {"each line is told apart on its own",
       "PORT=\xCF\n"
       "BAUD=\xD0\x9F\n",
       {"PORT=\xD0\x9F", "BAUD=\xD0\x9F"},
       "one line's encoding taken for the whole file"},
      {"a piece counts 249 letters, not bytes",
       a248 + "\xD0\xAF\xD0\xAF\n",
       {a248 + "\xD0\xAF", "\xD0\xAF"},
       "a letter cut in two at a piece's end, or a piece counted in bytes"},
  };
  // Worked cases: 249 a's then \r\nB\n give the full piece, an empty piece for the line end that
  // did not fit, then B; 248 a's and two two-byte letters fill 249 characters with the first
  // letter, so the second letter starts the next piece whole.
  for (const auto& row : rows) {
    EXPECT_EQ(settings::SplitLines(row.contents), row.lines) << fixtures::RowTrace(row);
  }
}

// With Utf8, StoredLine must return the line unchanged; with Cp1251, it converts only when every
// character has a code-page byte and the converted bytes would not themselves read back as UTF-8.
TEST(SettingsSave, WritesEachLineInTheCodePageWhereItCanWithoutLosingACharacter) {
  struct Row {
    const char* shows;
    std::string line;
    std::string cp1251;  // the bytes the Windows build writes
  };
  const Row rows[] = {
      {"ASCII is the same in both", "PORT=COM3", "PORT=COM3"},
      {"Cyrillic takes one byte a letter", "TXFROMID=\xD0\x90\xD0\x91\xD0\x92\xD0\x93",
       "TXFROMID=\xC0\xC1\xC2\xC3"},
      {"a character the code page lacks keeps the line in UTF-8", "PORT=\xE4\xB8\xAD",
       "PORT=\xE4\xB8\xAD"},
      // Р then ё is D0 B8 in the code page: well-formed UTF-8 for и, which the loader would read.
      {"a line whose code-page bytes would read back as UTF-8 stays in UTF-8",
       "PORT=\xD0\xA0\xD1\x91", "PORT=\xD0\xA0\xD1\x91"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(settings::StoredLine(row.line, settings::Encoding::Utf8), row.line) << row.shows;
    const std::string stored = settings::StoredLine(row.line, settings::Encoding::Cp1251);
    EXPECT_EQ(stored, row.cp1251) << row.shows;
    // Ties the saver to the loader: whichever form StoredLine chose, SplitLines on it plus CR LF
    // must give back the original UTF-8 line.
    EXPECT_EQ(settings::SplitLines(stored + "\r\n"), std::vector<std::string>{row.line})
        << row.shows << ": not read back as written";
  }
}

// tolvaner.par and bench-a.par are one file under two names. Save must write into that file rather
// than put a new file under tolvaner.par, or bench-a.par would keep PORT=COM1 and the link count
// would fall to 1.
TEST(SettingsSave, AFileWithTwoNamesIsSavedUnderBoth) {
  fixtures::TempDir dir;
  fixtures::WriteFile(dir / "tolvaner.par", "PORT=COM1\n");
  fs::create_hard_link(dir / "tolvaner.par", dir / "bench-a.par");
  ASSERT_TRUE(settings::Save(dir.Path(), kGolden));
  // The expected bytes come from the file named by TOLVANER_SAVED_SETTINGS, kept with line feeds
  // and converted by WithLineEnds.
  const auto golden = fixtures::ReadFile(TOLVANER_SAVED_SETTINGS);
  ASSERT_TRUE(golden.has_value());
  EXPECT_EQ(fixtures::ReadFile(dir / "tolvaner.par"), WithLineEnds(*golden));
  EXPECT_EQ(fixtures::ReadFile(dir / "bench-a.par"), WithLineEnds(*golden));
  EXPECT_EQ(fs::hard_link_count(dir / "tolvaner.par"), 2u);
}

// ReadLines gives nullopt when there is no file and an empty vector for an empty one, so a caller
// can tell a missing file from one with no settings.
TEST(SettingsRead, AMissingFileIsNotAnEmptyOne) {
  fixtures::TempDir dir;
  EXPECT_EQ(settings::ReadLines(dir.Path()), std::nullopt);
  fixtures::WriteFile(dir / "tolvaner.par", "");
  EXPECT_EQ(settings::ReadLines(dir.Path()), std::vector<std::string>{});
}

TEST(SettingsRead, ADirectoryInThePlaceOfTheFileGivesNoLines) {
  fixtures::TempDir dir;
  fs::create_directory(dir / "tolvaner.par");
  // Opening a directory succeeds on some systems and reading it fails; either way, no lines.
  const auto lines = settings::ReadLines(dir.Path());
  EXPECT_TRUE(!lines || lines->empty());
}

// A FIFO in the file's place must give nullopt, as a missing file does, and return at once.
TEST(SettingsRead, ANamedPipeInThePlaceOfTheFileGivesNoLinesAtOnce) {
  fixtures::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "tolvaner.par").c_str(), 0666), 0);
  // With no writer, an open that waits would never return; the test would hang here.
  EXPECT_EQ(settings::ReadLines(dir.Path()), std::nullopt);
}

// The CR of each CR LF is removed and values stay text: ReadLines does not convert TIMEOUT=$3E8.
TEST(SettingsRead, ACrLfFileReadsAsItsLines) {
  fixtures::TempDir dir;
  fixtures::WriteFile(dir / "tolvaner.par", "PORT=COM3\r\nTIMEOUT=$3E8\r\n");
  const std::vector<std::string> expected = {"PORT=COM3", "TIMEOUT=$3E8"};
  EXPECT_EQ(settings::ReadLines(dir.Path()), expected);
}

// 5 + 244 = 249 characters fill the first piece exactly, so the cut falls right before BAUD=; the
// second piece is 9 + 42 = 51 characters, and 249 + 51 = 300.
TEST(SettingsRead, A300CharacterLineArrivesAsTwoLines) {
  fixtures::TempDir dir;
  const std::string first = "PORT=" + std::string(244, 'A');
  const std::string second = "BAUD=9600" + std::string(42, 'B');
  ASSERT_EQ(first.size() + second.size(), 300u);
  fixtures::WriteFile(dir / "tolvaner.par", first + second + "\n");

  const auto lines = settings::ReadLines(dir.Path());
  ASSERT_TRUE(lines.has_value());
  ASSERT_EQ(*lines, (std::vector<std::string>{first, second}));
  // The second piece is matched on its own, not as the first one's value.
  const std::vector<settings::Match> firstMatches = {{"PORT=", std::string(244, 'A')}};
  const std::vector<settings::Match> secondMatches = {{"BAUD=", "9600" + std::string(42, 'B')}};
  // Read as one line, BAUD= would be found inside PORT='s value; cut in two, the first piece
  // yields only PORT= and the second only BAUD=.
  EXPECT_EQ(settings::MatchKeys((*lines)[0]), firstMatches);
  EXPECT_EQ(settings::MatchKeys((*lines)[1]), secondMatches);
}

TEST(SettingsSave, WritesTheSixteenLinesByteForByte) {
  fixtures::TempDir dir;
  // A longer old file shows any of it left behind.
  fixtures::WriteFile(dir / "tolvaner.par", std::string(1000, 'x'));
  // The golden is compared byte for byte, and the entries check shows the save left nothing but
  // tolvaner.par in the directory.
  ASSERT_TRUE(settings::Save(dir.Path(), kGolden));

  const auto golden = fixtures::ReadFile(TOLVANER_SAVED_SETTINGS);
  ASSERT_TRUE(golden.has_value());
  EXPECT_EQ(fixtures::ReadFile(dir / "tolvaner.par"), WithLineEnds(*golden));
  EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"tolvaner.par"});
}

// Three rows save and reload: kGolden, kGolden with every flag flipped, and a set with empty texts
// and a zero time-out. A flag may be saved as its key or as its clear key, so both polarities must
// load back.
TEST(SettingsSave, WhatIsSavedLoadsBackIntoEveryField) {
  Values inverse = kGolden;
  inverse.dtr = !inverse.dtr;
  inverse.rts = !inverse.rts;
  inverse.rxClear = !inverse.rxClear;
  inverse.rxBad = !inverse.rxBad;
  inverse.rxToFile = !inverse.rxToFile;
  inverse.about = !inverse.about;
  const Values other = {.port = "COM12",
                        .baud = "115200",
                        .parity = "SPACE",
                        .stopBits = "2",
                        .netId = "",
                        .txFromId = "FFFF",
                        .txToId = "A5",
                        .preambleLength = "0",
                        .preambleCode = "0000",
                        .timeout = 0};
  struct Row {
    const char* shows;
    Values values;
    const char* guards;  // the fault a different result would be
  };
  const Row rows[] = {
      {"every field apart from its neighbours", kGolden, "one polarity of a flag lost"},
      {"every flag the other way", inverse, "the other polarity of a flag lost"},
      {"empty values and a zero time-out", other, "empty values or a zero time-out lost"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(fixtures::RowTrace(row));
    fixtures::TempDir dir;
    // The program saves and loads in its current directory.
    dir.Enter();
    // The empty path, with the directory entered above, makes Save and ReadLines use the current
    // directory.
    ASSERT_TRUE(settings::Save({}, row.values));
    const auto lines = settings::ReadLines({});
    ASSERT_TRUE(lines.has_value());
    // One line per setting: the 16 settings, flags included, give 16 lines.
    ASSERT_EQ(lines->size(), 16u);
    // The time-out is written in decimal, zero too.
    EXPECT_EQ(lines->back(), "TIMEOUT=" + std::to_string(row.values.timeout));

    Values loaded;
    // -1 is no row's time-out, so a TIMEOUT line that failed to load shows as -1 instead of
    // passing by chance on the row whose time-out is 0.
    loaded.timeout = -1;
    for (const std::string& line : *lines) {
      // Exactly one key per saved line; a second match would mean a value containing another key's
      // text, which would load into that other setting too.
      EXPECT_EQ(settings::MatchKeys(line).size(), 1u) << line;
      // The walk reports the settings absent from this line through the second callback, which is
      // a no-op because each setting is expected on its own line.
      settings::WalkLine(
          line,
          [&](std::size_t row, bool set, const std::string& value) {
            Apply(row, set, value, loaded);
          },
          [](std::size_t) {});
    }
    EXPECT_EQ(loaded, row.values);
  }
}

// The old file is 0600 and the saved one must still be 0600; a save that wrote a new file with
// default permissions would fail here.
TEST(SettingsSave, KeepsTheOldFilesPermissions) {
  fixtures::TempDir dir;
  fixtures::WriteFile(dir / "tolvaner.par", "PORT=COM1\n");
  fs::permissions(dir / "tolvaner.par", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(settings::Save(dir.Path(), kGolden));
  EXPECT_EQ(static_cast<unsigned>(fs::status(dir / "tolvaner.par").permissions()), 0600u);
}

// Each row prepares the directory and returns the path where the saved lines must land; the test
// then checks the target's bytes, the exact entries, that tolvaner.par is still a link when the
// target lies elsewhere, and that devices holds only the target.
TEST(SettingsSave, LandsWhereTheFileReallyIs) {
  const std::string old = "PORT=COM1\n";
  const auto golden = fixtures::ReadFile(TOLVANER_SAVED_SETTINGS);
  ASSERT_TRUE(golden.has_value());
  const std::string saved = WithLineEnds(*golden);
  // 0555: entries can be listed and opened, but none can be created, renamed or removed.
  const fs::perms readOnlyDir = fs::perms::owner_read | fs::perms::owner_exec |
                                fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec;
  struct Row {
    const char* shows;
    const char* guards;  // the fault a different result would be
    bool unprivileged;
    // Prepares the directory; returns where the sixteen lines must end up.
    std::function<fs::path(const fs::path&)> prepare;
    std::set<std::string> entries;  // the directory afterwards
  };
  const Row rows[] = {
      {"a linked file is saved at its target and the link stays",
       "a linked file turned into a plain one, its target left stale",
       false,
       [&](const fs::path& dir) {
         fs::create_directory(dir / "devices");
         fixtures::WriteFile(dir / "devices" / "a.par", old);
         // A relative link target is resolved from the link's own directory, so devices/a.par here
         // means dir/devices/a.par.
         fs::create_symlink(fs::path("devices") / "a.par", dir / "tolvaner.par");
         return dir / "devices" / "a.par";
       },
       {"devices", "tolvaner.par"}},
      {"a link to a link is followed to the file at its end",
       "a link through a link not followed to the end",
       false,
       [&](const fs::path& dir) {
         fs::create_directory(dir / "devices");
         fixtures::WriteFile(dir / "devices" / "a.par", old);
         fs::create_symlink(dir / "devices" / "a.par", dir / "current.par");
         // tolvaner.par points to current.par, which points to dir/devices/a.par by absolute path;
         // the save must follow both links.
         fs::create_symlink("current.par", dir / "tolvaner.par");
         return dir / "devices" / "a.par";
       },
       {"current.par", "devices", "tolvaner.par"}},
      {"a link to a file not yet made makes that file",
       "a link to a file not yet made replaced by a plain file",
       false,
       [&](const fs::path& dir) {
         fs::create_directory(dir / "devices");
         // A dangling link: the save must create devices/new.par through it and not replace the
         // link with a plain file.
         fs::create_symlink(fs::path("devices") / "new.par", dir / "tolvaner.par");
         return dir / "devices" / "new.par";
       },
       {"devices", "tolvaner.par"}},
      {"a writable file in a read-only directory is rewritten in place",
       "a writable file in a read-only directory not saved",
       true,
       [&](const fs::path& dir) {
         fixtures::WriteFile(dir / "tolvaner.par", old);
         // 0666: the file stays writable while the directory becomes 0555, so only a rewrite in
         // place can succeed.
         fs::permissions(dir / "tolvaner.par", fs::perms::all & ~fs::perms::owner_exec &
                                                   ~fs::perms::group_exec &
                                                   ~fs::perms::others_exec);
         fs::permissions(dir, readOnlyDir);
         return dir / "tolvaner.par";
       },
       {"tolvaner.par"}},
      {"a missing file is created",
       "a missing file not created",
       false,
       [&](const fs::path& dir) { return dir / "tolvaner.par"; },
       {"tolvaner.par"}},
  };
  for (const auto& row : rows) {
    fixtures::TempDir dir;
    const fs::path path = dir.Path();
    const fs::path target = row.prepare(path);
    const auto save = [&]() -> testing::AssertionResult {
      if (!settings::Save(path, kGolden)) {
        return testing::AssertionFailure() << "the save failed";
      }
      return testing::AssertionSuccess();
    };
    SCOPED_TRACE(fixtures::RowTrace(row));
    // Only the read-only directory row runs unprivileged, because a privileged process may create
    // files in the directory despite its mode.
    EXPECT_TRUE(row.unprivileged ? fixtures::RunUnprivileged(save) : save());
    EXPECT_EQ(fixtures::ReadFile(target), saved);
    EXPECT_EQ(Entries(path), row.entries);
    if (target != path / "tolvaner.par") {
      EXPECT_TRUE(fs::is_symlink(path / "tolvaner.par"));
    }
    // devices must hold only the target, so no temporary file was left beside it.
    if (row.entries.contains("devices")) {
      EXPECT_EQ(Entries(path / "devices"), std::set<std::string>{target.filename().string()});
    }
  }
}

// Save must fail, leave the FIFO a FIFO rather than replace it with a regular file, create nothing
// beside it, and return without waiting for a reader.
TEST(SettingsSave, LeavesANamedPipeOfItsNameAloneWithoutWaiting) {
  fixtures::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "tolvaner.par").c_str(), 0666), 0);
  EXPECT_FALSE(settings::Save(dir.Path(), kGolden));
  EXPECT_EQ(fs::status(dir / "tolvaner.par").type(), fs::file_type::fifo);
  EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"tolvaner.par"});
}

// Each row makes the save fail in one way; afterwards the directory must hold only tolvaner.par,
// and where that was a file, its bytes must be unchanged.
TEST(SettingsSave, AFailedSaveLeavesTheOldFileWholeAndNothingElse) {
  // Root calls Save directly; Unprivileged goes through fixtures::RunUnprivileged and FullDisk
  // through fixtures::RunInChild.
  enum class Saver {
    Root,
    Unprivileged,
    FullDisk,  // a child whose files may not grow past a few bytes
  };
  // old is written raw, without WithLineEnds, and compared raw, so any byte the failed save
  // changed shows.
  const std::string old = "PORT=COM1\nBAUD=9600\n";
  struct Row {
    const char* shows;
    const char* guards;  // the fault a save that went on would be
    Saver saver;
    std::function<void(const fs::path&)> prepare;
    bool oldIsFile = true;
  };
  const Row rows[] = {
      {"no save over a read-only file in a read-only directory",
       "a protected file rewritten in place", Saver::Unprivileged,
       [&](const fs::path& dir) {
         fixtures::WriteFile(dir / "tolvaner.par", old);
         fs::permissions(dir, fs::perms::all & ~(fs::perms::owner_write | fs::perms::group_write |
                                                 fs::perms::others_write));
       }},
      {"no save over a read-only file in a writable directory", "a read-only old file replaced",
       Saver::Unprivileged,
       [&](const fs::path& dir) {
         fixtures::WriteFile(dir / "tolvaner.par", old);
         fs::permissions(dir / "tolvaner.par",
                         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         fs::permissions(dir, fs::perms::all);
       }},
      {"no save when the disk fills during the write", "a write cut short left as the file",
       Saver::FullDisk,
       [&](const fs::path& dir) { fixtures::WriteFile(dir / "tolvaner.par", old); }},
      {"no save where a directory has the file's name",
       "a failed rename leaving its new file behind", Saver::Root,
       [&](const fs::path& dir) {
         // The directory holds a file, and oldIsFile is false, so the final check is that it is
         // still a directory rather than a comparison of bytes.
         fs::create_directory(dir / "tolvaner.par");
         fixtures::WriteFile(dir / "tolvaner.par" / "inside", old);
       },
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(fixtures::RowTrace(row));
    fixtures::TempDir dir;
    row.prepare(dir.Path());
    const fs::path path = dir.Path();
    const auto saveFails = [&]() -> testing::AssertionResult {
      if (settings::Save(path, kGolden)) {
        return testing::AssertionFailure() << "the save succeeded";
      }
      return testing::AssertionSuccess();
    };
    switch (row.saver) {
      case Saver::Root:
        EXPECT_TRUE(saveFails());
        break;
      case Saver::Unprivileged:
        EXPECT_TRUE(fixtures::RunUnprivileged([&]() -> testing::AssertionResult {
          // The directory and the old file are within reach: only writing is denied.
          if (settings::ReadLines(path) != std::vector<std::string>{"PORT=COM1", "BAUD=9600"}) {
            return testing::AssertionFailure() << "the old file cannot be read";
          }
          return saveFails();
        }));
        break;
      case Saver::FullDisk:
        // 8 bytes is far less than the 16 saved lines need, so the write is cut short and Save
        // must report the failure.
        EXPECT_TRUE(fixtures::RunInChild(saveFails, {.maxFileSize = 8}));
        break;
    }
    // Whatever failed, no new or half-written file may remain beside the settings file.
    EXPECT_EQ(Entries(path), std::set<std::string>{"tolvaner.par"});
    if (row.oldIsFile) {
      EXPECT_EQ(fixtures::ReadFile(dir / "tolvaner.par"), old);
    } else {
      EXPECT_TRUE(fs::is_directory(dir / "tolvaner.par"));
    }
  }
}

// The save and the load open a linked settings file as the system does, so that its protection
// of sticky world-writable folders holds: another user's link there reads as an unreadable file,
// and the save fails without touching the file the link names.
TEST(SettingsFile, ALinkIsFollowedWhereTheSystemWouldFollowIt) {
  const std::string old = "PORT=COM1\n";
  // NoProtectedLinks gives a reason when the system does not protect links in sticky
  // world-writable folders; then only the user's-own-link row runs and the test ends skipped with
  // that reason.
  const std::optional<std::string> noProtection = fixtures::NoProtectedLinks();
  struct Row {
    const char* shows;
    const char* guards;
    bool othersLink;
  };
  const Row rows[] = {
      {"the user's own link is followed for the load and the save", "the user's own link refused",
       false},
      {"another user's link in a sticky world-writable folder is refused",
       "a save that resolves the link itself and writes where the system would not go", true},
  };
  for (const auto& row : rows) {
    if (row.othersLink && noProtection) {
      continue;
    }
    fixtures::TempDir dir;
    fixtures::WriteFile(dir / "real.par", old);
    ASSERT_TRUE(fixtures::LinkInStickyFolder(dir / "shared", "tolvaner.par", dir / "real.par",
                                             row.othersLink))
        << fixtures::RowTrace(row);
    // Load and save succeed exactly when the link is the user's own; real.par keeps its old bytes
    // only on the refused row, and the link stays a link either way.
    EXPECT_EQ(settings::ReadLines(dir / "shared").has_value(), !row.othersLink)
        << fixtures::RowTrace(row);
    EXPECT_EQ(settings::Save(dir / "shared", kGolden), !row.othersLink) << fixtures::RowTrace(row);
    EXPECT_EQ(fixtures::ReadFile(dir / "real.par") == old, row.othersLink)
        << fixtures::RowTrace(row);
    EXPECT_TRUE(fs::is_symlink(dir / "shared" / "tolvaner.par")) << fixtures::RowTrace(row);
  }
  if (noProtection) {
    GTEST_SKIP() << "another user's link not tried: " << *noProtection;
  }
}

}  // namespace
