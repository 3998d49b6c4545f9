// tinyxml2 in the comparison: XMLDocument::Parse, a walk, and its printer.
#include <tinyxml2.h>

#include "PeerFactories.h"

namespace voxbench {

namespace {

// Runs tinyxml2 through parsing, loading, counting and writing on a single document that every
// operation shares. Parse and Load clear it and fill it again, the counters and WriteToString read
// what is there, and Drop empties it. Both counters pass a small visitor to one walk over the
// elements.
class Tinyxml2Library : public PeerLibrary {
 public:
  const char* Name() const override { return "tinyxml2"; }

  std::uint64_t Parse(const std::string& text) override {
    document_.Clear();
    const tinyxml2::XMLError status = document_.Parse(text.data(), text.size());
    return static_cast<std::uint64_t>(status) +
           reinterpret_cast<std::uintptr_t>(document_.RootElement());
  }
  std::uint64_t Load(const std::string& path) override {
    document_.Clear();
    if (document_.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) return 0;
    return reinterpret_cast<std::uintptr_t>(document_.RootElement());
  }
  void Drop() override { document_.Clear(); }

  std::uint64_t CountElements() override {
    std::uint64_t count = 0;
    Walk([&](const tinyxml2::XMLElement*) { ++count; });
    return count;
  }
  std::uint64_t CountAttributes() override {
    std::uint64_t count = 0;
    Walk([&](const tinyxml2::XMLElement* element) {
      for (auto* attr = element->FirstAttribute(); attr; attr = attr->Next()) ++count;
    });
    return count;
  }

  bool CanWrite() const override { return true; }
  // Compact mode: no indentation. The printer fills its own growing buffer,
  // which is then appended, as a host would take the text.
  std::uint64_t WriteToString(std::string& out) override {
    tinyxml2::XMLPrinter printer(nullptr, true);
    document_.Print(&printer);
    // CStrSize counts the terminating null, so 4 characters of text report 5 and only 4 are
    // appended; a size of 0 must not wrap around when 1 is subtracted.
    const std::size_t size = static_cast<std::size_t>(printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0);
    out.append(printer.CStr(), size);
    return size;
  }

 private:
  template <class Visit>
  void Walk(Visit visit) {
    const tinyxml2::XMLElement* top = document_.RootElement();
    const tinyxml2::XMLElement* node = top;
    while (node) {
      visit(node);
      if (const tinyxml2::XMLElement* child = node->FirstChildElement()) {
        node = child;
        continue;
      }
      while (node != top && !node->NextSiblingElement()) node = node->Parent()->ToElement();
      // The climb stops at the top or at an element with a next sibling. Ending at the top keeps
      // the walk inside the root: for a root with children b and d, where b holds c, the order is
      // root, b, c, d.
      node = node == top ? nullptr : node->NextSiblingElement();
    }
  }

  tinyxml2::XMLDocument document_;
};

}  // namespace

std::unique_ptr<PeerLibrary> MakeTinyxml2Library() { return std::make_unique<Tinyxml2Library>(); }

}  // namespace voxbench
