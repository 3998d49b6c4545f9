// The physical references: a memcpy of the bytes and a memchr count of "<".
#include <cstring>
#include <vector>

#include "PeerFactories.h"

namespace voxbench {

namespace {

class MemcpyReference : public PeerLibrary {
 public:
  const char* Name() const override { return "memcpy"; }
  // Into a block that is allocated (and touched) once, outside the loop after
  // the first call: the bandwidth of the bytes alone.
  std::uint64_t Parse(const std::string& text) override {
    if (copy_.size() < text.size() + 1) copy_.assign(text.size() + 1, 0);
    std::memcpy(copy_.data(), text.c_str(), text.size() + 1);
    return static_cast<unsigned char>(copy_[text.size() / 2]);
  }
  void Drop() override {}
  bool CanWalk() const override { return false; }

 private:
  std::vector<char> copy_;
};

class MemchrReference : public PeerLibrary {
 public:
  const char* Name() const override { return "memchr"; }
  std::uint64_t Parse(const std::string& text) override {
    std::uint64_t count = 0;
    const char* at = text.data();
    const char* const end = at + text.size();
    while ((at = static_cast<const char*>(std::memchr(at, '<', static_cast<std::size_t>(end - at))))) {
      ++count;
      ++at;
    }
    return count;
  }
  void Drop() override {}
  bool CanWalk() const override { return false; }
};

}  // namespace

std::unique_ptr<PeerLibrary> MakeMemcpyReference() { return std::make_unique<MemcpyReference>(); }
std::unique_ptr<PeerLibrary> MakeMemchrReference() { return std::make_unique<MemchrReference>(); }

}  // namespace voxbench
