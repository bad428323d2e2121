// Running one stage in-process: its end code and console lines, in a temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "config/config.h"
#include "crc/crc.h"
#include "files/files.h"
#include "frame/frame.h"
#include "host/paths.h"
#include "host/testing.h"
#include "refused_calls.h"
#include "temp_dir.h"

namespace zadazi {

// Runs stage with a console of its own and catches the run's end, so that its code can be
// checked (-1: the stage returned); the console lines go to `shown`.
template <typename F>
int EndCodeOf(F&& stage, std::string* shown = nullptr) {
  std::string output;
  Console console{&output};
  int code = -1;
  try {
    stage(console);
  } catch (const RunEnd& end) {
    code = end.code;
  }
  if (shown != nullptr) *shown = output;
  return code;
}

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTestTempDir("zadazi-stage") + "/";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void Put(const std::string& name, std::string_view content) const {
    std::ofstream(dir_ + name, std::ios::binary) << content;
  }
  std::string Get(const std::string& name) const {
    std::ifstream in(dir_ + name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }
  int NamesIn(const std::string& dir) const {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++count;
    return count;
  }
  // Hidden temporary names, as where a file system has no unnamed files.
  int TempFilesLeft() const {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".zadazi-") || name.starts_with("~Z")) ++count;  // POSIX's, Windows' form
    }
    return count;
  }

  std::string dir_;  // with its final "/"
  std::string shown_;  // what stages called with console_ showed
  Console console_{&shown_};
};

// A -k move of dir_/arc.zip into dir_/o/ where no second name can be given, so that the
// file is copied.
class CopyTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // A short name, so that the TIC-attach subject fits under a TMPDIR of 35 characters.
    std::filesystem::create_directory(dir_ + "o");
    config_.outboundDir = dir_ + "o" + host::HostPathRules().separator;
    command_.filePath = dir_ + "arc.zip";
    command_.fileName = "arc.zip";
    command_.killAfterSend = true;
    names_.tic = {1, "ZV120001.tic"};
    refused_.emplace();
  }
  void TearDown() override {
    refused_.reset();
    TempDirTest::TearDown();
  }
  // Hashes the file, copying it in the same read, and publishes the copy under its name (with a
  // TIC file, which the outbound half of the publish step names first).
  void Move(Console& console) {
    const HashedFile hashed = StartAndHash(console);
    EXPECT_EQ(plan_.kind, MoveKind::copied);
    FinishMove(console, plan_, publication_, hashed.identity, command_);
    PublishMoved(console, hashed);
  }
  // The move decided before the CRC, and the CRC (with the copy, where there is one).
  HashedFile StartAndHash(Console& console) {
    const MovePlan checked = CheckBeforeWriting(console, command_, config_, names_);
    ReservePublication(publication_, config_, checked);
    plan_ = StartMove(console, checked, config_, command_.filePath.str(), publication_);
    const host::File copyTo = plan_.kind == MoveKind::copied ? publication_.moved.unnamed.file : host::File{};
    return FileCrc32(console, command_.filePath.str(), copyTo);
  }
  void PublishMoved(Console& console, const HashedFile& hashed) {
    publication_.tic = PrepareFile(console, config_.outboundDir.str(), "tic", "WriteTic", "ZV120001.tic");
    static_cast<void>(PublishOutbound(console, publication_, config_, names_.tic, plan_, hashed.identity, command_));
  }
  HatchConfig config_;
  HatchCommand command_;
  FreeNames names_;
  MovePlan plan_;
  Publication publication_;
  std::optional<testing::HardLinksRefused> refused_;
};

}  // namespace zadazi
