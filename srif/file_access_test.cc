// SPDX-License-Identifier: MIT
#include "srif/file_access.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/testing.h"

namespace {

namespace fs = std::filesystem;

TEST(FileAccess, AreaOfIsTheLongestAreaAPathLiesBeneath) {
  const std::vector<std::string> areas = {"/srv/files", "/srv/files/nodelist", "/srv/fil", "/x/"};
  const auto area = [&](const std::string& path) {
    const std::string* found = AreaOf(areas, path);
    return found ? *found : std::string("none");
  };
  EXPECT_EQ("/srv/files", area("/srv/files/a.zip"));
  EXPECT_EQ("/srv/files/nodelist", area("/srv/files/nodelist/NODELIST.Z12"));
  EXPECT_EQ("/srv/files", area("/srv/files/nodelist2/x"));
  EXPECT_EQ("/x/", area("/x/y"));
  EXPECT_EQ("none", area("/srv/filesx/a.zip"));
  EXPECT_EQ("none", area("/srv/files"));
  EXPECT_EQ("none", area("relative/a.zip"));
}

// Both ways of opening beneath an area: a file of the area or of its
// subdirectories opens; a link below the area (a directory or the file),
// a climb out of it, a FIFO (without waiting) and a missing file do not,
// each with its reason. The area itself may be a link, and a file beneath
// no area opens as configured. Each path is examined once.
TEST(FileAccess, FilesOpenBeneathTheirAreaWithoutLinks) {
  TempDir dir;
  WriteFile(dir / "real/sub/a.zip", "aa");
  WriteFile(dir / "private/secret.txt", "s");
  fs::create_directory_symlink(dir / "real", dir / "area");
  fs::create_directory_symlink(dir / "private", dir / "real/linked");
  fs::create_symlink(dir / "private/secret.txt", dir / "real/file.lnk");
  ASSERT_EQ(0, mkfifo((dir / "real/fifo").c_str(), 0600));
  WriteFile(dir / "magic/M.ZIP", "m");
  fs::create_directory_symlink(dir / "magic", dir / "magic.lnk");
  const std::string area = dir / "area";
  const std::string below = " (a symbolic link below the area directory " + area + ")";
  struct Case {
    std::string path;
    bool available;
    std::string why;
  };
  const std::vector<Case> kCases = {
      {area + "/sub/a.zip", true, ""},
      {area + "//sub/a.zip", true, ""},
      {area + "/linked/secret.txt", false, below},
      {area + "/file.lnk", false, below},
      {area + "/../private/secret.txt", false, " (outside the area directory " + area + ")"},
      {area + "/fifo", false, " (not a regular file)"},
      {area + "/none.zip", false, " (No such file or directory)"},
      {area + "/sub/a.zip/x", false, " (Not a directory)"},
      {dir / "magic.lnk/M.ZIP", true, ""},
  };
  for (const BeneathOpen way : {BeneathOpen::kOpenat2, BeneathOpen::kWalk}) {
    SCOPED_TRACE(way == BeneathOpen::kWalk ? "walking" : "openat2");
    UseBeneathOpen(way);
    FileAccess access;
    access.areas = std::vector<std::string>{area};
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.path);
      const ExaminedFile& file = ExamineFile(access, c.path);
      EXPECT_EQ(c.available, file.available);
      EXPECT_EQ(c.why, file.why);
    }
    EXPECT_EQ(2, ExamineFile(access, area + "/sub/a.zip").size);
    // Examined once: the answer keeps what it found.
    fs::rename(dir / "real/sub/a.zip", dir / "real/sub/b.zip");
    EXPECT_TRUE(ExamineFile(access, area + "/sub/a.zip").available);
    fs::rename(dir / "real/sub/b.zip", dir / "real/sub/a.zip");
    EXPECT_EQ(1u, access.directories.size());
  }
  UseBeneathOpen(BeneathOpen::kOpenat2);
}

// The descriptors this process has open.
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// A file beneath no area opens by its name in its directory, and finds what
// opening its whole path finds: a directory reached through a link is
// followed, the file's own link is not. More directories than are kept
// open, and fewer free descriptors than the answer would keep open, change
// nothing; every descriptor is closed when the access goes.
TEST(FileAccess, FilesBeneathNoAreaOpenAsTheirWholePathWould) {
  TempDir dir;
  WriteFile(dir / "real/a.zip", "aa");
  fs::create_directory_symlink(dir / "real", dir / "linked");
  fs::create_symlink(dir / "real/a.zip", dir / "real/a.lnk");
  const std::vector<std::pair<std::string, std::string>> kCases = {
      {dir / "real/a.zip", ""},
      {dir / "linked/a.zip", ""},
      {dir / "real/a.lnk", " (Too many levels of symbolic links)"},
      {dir / "real/none.zip", " (No such file or directory)"},
      {dir / "none/a.zip", " (No such file or directory)"},
      {dir / "real/a.zip/x", " (Not a directory)"},
      {dir / "real/", " (not a regular file)"},
  };
  const std::size_t before = OpenDescriptors();
  for (const bool fewDescriptors : {false, true}) {
    SCOPED_TRACE(fewDescriptors ? "few descriptors free" : "descriptors enough");
    rlimit saved{};
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
    {
      FileAccess access;
      if (fewDescriptors) {
        rlimit few = saved;
        few.rlim_cur = before + 12;
        ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &few));
      }
      for (const auto& [path, why] : kCases) {
        SCOPED_TRACE(path);
        const ExaminedFile& file = ExamineFile(access, path);
        EXPECT_EQ(why.empty(), file.available);
        EXPECT_EQ(why, file.why);
      }
      // 600 files in 200 directories, some of them in turn.
      for (int i = 0; i < 600; ++i) {
        const std::string path =
            dir / ("many/" + std::to_string(i % 200) + "/" + std::to_string(i) + ".zip");
        if (!fewDescriptors) WriteFile(path, "x");
        EXPECT_TRUE(ExamineFile(access, path).available) << path;
      }
      setrlimit(RLIMIT_NOFILE, &saved);
      CloseExamined(access);
    }
    EXPECT_EQ(before, OpenDescriptors());
  }
}

// A pattern that matches many files of a directory removed since the index
// was built looks the directory up once, after two of its files (and after
// the first few misses of the answer, which are not noted): every file
// in it is missing with the reason of a missing file, beneath an area or
// not, in both ways of opening. Files missing from a directory that is
// there, or from the top of the area, mark nothing gone.
TEST(FileAccess, AGoneDirectoryIsLookedUpOnce) {
  TempDir dir;
  WriteFile(dir / "area/here/a.zip", "aa");
  WriteFile(dir / "loose/b.zip", "b");
  const std::string area = dir / "area";
  const std::string missing = " (No such file or directory)";
  const std::vector<std::string> kMissing = {
      area + "/gone/x1.zip",   area + "/gone/x2.zip",    area + "/gone/deeper/x.zip",
      area + "/here/none.zip", area + "/here/none2.zip", area + "/top.zip",
      area + "/top2.zip",      dir / "loose/none.zip",   dir / "loose/none2.zip",
      dir / "gone2/y.zip",     dir / "gone2/z.zip",
  };
  for (const BeneathOpen way : {BeneathOpen::kOpenat2, BeneathOpen::kWalk}) {
    SCOPED_TRACE(way == BeneathOpen::kWalk ? "walking" : "openat2");
    UseBeneathOpen(way);
    FileAccess access;
    access.areas = std::vector<std::string>{area};
    // The first misses of an answer are not noted.
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(missing, ExamineFile(access, dir / ("early/" + std::to_string(i))).why);
    }
    for (const std::string& path : kMissing) {
      SCOPED_TRACE(path);
      const ExaminedFile& file = ExamineFile(access, path);
      EXPECT_FALSE(file.available);
      EXPECT_EQ(missing, file.why);
    }
    EXPECT_TRUE(ExamineFile(access, area + "/here/a.zip").available);
    EXPECT_TRUE(ExamineFile(access, dir / "loose/b.zip").available);
    // Files that turn up now: in the directories that are there they are
    // found; a gone directory stays gone for the rest of the answer.
    WriteFile(dir / "area/here/new.zip", "n");
    WriteFile(dir / "area/new.zip", "n");
    WriteFile(dir / "loose/new.zip", "n");
    WriteFile(dir / "area/gone/new.zip", "n");
    WriteFile(dir / "gone2/new.zip", "n");
    EXPECT_TRUE(ExamineFile(access, area + "/here/new.zip").available);
    EXPECT_TRUE(ExamineFile(access, area + "/new.zip").available);
    EXPECT_TRUE(ExamineFile(access, dir / "loose/new.zip").available);
    EXPECT_EQ(missing, ExamineFile(access, area + "/gone/new.zip").why);
    EXPECT_EQ(missing, ExamineFile(access, dir / "gone2/new.zip").why);
    fs::remove_all(dir / "area/gone");
    fs::remove_all(dir / "gone2");
    for (const char* made : {"area/here/new.zip", "area/new.zip", "loose/new.zip"}) {
      fs::remove(dir / made);
    }
  }
  UseBeneathOpen(BeneathOpen::kOpenat2);
}

// Each path has one record for the answer, asked for first or again, in
// any order: the paths of many records (more than one block of their bytes,
// one path longer than a block) keep their bytes, and a path asked for again
// gives back the bytes it would have taken.
TEST(FileAccess, EveryPathKeepsOneRecord) {
  TempDir dir;
  WriteFile(dir / "here.zip", "h");
  FileAccess access;
  std::vector<std::string> paths;
  for (int i = 0; i < 3000; ++i) paths.push_back(dir / ("none/" + std::to_string(i) + ".zip"));
  paths.push_back(dir / ("none/" + std::string(70000, 'x')));
  paths.push_back(dir / "here.zip");
  std::vector<const ExaminedFile*> records;
  for (const std::string& path : paths) {
    ExaminedFile& file = FileRecord(access, path);
    EXPECT_FALSE(file.examined);
    file.takenBy = &path;
    records.push_back(&file);
    FileRecord(access, paths.front());  // asked for again between new ones
  }
  EXPECT_TRUE(ExamineFile(access, dir / "here.zip").available);
  EXPECT_EQ(paths.size(), access.recordCount);
  for (std::size_t i = paths.size(); i-- > 0;) {
    SCOPED_TRACE(i);
    const PathRecord& entry = FileEntry(access, paths[i]);
    EXPECT_EQ(records[i], &entry.file);
    EXPECT_EQ(&paths[i], records[i]->takenBy);
    // The path as kept: the same bytes, elsewhere, followed by a NUL.
    EXPECT_EQ(paths[i], entry.path);
    EXPECT_NE(paths[i].data(), entry.path.data());
    EXPECT_EQ('\0', entry.path.data()[entry.path.size()]);
  }
}

}  // namespace
