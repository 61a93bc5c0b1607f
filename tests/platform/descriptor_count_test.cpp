// The count of open descriptors that the server link asks before it takes a host: read off the
// size of /proc/self/fd where the kernel gives it, else listed.  Each way must follow files as
// they open and close, whoever opened them (a log, a settings save, an upload).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <ostream>
#include <string>
#include <vector>

#include "platform/descriptor_limit.h"

namespace descriptor_count_test {

constexpr int kOpened = 200;

struct Counter {
  const char* name;
  int64_t (*count)();
};

void PrintTo(const Counter& c, std::ostream* os) {
  *os << c.name;
}

class DescriptorCount : public ::testing::TestWithParam<Counter> {};

TEST_P(DescriptorCount, FollowsFilesAsTheyOpenAndClose) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const int64_t before = GetParam().count();
  // Standard input, output and error at least.
  ASSERT_GE(before, 3);
  std::vector<int> files;
  for (int i = 0; i < kOpened; ++i) {
    const std::string path = dir.filePath(QString::number(i)).toStdString();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    files.push_back(fd);
  }
  EXPECT_EQ(GetParam().count(), before + kOpened);
  // Closed from the front: the lowest numbers free, the highest still open.
  for (int i = 0; i < kOpened / 2; ++i) ::close(files[i]);
  EXPECT_EQ(GetParam().count(), before + kOpened / 2);
  for (int i = kOpened / 2; i < kOpened; ++i) ::close(files[i]);
  EXPECT_EQ(GetParam().count(), before);
}

TEST(DescriptorCountWays, AgreeWithEachOther) {
  EXPECT_EQ(OpenDescriptorCount(), ListedDescriptorCount());
}

INSTANTIATE_TEST_SUITE_P(Ways, DescriptorCount,
                         ::testing::Values(Counter{"FolderSizeOrListing", &OpenDescriptorCount},
                                           Counter{"Listing", &ListedDescriptorCount}),
                         [](const ::testing::TestParamInfo<Counter>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace descriptor_count_test
