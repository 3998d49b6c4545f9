// voxprt-xml's command lines: the option forms every command accepts.
#include "OptionReader.h"

#include <cstring>

#include "ToolIO.h"

namespace voxtool {

bool OptionReader::Next() {
  if (failed_) return false;
  for (;;) {
    // index_ starts at -1, so the first call lands on argument 0.
    if (++index_ >= argc_) return false;
    const char* arg = argv_[index_];
    inlineValue_ = nullptr;
    name_.clear();
    // Only the first '--' is dropped; a later one is positional.
    if (!ended_ && std::strcmp(arg, "--") == 0) {
      ended_ = true;
      continue;
    }
    positional_ = ended_ || arg[0] != '-' || arg[1] == '\0';
    if (!positional_) {
      // Only long options split, at the first '=': '--a=b=c' gives '--a' and 'b=c', while '-o=x'
      // stays whole as a name.
      const char* equals = arg[1] == '-' ? std::strchr(arg, '=') : nullptr;
      if (equals) {
        name_.assign(arg, static_cast<std::size_t>(equals - arg));
        inlineValue_ = equals + 1;
      } else {
        name_ = arg;
      }
    }
    return true;
  }
}

bool OptionReader::Is(const char* name) const { return !positional_ && name_ == name; }

const char* OptionReader::Value() {
  if (inlineValue_) {
    const char* value = inlineValue_;
    inlineValue_ = nullptr;  // a second value comes from the next argument
    return value;
  }
  if (index_ + 1 >= argc_) return nullptr;
  // Moving index_ makes Next skip the value, which is taken even when it starts with '-'.
  return argv_[++index_];
}

bool OptionReader::IsFlag(const char* name) {
  if (!Is(name)) return false;
  if (inlineValue_) {
    inlineValue_ = nullptr;
    ReportUsage(command_, "option '" + name_ + "' takes no value");
    failed_ = true;
  }
  // Still true after the error, because the name did match; failed_ ends the walk at the following
  // Next.
  return true;
}

int OptionReader::Refuse() {
  failed_ = true;
  return ReportUsage(command_, "unknown option '" + name_ + "'");
}

}  // namespace voxtool
