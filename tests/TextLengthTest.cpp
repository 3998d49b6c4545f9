// Texts longer than a text value holds are refused whole: setters keep the
// old value, the reader gives the null handle, nothing is cut short or aborts.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "Sizing.h"
#include "TextValue.h"
#include "VoxPrtXML.h"

namespace {

// A C string of length bytes of 'a' that costs a few MiB of memory: one
// block of 'a's mapped again and again over a reserved range, then a page
// that ends the string. Null when the machine cannot map it.
class HugeString {
 public:
  explicit HugeString(std::uint64_t length) {
    const int fd = memfd_create("huge-text", MFD_CLOEXEC);
    if (fd < 0) return;
    const std::size_t tail = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    if (ftruncate(fd, static_cast<off_t>(kBlock + tail)) != 0) {
      close(fd);
      return;
    }
    size_ = ((length + kBlock - 1) / kBlock) * kBlock + tail;
    void* range = mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED) {
      close(fd);
      return;
    }
    base_ = static_cast<char*>(range);
    auto* block = static_cast<char*>(mmap(nullptr, kBlock + tail, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    bool mapped = block != MAP_FAILED;
    if (mapped) {
      std::memset(block, 'a', kBlock);
      std::memset(block + kBlock, 0, tail);
      munmap(block, kBlock + tail);
    }
    // The string starts where its length ends on the last block's end.
    const std::uint64_t blocks = (length + kBlock - 1) / kBlock;
    for (std::uint64_t i = 0; mapped && i < blocks; ++i) {
      mapped = mmap(base_ + i * kBlock, kBlock, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) != MAP_FAILED;
    }
    if (mapped) {
      mapped = mmap(base_ + blocks * kBlock, tail, PROT_READ, MAP_SHARED | MAP_FIXED, fd,
                    static_cast<off_t>(kBlock)) != MAP_FAILED;
    }
    close(fd);
    if (mapped) text_ = base_ + blocks * kBlock - length;
  }
  ~HugeString() {
    if (base_) munmap(base_, size_);
  }
  HugeString(const HugeString&) = delete;
  HugeString& operator=(const HugeString&) = delete;

  const char* c_str() const { return text_; }

 private:
  static constexpr std::size_t kBlock = 4u << 20;
  char* base_ = nullptr;
  std::size_t size_ = 0;
  const char* text_ = nullptr;
};

constexpr std::uint64_t kGiB = 1ull << 30;

TEST(TextLengthTest, TooLongTextsAreRefusedWhole) {
  if (voxtest::SmallRun()) GTEST_SKIP() << "gibibyte scans take minutes under valgrind";
  const std::uint64_t lengths[] = {kVoxPrtMaxTextLength + 1, 2 * kGiB + 1, 4 * kGiB + 3};
  for (std::uint64_t length : lengths) {
    SCOPED_TRACE("length " + std::to_string(length));
    HugeString huge(length);
    if (!huge.c_str()) GTEST_SKIP() << "cannot map a string of that length";
    ASSERT_EQ(std::strlen(huge.c_str()), length);

    VoxPrtXMLNode node("node");
    node.SetAttr("kept", "old");
    node.SetFirstContent("old content");
    VoxPrtXMLNode child("child");
    node.AddNode(child);
    void* cursor = node.GetFirstNode();
    node.SetNodeContent(cursor, "old tail");

    node.SetAttr("kept", huge.c_str());
    node.SetAttr("added", huge.c_str());
    node.SetFirstContent(huge.c_str());
    node.SetNodeContent(cursor, huge.c_str());
    node.SetTag(huge.c_str());
    EXPECT_STREQ(node.GetAttr("kept", nullptr), "old");
    EXPECT_EQ(node.GetAttr("added", nullptr), nullptr);
    EXPECT_STREQ(node.GetFirstContent(), "old content");
    EXPECT_STREQ(node.GetNodeContent(cursor), "old tail");
    EXPECT_STREQ(node.GetTag(), "node");
    // A name that long is no attribute's name (it is not cut to a short one).
    EXPECT_EQ(node.AttrIs(huge.c_str(), "old"), 0);

    EXPECT_TRUE(VoxPrtXMLNode(huge.c_str()).IsNull());
    EXPECT_TRUE(VoxPrtXMLParser().BuildFromBuffer(huge.c_str()).IsNull());
  }
}

TEST(TextLengthTest, AStreamTakesALongTextWhole) {
  if (voxtest::SmallRun()) GTEST_SKIP() << "gibibyte scans take minutes under valgrind";
  struct Counting : VoxPrtXMLStream {
    int Read(char*, int) override { return 0; }
    int Write(const char*, int length) override {
      if (length < 0) negative = true;
      total += static_cast<std::uint64_t>(length);
      return length;
    }
    std::uint64_t total = 0;
    bool negative = false;
  };
  for (std::uint64_t length : {2 * kGiB + 1, 4 * kGiB + 3}) {
    SCOPED_TRACE("length " + std::to_string(length));
    HugeString huge(length);
    if (!huge.c_str()) GTEST_SKIP() << "cannot map a string of that length";
    Counting stream;
    stream << huge.c_str();
    EXPECT_EQ(stream.total, length);
    EXPECT_FALSE(stream.negative);
  }
}

TEST(TextLengthTest, TheLongestLengthIsTheBoundary) {
  // The length check of the factory, without the memory: a count beyond the
  // bound is refused before anything is allocated.
  EXPECT_THROW(VoxPrtLXMLText::BuildFromString("a", static_cast<int>(kVoxPrtMaxTextLength + 1)),
               std::bad_alloc);
  EXPECT_TRUE(VoxPrtLXMLFitsText(kVoxPrtMaxTextLength));
  EXPECT_FALSE(VoxPrtLXMLFitsText(kVoxPrtMaxTextLength + 1));
  EXPECT_EQ(VoxPrtLXMLText::BuildFromString("abc", 3).Length(), 3);
}

}  // namespace
