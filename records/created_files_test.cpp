/*
 * Checks with files on disk that clean-up deletes what was recorded and nothing else, and that a
 * removal that fails turns up in warnings().
 */
#include "records/created_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/fault_env.h"
#include "testing/test_dir.h"

namespace kelvorin {
namespace {

using testing::TestDir;

TEST(CreatedFiles, RemovesExactlyTheRecordedFiles) {
  TestDir dir;
  // SORTWORK.00 and SORTWORK.123 fit the naming pattern but are not recorded below, so a clean-up
  // that went by prefix or wildcard would delete them and fail the comparison.
  for (const char* name : {"SORTWORK.0", "SORTWORK.00", "SORTWORK.1", "SORTWORK.123"}) {
    dir.write(name, "x\r\n");
  }
  CreatedFiles created;
  created.add(dir / "SORTWORK.0");
  created.add(dir / "SORTWORK.1");
  created.add(dir / "SORTWORK.2");  // recorded, never written: already gone is fine
  created.remove_all(Env::real());
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"SORTWORK.00", "SORTWORK.123"}));
  EXPECT_TRUE(created.warnings().empty());
}

TEST(CreatedFiles, AForgottenFileStays) {
  TestDir dir;
  dir.write("out.csv", "kept\r\n");
  CreatedFiles created;
  created.add(dir / "out.csv");
  created.forget(dir / "out.csv");
  created.remove_all(Env::real());
  EXPECT_EQ(dir.read("out.csv"), "kept\r\n");
}

TEST(CreatedFiles, AFailedRemovalIsAWarningNamingTheFile) {
  TestDir dir;
  dir.write("SORTWORK.0", "x\r\n");
  testing::FaultEnv env(testing::fault_on(testing::Operation::kRemove, EACCES));
  CreatedFiles created;
  created.add(dir / "SORTWORK.0");
  EXPECT_FALSE(created.remove(env, dir / "SORTWORK.0"));
  EXPECT_EQ(created.warnings(),
            std::vector<std::string>{"cannot remove " + (dir / "SORTWORK.0").string() +
                                     ": Permission denied"});
  EXPECT_FALSE(created.contains(dir / "SORTWORK.0"));
  // The injected fault kept the file on disk, yet its path is forgotten, so a later remove_all
  // would not try it or report it again.
  EXPECT_EQ(dir.read("SORTWORK.0"), "x\r\n");
}

}  // namespace
}  // namespace kelvorin
