/*
 * Runs CreatedFiles on real files in a test directory and compares what is left on disk with what
 * was recorded. A small helper creates and closes each file, so that the tests deal with paths
 * alone. The failing removal goes through a fault-injecting Env, while the file itself is made
 * through the real one.
 */
#include "records/files/created_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "testing/fault_env.h"
#include "testing/test_dir.h"

namespace kelvorin {
namespace {

using testing::TestDir;

// Closing the file leaves its entry recorded: the record follows the path, not the open
// descriptor.
IoStatus make(CreatedFiles& created, const std::filesystem::path& path) {
  std::unique_ptr<WritableFile> file;
  const IoStatus status = created.create(Env::real(), path, CreateMode::kPrivate, file);
  if (status.ok()) {
    EXPECT_TRUE(file->close().ok());
  }
  return status;
}

TEST(CreatedFiles, RemovesExactlyTheFilesItCreated) {
  TestDir dir;
  for (const char* name : {"SORTWORK.0", "SORTWORK.00", "SORTWORK.123"}) {
    dir.write(name, "x\r\n");
  }
  CreatedFiles created;
  // A name that is taken is never the job's: creating it fails and nothing is recorded.
  EXPECT_EQ(make(created, dir / "SORTWORK.0").code(), EEXIST);
  ASSERT_TRUE(created.make_dir(Env::real(), dir / "private").ok());
  // Recorded after its folder, so remove_all() reaches it first; the other order would leave the
  // folder with ENOTEMPTY.
  ASSERT_TRUE(make(created, dir / "private" / "SORTWORK.1").ok());
  ASSERT_TRUE(make(created, dir / "SORTWORK.2").ok());
  EXPECT_TRUE(created.contains(dir / "SORTWORK.2"));
  EXPECT_FALSE(created.contains(dir / "SORTWORK.0"));
  created.remove_all(Env::real());
  // The folder goes after the files made in it.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"SORTWORK.0", "SORTWORK.00", "SORTWORK.123"}));
  EXPECT_TRUE(created.warnings().empty());
  // After the clean-up nothing more is made, so nothing can be left behind.
  EXPECT_EQ(make(created, dir / "SORTWORK.3").code(), ECANCELED);
  EXPECT_FALSE(dir.exists("SORTWORK.3"));
}

TEST(CreatedFiles, APrivateFileIsNewOwnerOnlyAndNeverALink) {
  TestDir dir;
  dir.write("victim", "precious\r\n");
  std::filesystem::create_symlink(dir / "victim", dir / "SORTWORK.0");
  CreatedFiles created;
  // Exclusive creation refuses the link's own name, whether or not its target exists, so the
  // target is not opened.
  EXPECT_EQ(make(created, dir / "SORTWORK.0").code(), EEXIST);
  EXPECT_EQ(dir.read("victim"), "precious\r\n");
  ASSERT_TRUE(make(created, dir / "SORTWORK.1").ok());
  EXPECT_EQ(std::filesystem::status(dir / "SORTWORK.1").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(CreatedFiles, AForgottenFileStays) {
  TestDir dir;
  CreatedFiles created;
  ASSERT_TRUE(make(created, dir / "out.csv").ok());
  // Drops just the record; the file on disk is not touched.
  created.forget(dir / "out.csv");
  created.remove_all(Env::real());
  EXPECT_TRUE(dir.exists("out.csv"));
}

TEST(CreatedFiles, AFailedRemovalIsAWarningNamingTheFile) {
  TestDir dir;
  // Removals through this Env fail with EACCES, so the file stays on disk.
  testing::FaultEnv env(testing::fault_on(testing::Operation::kRemove, EACCES));
  CreatedFiles created;
  ASSERT_TRUE(make(created, dir / "SORTWORK.0").ok());
  EXPECT_FALSE(created.remove(env, dir / "SORTWORK.0"));
  EXPECT_EQ(created.warnings(),
            std::vector<std::string>{"cannot remove " + (dir / "SORTWORK.0").string() +
                                     ": Permission denied"});
  // The entry is gone although the file remains, so a later remove_all() would not try or report
  // it again.
  EXPECT_FALSE(created.contains(dir / "SORTWORK.0"));
  EXPECT_TRUE(dir.exists("SORTWORK.0"));
}

}  // namespace
}  // namespace kelvorin
