// Expat in the comparison: a parse with no handlers, the floor for any tree builder.
#include <expat.h>

#include "PeerFactories.h"

namespace voxbench {

namespace {

class ExpatLibrary : public PeerLibrary {
 public:
  const char* Name() const override { return "expat"; }

  // Builds no tree; the checksum is the status and the bytes consumed.
  std::uint64_t Parse(const std::string& text) override {
    text_ = &text;
    XML_Parser parser = XML_ParserCreate(nullptr);
    const XML_Status status = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1);
    const std::uint64_t checksum =
        static_cast<std::uint64_t>(status) + static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parser));
    XML_ParserFree(parser);
    return checksum;
  }
  void Drop() override {}

  // Not a walk: a second parse of the same text with a counting handler, so
  // that the element count can be checked against the tree builders.
  std::uint64_t CountElements() override {
    if (!text_) return 0;
    std::uint64_t count = 0;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &count);
    XML_SetStartElementHandler(parser, [](void* data, const XML_Char*, const XML_Char**) {
      ++*static_cast<std::uint64_t*>(data);
    });
    if (XML_Parse(parser, text_->data(), static_cast<int>(text_->size()), 1) != XML_STATUS_OK) count = 0;
    XML_ParserFree(parser);
    return count;
  }
  bool CanWalk() const override { return false; }

 private:
  const std::string* text_ = nullptr;
};

}  // namespace

std::unique_ptr<PeerLibrary> MakeExpatLibrary() { return std::make_unique<ExpatLibrary>(); }

}  // namespace voxbench
