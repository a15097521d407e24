// Databank choice and opening: bank keys, VQ_BANKFILE and VQ_DATADIR.
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/obank.hpp"

#include "env_guard.hpp"
#include "scratch_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using vqtest::EnvGuard;

using Bank = vqtest::ScratchDir;

TEST_F(Bank, KeyTable) {
  EnvGuard bankfile("VQ_BANKFILE", nullptr);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"BBB", "vq.bnk_RHF_BBB"},
      {"CR", "vq.bnk_RHF_CR"},
      {"SC", "vq.bnk_relat_SC"},
      {"SCM", "vq.bnk_RDF_SCM"},  // not the SC bank
      {"ZOR", "vq.bnk_PBE-QZ4P-ZORA"},
      {"VM", "vq.bnk_PBE-QZ4P-ZORA"},
      {"  CR   ", "vq.bnk_RHF_CR"},
      {"cr", "cr"},  // keys are upper case: a file name
      {"CRX", "CRX"},
      {"my.bank", "my.bank"},
      {"", "vq.bnk_RHF_CR"},
      {"    ", "vq.bnk_RHF_CR"},
  };
  for (const auto& [key, file] : cases) EXPECT_EQ(vq::bank_file(key), file) << '"' << key << '"';
  EnvGuard set("VQ_BANKFILE", "vq.bnk_mine");
  EXPECT_EQ(vq::bank_file(""), "vq.bnk_mine");
  EXPECT_EQ(vq::bank_file("CR"), "vq.bnk_RHF_CR");
  EnvGuard blank("VQ_BANKFILE", "   ");
  EXPECT_EQ(vq::bank_file(""), "vq.bnk_RHF_CR");
}

TEST_F(Bank, OpensInTheDataDirectory) {
  EnvGuard bankfile("VQ_BANKFILE", nullptr);
  std::filesystem::create_directory("data");
  put("data/vq.bnk_RDF_SCM", "bank\n");
  const std::string dir = (dir_ / "data").string();
  // A directory named with blanks is that directory: the path is used
  // whole, never cut at a blank (where the cut path exists, another bank
  // would be read).
  std::filesystem::create_directory("data two");
  put("data two/vq.bnk_RDF_SCM", "the other bank\n");
  const std::string blank = (dir_ / "data two").string();
  for (const auto& [d, in] : std::vector<std::pair<std::string, std::string>>{
           {dir, dir}, {dir + "/", dir}, {blank, blank}, {blank + "/", blank}}) {
    EnvGuard datadir("VQ_DATADIR", d.c_str());
    std::string bank = "SCM";
    int unit = 0, ierr = -1;
    vq::obank(unit, bank, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(bank, in + "/vq.bnk_RDF_SCM");  // one '/' between directory and name
    EXPECT_EQ(unit, 31);
    EXPECT_EQ(*vq::units().read_line(unit), in == dir ? "bank" : "the other bank");
    vq::cfile(unit);
  }
  // A missing bank: the open code, for the caller to report.
  EnvGuard datadir("VQ_DATADIR", dir.c_str());
  std::string bank = "CR";
  int unit = 0, ierr = 0;
  vq::obank(unit, bank, ierr);
  EXPECT_NE(ierr, 0);
  EXPECT_EQ(bank, dir + "/vq.bnk_RHF_CR");
}

TEST_F(Bank, NamesWithASlashAreUsedUnchanged) {
  put("local.bnk", "x\n");
  EnvGuard datadir("VQ_DATADIR", "");  // not needed for such names
  std::string bank = "./local.bnk";
  int unit = 12, ierr = -1;
  vq::obank(unit, bank, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(bank, "./local.bnk");
  EXPECT_EQ(unit, 12);
  vq::cfile(unit);
  EnvGuard bankfile("VQ_BANKFILE", "./local.bnk");
  bank.assign(1, ' ');  // blank: VQ_BANKFILE
  vq::obank(unit, bank, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(bank, "./local.bnk");
}

TEST_F(Bank, BlankDataDirectoryStops) {
  EnvGuard datadir("VQ_DATADIR", "  ");
  std::string bank = "CR";
  int unit = 0, ierr = 0;
  CaptureStdout();
  int status = -1;
  try {
    vq::obank(unit, bank, ierr);
  } catch (const vq::Stop& s) {
    status = s.status;
  }
  EXPECT_EQ(GetCapturedStdout(), "\nVQ_DATADIR variable is not correctly set, please check\n\n");
  EXPECT_EQ(status, 1);
}

}  // namespace
