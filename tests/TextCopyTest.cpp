// The one-pass copy of a caller's C string: every length and alignment, and
// never a read into the page after the string's.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "TextCopy.h"

namespace {

// Two pages, the second unreadable: a string placed to end at the first
// page's last byte is followed by memory that faults when read.
class GuardedPage {
 public:
  GuardedPage() : size_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
    void* memory = mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = memory == MAP_FAILED ? nullptr : static_cast<char*>(memory);
    if (base_) mprotect(base_ + size_, size_, PROT_NONE);
  }
  ~GuardedPage() {
    if (base_) munmap(base_, 2 * size_);
  }
  GuardedPage(const GuardedPage&) = delete;
  GuardedPage& operator=(const GuardedPage&) = delete;
  // text and its NUL, ending at the page's end.
  const char* Place(const std::string& text) {
    char* at = base_ + size_ - text.size() - 1;
    std::memcpy(at, text.c_str(), text.size() + 1);
    return at;
  }
  bool Ok() const { return base_ != nullptr; }
  std::size_t Size() const { return size_; }

 private:
  std::size_t size_;
  char* base_;
};

std::string Text(std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

TEST(TextCopyTest, CopiesEveryLengthAtEveryAlignmentUpToThePagesEnd) {
  GuardedPage page;
  ASSERT_TRUE(page.Ok());
  for (std::size_t length : {0, 1, 15, 16, 17, 63, 64, 65, 127, 128, 129, 1000, 4000}) {
    if (length + 1 > page.Size()) continue;
    // Ending at the page's end, each length starts at another alignment.
    for (std::size_t shift = 0; shift < 64 && length + 1 + shift <= page.Size(); ++shift) {
      const std::string text = Text(length + shift).substr(shift);
      const char* from = page.Place(text);
      std::vector<char> to(length + 1 + 8, '#');
      ASSERT_EQ(static_cast<std::int64_t>(length), VoxPrtLXMLCopyUntilNul(to.data(), from, to.size()))
          << "length " << length;
      EXPECT_EQ(text, std::string(to.data()));
      EXPECT_EQ('#', to[length + 1]);  // nothing written past the NUL
    }
  }
}

TEST(TextCopyTest, ATextLongerThanTheRoomGivesMinusOneAndTheRoomsBytes) {
  const std::string text = Text(300);
  for (std::size_t room : {0, 1, 63, 64, 65, 299, 300}) {
    std::vector<char> to(room + 8, '#');
    EXPECT_EQ(-1, VoxPrtLXMLCopyUntilNul(to.data(), text.c_str(), room)) << "room " << room;
    EXPECT_EQ(text.substr(0, room), std::string(to.data(), room));
    EXPECT_EQ('#', to[room]);
  }
  std::vector<char> to(301);
  EXPECT_EQ(300, VoxPrtLXMLCopyUntilNul(to.data(), text.c_str(), 301));  // the NUL just fits
}

}  // namespace
