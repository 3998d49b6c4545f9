// libxml2 in the comparison: xmlReadMemory into a document, and a walk.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "PeerFactories.h"

namespace voxbench {

namespace {

// Holds one libxml2 document at a time and counts over it with a shared walk that visits elements
// only. Parse and Load free the previous document before reading the next, and their checksum is
// the root element's address, or 0 when no document results. The counts read whatever document is
// held and give 0 when there is none.
class Libxml2Library : public PeerLibrary {
 public:
  Libxml2Library() { xmlInitParser(); }
  ~Libxml2Library() override { Drop(); }
  const char* Name() const override { return "libxml2"; }

  static constexpr int kOptions = XML_PARSE_HUGE | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

  // XML_PARSE_HUGE lifts the default nesting limit (256), which the deep
  // corpus passes; it changes nothing else on these documents.
  std::uint64_t Parse(const std::string& text) override {
    Drop();
    document_ = xmlReadMemory(text.data(), static_cast<int>(text.size()), "corpus.xml", nullptr, kOptions);
    return reinterpret_cast<std::uintptr_t>(document_ ? xmlDocGetRootElement(document_) : nullptr);
  }
  std::uint64_t Load(const std::string& path) override {
    Drop();
    document_ = xmlReadFile(path.c_str(), nullptr, kOptions);
    return reinterpret_cast<std::uintptr_t>(document_ ? xmlDocGetRootElement(document_) : nullptr);
  }
  void Drop() override {
    // The pointer is cleared after freeing, so a repeated Drop, such as the destructor's, does
    // nothing.
    if (document_) xmlFreeDoc(document_);
    document_ = nullptr;
  }

  std::uint64_t CountElements() override {
    std::uint64_t count = 0;
    Walk([&](xmlNode*) { ++count; });
    return count;
  }
  std::uint64_t CountAttributes() override {
    std::uint64_t count = 0;
    Walk([&](xmlNode* element) {
      for (xmlAttr* attr = element->properties; attr; attr = attr->next) ++count;
    });
    return count;
  }

 private:
  // The search starts with the given node itself, so callers pass children or next. It returns
  // null when no element is left among the siblings.
  static xmlNode* NextElement(xmlNode* node) {
    while (node && node->type != XML_ELEMENT_NODE) node = node->next;
    return node;
  }
  template <class Visit>
  void Walk(Visit visit) {
    // Goes down first, then climbs to the nearest ancestor with a further element sibling, without
    // recursion, so depth costs no stack. For a holding b and d, with c in b, the order is a, b,
    // c, d. Climbing stops at top, whose own siblings are not visited.
    xmlNode* top = document_ ? xmlDocGetRootElement(document_) : nullptr;
    xmlNode* node = top;
    while (node) {
      visit(node);
      if (xmlNode* child = NextElement(node->children)) {
        node = child;
        continue;
      }
      while (node != top && !NextElement(node->next)) node = node->parent;
      node = node == top ? nullptr : NextElement(node->next);
    }
  }

  xmlDoc* document_ = nullptr;
};

}  // namespace

std::unique_ptr<PeerLibrary> MakeLibxml2Library() { return std::make_unique<Libxml2Library>(); }

}  // namespace voxbench
