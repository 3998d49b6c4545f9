// Identifiers, date text, host name and address, number text and tick count.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <set>
#include <string>

#include "Utilities.h"
#include "VoxPrtXML.h"

namespace {

using voxprt::internal::FormatRandomUuid;
using voxprt::internal::FormatLocalDate;
using voxprt::internal::ResolveHostIP;

// The 8-4-4-4-12 lowercase form of a version 4, variant 1 UUID.
bool IsRandomUuidText(const std::string& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The first hyphen follows eight digits at index 8; each group of four plus its hyphen then
    // adds five, giving 13, 18 and 23 and leaving twelve digits up to index 35.
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    // Fails both ways: when a hyphen is missing from its place and when one stands where a digit
    // belongs.
    if (hyphen != (text[i] == '-')) return false;
    if (!hyphen && std::string("0123456789abcdef").find(text[i]) == std::string::npos) return false;
  }
  // Index 14 is the version digit. Index 19 holds the variant in its top two bits, binary 10,
  // which leaves 8, 9, a or b.
  return text[14] == '4' && std::string("89ab").find(text[19]) != std::string::npos;
}

std::time_t LocalTime(int year, int month, int day, int hour, int minute) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  // A negative value makes mktime work out itself whether summer time applies, so the hour given
  // is the local wall-clock hour in either season.
  parts.tm_isdst = -1;
  return std::mktime(&parts);
}

TEST(CreateID, FormatsVersionAndVariantBits) {
  // The version replaces the top four bits of byte 6 and the variant the top two of byte 8. With
  // counting bytes 06 becomes 46 and 08 becomes 88; with 0xFF they become 4f and bf.
  const struct {
    unsigned char fill;  // every byte, or 0xFE for the bytes 0, 1, 2, ...
    const char* expected;
  } cases[] = {
      {0x00, "00000000-0000-4000-8000-000000000000"},
      {0xFF, "ffffffff-ffff-4fff-bfff-ffffffffffff"},
      {0xFE, "00010203-0405-4607-8809-0a0b0c0d0e0f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    unsigned char bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = c.fill == 0xFE ? static_cast<unsigned char>(i) : c.fill;
    VoxString text = FormatRandomUuid(bytes);
    EXPECT_STREQ(text, c.expected);
    EXPECT_TRUE(IsRandomUuidText(std::string(text)));
  }
}

TEST(CreateID, ManyCallsGiveDistinctRandomUuids) {
  std::set<std::string> seen;
  for (int i = 0; i < 20000; ++i) {
    std::string id(VoxCreateID());
    ASSERT_TRUE(IsRandomUuidText(id)) << id;
    // insert gives false in second when the set already holds the id; the assertion then ends the
    // test at the first repeat.
    ASSERT_TRUE(seen.insert(id).second) << "repeated " << id;
  }
}

TEST(GetDate, MonthDayYearHourMinute) {
  const struct {
    int year, month, day, hour, minute;
    const char* expected;
  } cases[] = {
      {2005, 1, 3, 9, 5, "1/3/2005 9:05"},
      {2005, 12, 31, 23, 59, "12/31/2005 23:59"},
      {2010, 3, 1, 0, 0, "3/1/2010 0:00"},
      {1999, 7, 14, 12, 30, "7/14/1999 12:30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_STREQ(FormatLocalDate(LocalTime(c.year, c.month, c.day, c.hour, c.minute)), c.expected);
  }
}

TEST(GetDate, ReadsTheCurrentTime) {
  // The clock is read on both sides of the call because the minute may turn in between; the text
  // must then match one of the two readings.
  std::time_t before = std::time(nullptr);
  std::string now(VoxGetDate());
  std::time_t after = std::time(nullptr);
  EXPECT_TRUE(now == std::string(FormatLocalDate(before)) || now == std::string(FormatLocalDate(after)))
      << now;
}

TEST(IntToString, PrintsEveryInt) {
  const struct {
    int value;
    const char* expected;
  } cases[] = {
      {-42, "-42"}, {0, "0"}, {7, "7"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_STREQ(VoxIntToString(c.value), c.expected);
  }
}

TEST(HostName, IsTheSystemHostName) {
  // The zeroed array and the length of one less keep a terminating zero even when the name fills
  // the buffer.
  char expected[256] = {};
  ASSERT_EQ(gethostname(expected, sizeof expected - 1), 0);
  EXPECT_STREQ(VoxGetHostName(), expected);
}

TEST(HostIP, ResolvesToDottedIPv4OrNothing) {
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"10.1.2.3", "10.1.2.3"},
      {"localhost", "127.0.0.1"},
      {"no-such-host.invalid", ""},  // .invalid never resolves
      {"", ""},
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    EXPECT_STREQ(ResolveHostIP(c.name), c.expected);
  }
}

TEST(HostIP, OwnAddressIsEmptyOrDotted) {
  std::string address(VoxGetHostIP());
  if (address.empty()) return;  // the host name need not resolve
  in_addr parsed;
  EXPECT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
}

TEST(TickCount, MillisecondsOfTheBootClockModulo32Bits) {
  timespec now;
  ASSERT_EQ(clock_gettime(CLOCK_BOOTTIME, &now), 0);
  // Nanoseconds are cut down to whole milliseconds: 5 s and 250999999 ns give 5250.
  unsigned long long before = static_cast<unsigned long long>(now.tv_sec) * 1000 +
                              static_cast<unsigned long long>(now.tv_nsec) / 1000000;
  unsigned int ticks = VoxGetTickCount();
  ASSERT_EQ(clock_gettime(CLOCK_BOOTTIME, &now), 0);
  unsigned long long after = static_cast<unsigned long long>(now.tv_sec) * 1000 +
                             static_cast<unsigned long long>(now.tv_nsec) / 1000000;
  // Differences taken modulo 2^32, so a wrap in between does no harm.
  unsigned int sinceBefore = ticks - static_cast<unsigned int>(before);
  // With before 4294967290, ticks 4 and after 4294967310, sinceBefore is 10 and span 20, so the
  // check holds across the wrap. A tick count from earlier than before would give a huge
  // difference and fail.
  unsigned int span = static_cast<unsigned int>(after - before);
  EXPECT_LE(sinceBefore, span);
}

}  // namespace
