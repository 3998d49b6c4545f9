// Identifiers, date, host name and address, number text and tick count.
#include "Utilities.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "VoxPrtXMLFunctions.h"

namespace {

bool FillFromDevice(unsigned char* bytes, std::size_t count) {
  std::FILE* device = std::fopen("/dev/urandom", "rb");
  if (!device) return false;
  std::size_t got = std::fread(bytes, 1, count, device);
  std::fclose(device);
  return got == count;
}

// Fills bytes from the kernel's random source; false when it cannot.
bool FillRandom(unsigned char* bytes, std::size_t count) {
  std::size_t filled = 0;
  while (filled < count) {
    ssize_t got = getrandom(bytes + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Sandboxes that refuse the call still offer the device.
      return FillFromDevice(bytes + filled, count - filled);
    }
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

namespace voxprt::internal {

VoxString FormatRandomUuid(const unsigned char (&bytes)[16]) {
  unsigned char id[16];
  std::memcpy(id, bytes, sizeof id);
  id[6] = static_cast<unsigned char>((id[6] & 0x0F) | 0x40);  // version 4: random
  id[8] = static_cast<unsigned char>((id[8] & 0x3F) | 0x80);  // variant 1 (RFC 4122)
  static const char kDigits[] = "0123456789abcdef";
  char text[37];
  char* out = text;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) *out++ = '-';
    *out++ = kDigits[id[i] >> 4];
    *out++ = kDigits[id[i] & 0x0F];
  }
  *out = '\0';
  return VoxString(text);
}

VoxString FormatLocalDate(std::time_t when) {
  // localtime_r, unlike localtime, need not notice a changed time zone.
  tzset();
  std::tm local;
  if (!localtime_r(&when, &local)) return VoxString();
  char text[64];
  std::snprintf(text, sizeof text, "%d/%d/%d %d:%.2d", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900,
                local.tm_hour, local.tm_min);
  return VoxString(text);
}

VoxString ResolveHostIP(const char* name) {
  if (!name || !*name) return VoxString();
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* answer = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &answer) != 0) return VoxString();
  VoxString address;
  for (addrinfo* entry = answer; entry; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || !entry->ai_addr) continue;
    char text[INET_ADDRSTRLEN];
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
    if (inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text)) address = text;
    break;
  }
  freeaddrinfo(answer);
  return address;
}

}  // namespace voxprt::internal

namespace internal = voxprt::internal;

VoxString VoxCreateID() try {
  unsigned char bytes[16];
  // Without random bytes there is no identifier worth handing out.
  if (!FillRandom(bytes, sizeof bytes)) return VoxString();
  return internal::FormatRandomUuid(bytes);
} catch (const std::bad_alloc&) {
  return VoxString();
}

VoxString VoxGetDate() try {
  return internal::FormatLocalDate(std::time(nullptr));
} catch (const std::bad_alloc&) {
  return VoxString();
}

VoxString VoxGetHostName() try {
  char name[256];
  name[0] = '\0';
  // A truncated name need not be terminated, and a failed call is no name.
  if (gethostname(name, sizeof name) != 0) return VoxString();
  name[sizeof name - 1] = '\0';
  return VoxString(name);
} catch (const std::bad_alloc&) {
  return VoxString();
}

VoxString VoxGetHostIP() try {
  return internal::ResolveHostIP(VoxGetHostName());
} catch (const std::bad_alloc&) {
  return VoxString();
}

VoxString VoxIntToString(int value) try {
  char text[32];
  std::snprintf(text, sizeof text, "%d", value);
  return VoxString(text);
} catch (const std::bad_alloc&) {
  return VoxString();
}

unsigned int VoxGetTickCount() {
  // Boot time counts the time spent suspended too, as "since the system
  // started" means; plain monotonic time is the fallback.
  timespec now;
  if (clock_gettime(CLOCK_BOOTTIME, &now) != 0 && clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
    return 0;
  }
  unsigned long long millis = static_cast<unsigned long long>(now.tv_sec) * 1000ull +
                              static_cast<unsigned long long>(now.tv_nsec) / 1000000ull;
  return static_cast<unsigned int>(millis & 0xFFFFFFFFull);
}
