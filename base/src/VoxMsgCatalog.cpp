// The built-in message catalogs and the build level.
#include "VoxMsgCatalog.h"

#include <cstring>

#ifndef VOXBASE_VERSION_TEXT
// Looks a message up in a constant table and puts the caller's parameters in place of its numbered
// marks; the version text inside that table is also the build level. This value applies when the
// build defines no other.
#define VOXBASE_VERSION_TEXT "0.0.0"
#endif

namespace {

struct CatalogMessage {
  const char* catalog;
  const char* key;
  const char* text;
};

constexpr CatalogMessage kMessages[] = {
    {"Ulmar", "Copyright.5",
     "VoxPrtXMLParser " VOXBASE_VERSION_TEXT " - Copyright (c) 2026 the VoxPrtXMLParser developers"},
};

}  // namespace

VoxUnicodeString VoxMsgCatalog::BuildMessage(const VoxString& catalog, const VoxString& key,
                                             const VoxUnicodeString* params, int count,
                                             const VoxUnicodeString& fallback) {
  const char* text = nullptr;
  for (const CatalogMessage& message : kMessages) {
    if (catalog == message.catalog && key == message.key) {
      text = message.text;
      break;
    }
  }
  if (!text) return fallback;

  VoxUnicodeString result;
  const char* run = text;
  for (const char* p = text; *p; ++p) {
    if (p[0] == '%' && p[1] >= '1' && p[1] <= '9') {
      int index = p[1] - '1';
      // A mark with no parameter stays in the open run and is copied as written: with count 1,
      // "%2" gives index 1 and is kept.
      if (params && index < count) {
        result += VoxUnicodeString(run, static_cast<int>(p - run));
        result += params[index];
        run = p + 2;
        // Together with the loop's own step this passes both characters of the mark.
        ++p;
      }
    }
  }
  result += run;
  return result;
}

const char* VoxGetBuildLevel() { return VOXBASE_VERSION_TEXT; }
