// pugixml in the comparison: load_buffer (default or parse_minimal), a walk, save, save_file, //item.
#include <pugixml.hpp>

#include "PeerFactories.h"

namespace voxbench {

namespace {

// Puts a pugixml document behind the PeerLibrary interface. Parse or Load fills the one document
// the adapter owns, and the other methods read that tree until it is replaced or dropped. Counting
// and reading ids share the Walk template, which takes what to do at an element as a lambda, while
// the search goes through XPath. The writer class here lets pugixml save into a caller's string.
class AppendingWriter : public pugi::xml_writer {
 public:
  explicit AppendingWriter(std::string& out) : out_(out) {}
  void write(const void* data, size_t size) override { out_.append(static_cast<const char*>(data), size); }

 private:
  // Only a reference: the string must outlive the writer.
  std::string& out_;
};

// Raw output, as ours writes: no indentation, no line breaks.
constexpr unsigned kRawFormat = pugi::format_raw;

class PugixmlLibrary : public PeerLibrary {
 public:
  explicit PugixmlLibrary(bool minimal) : minimal_(minimal) {}
  const char* Name() const override { return minimal_ ? "pugixml-minimal" : "pugixml"; }

  // load_buffer parses a copy of its own, so text need not outlive the call.
  std::uint64_t Parse(const std::string& text) override {
    document_.reset();
    const unsigned options = minimal_ ? pugi::parse_minimal : pugi::parse_default;
    pugi::xml_parse_result result = document_.load_buffer(text.data(), text.size(), options);
    // Status plus the address of the first node, so the value can differ between runs and says
    // nothing about the content.
    return static_cast<std::uint64_t>(result.status) +
           reinterpret_cast<std::uintptr_t>(document_.first_child().internal_object());
  }
  std::uint64_t Load(const std::string& path) override {
    document_.reset();
    const unsigned options = minimal_ ? pugi::parse_minimal : pugi::parse_default;
    pugi::xml_parse_result result = document_.load_file(path.c_str(), options);
    // A failed parse also ends here, not just an unreadable file.
    if (!result) return 0;
    return static_cast<std::uint64_t>(result.status) +
           reinterpret_cast<std::uintptr_t>(document_.first_child().internal_object());
  }
  void Drop() override { document_.reset(); }

  std::uint64_t CountElements() override {
    std::uint64_t count = 0;
    Walk([&](pugi::xml_node) { ++count; });
    return count;
  }
  // pugixml has one walk: the handles variant is the same.
  bool CanWalkReadingIds() const override { return true; }
  std::uint64_t WalkReadingIds(bool) override {
    std::uint64_t sum = 0;
    Walk([&](pugi::xml_node element) {
      // A missing id reads as an empty string, not null, so such an element adds just 1; an id
      // starting with "I" adds 1 + 73. The cast keeps bytes above 127 from counting as negative.
      sum += 1 + static_cast<unsigned char>(element.attribute("id").value()[0]);
    });
    return sum;
  }
  std::uint64_t CountAttributes() override {
    std::uint64_t count = 0;
    Walk([&](pugi::xml_node element) {
      for (pugi::xml_attribute attr = element.first_attribute(); attr; attr = attr.next_attribute()) {
        ++count;
      }
    });
    return count;
  }

  bool CanWrite() const override { return true; }
  // Stream writes no declaration; neither does this.
  std::uint64_t WriteToString(std::string& out) override {
    // out may already hold text, and only the bytes added here are to be returned.
    const std::size_t before = out.size();
    AppendingWriter writer(out);
    document_.save(writer, "", kRawFormat | pugi::format_no_declaration);
    return out.size() - before;
  }

  // SaveToFile writes a declaration and syncs; so does this.
  bool CanSave() const override { return true; }
  bool SaveFile(const std::string& path) override {
    // Syncs only after a successful save.
    return document_.save_file(path.c_str(), "", kRawFormat) && SyncFileAndDirectory(path);
  }

  bool CanSearch() const override { return true; }
  std::uint64_t SearchItems() override { return document_.select_nodes("//item").size(); }

 private:
  // Every element from the document element down, in document order, without recursion.
  template <class Visit>
  void Walk(Visit visit) {
    // Without a document element this is a null node and the loop never starts.
    pugi::xml_node top = document_.document_element();
    pugi::xml_node node = top;
    while (node) {
      visit(node);
      // Text, comments and other nodes that are not elements are stepped over, here and among
      // siblings below.
      pugi::xml_node next = node.first_child();
      while (next && next.type() != pugi::node_element) next = next.next_sibling();
      if (next) {
        node = next;
        continue;
      }
      // Climbs until an ancestor has a further element sibling. For a holding b and d, with c
      // inside b, it goes from c up to b and on to d, then back up to a.
      for (;;) {
        // Tested before looking for siblings, so the walk never leaves the document element for
        // what follows it.
        if (node == top) return;
        next = node.next_sibling();
        while (next && next.type() != pugi::node_element) next = next.next_sibling();
        if (next) break;
        node = node.parent();
      }
      node = next;
    }
  }

  // Chosen at construction and used by both Parse and Load, so a row keeps to one set of options.
  bool minimal_;
  pugi::xml_document document_;
};

}  // namespace

std::unique_ptr<PeerLibrary> MakePugixmlLibrary(bool minimal) {
  return std::make_unique<PugixmlLibrary>(minimal);
}

}  // namespace voxbench
