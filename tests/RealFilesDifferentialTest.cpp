// Real XML files that Debian packages install, read by this library and by
// pugixml, must give the same elements, attributes and character data; and
// so must this library's own output of them, read back.
//
// The files: every *.xml and *.xsl under these roots (docbook-xsl, iso-codes,
// shared-mime-info, xkb-data), in sorted order:
//   /usr/share/xml/docbook/stylesheet/docbook-xsl
//   /usr/share/xml/iso-codes
//   /usr/share/mime/packages
//   /usr/share/X11/xkb/rules
// Files that pugixml rejects are skipped and counted.
//
// What is compared, element by element: the tag; the attributes, names and
// values in order; the content text (before the first child element) and
// each child's tail text (after its end tag). pugixml parses with no entity
// or end-of-line conversion and keeps whitespace-only text, so both sides
// hold the bytes as they stand. A text is the concatenation, in document
// order, of the character data between two element boundaries: comments and
// processing instructions inside it are left out, and a CDATA section counts
// as its bytes with the markers ("<![CDATA[" ... "]]>"), as this reader keeps
// it. The subtree compared is the one the reader returns: for a document
// that begins with a declaration or processing instruction, its root
// element; for any other document, the first child element of the root.
// The read-back tree is compared with the same view after one write, which
// puts a newline in front of every child's tail text and in front of the
// content of every element that is not written self-closing, unless that
// text begins a line already. Reading every text as a C string changes no
// tree read from a file: each is still freed in one piece afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "RecordGroup.h"
#include "TestSupport.h"

namespace {

using voxtest::ReadFile;
namespace fs = std::filesystem;

const char* const kRoots[] = {
    "/usr/share/xml/docbook/stylesheet/docbook-xsl",
    "/usr/share/xml/iso-codes",
    "/usr/share/mime/packages",
    "/usr/share/X11/xkb/rules",
};

// An element as both sides see it.
struct View {
  std::string tag;
  std::vector<std::pair<std::string, std::string>> attrs;
  std::string content;
  std::vector<std::unique_ptr<View>> children;
  std::string tail;
};

std::vector<std::string> Files() {
  std::vector<std::string> files;
  for (const char* root : kRoots) {
    std::error_code error;
    if (!fs::is_directory(root, error)) continue;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
      const fs::path& path = it->path();
      const std::string extension = path.extension().string();
      if ((extension == ".xml" || extension == ".xsl") && fs::is_regular_file(path, error)) {
        files.push_back(path.string());
      }
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// ---- pugixml's side ----

void FromPugi(const pugi::xml_node& element, View& view) {
  view.tag = element.name();
  for (const pugi::xml_attribute& attr : element.attributes()) view.attrs.emplace_back(attr.name(), attr.value());
  std::string* text = &view.content;
  for (const pugi::xml_node& child : element.children()) {
    switch (child.type()) {
      case pugi::node_pcdata: *text += child.value(); break;
      case pugi::node_cdata: *text += std::string("<![CDATA[") + child.value() + "]]>"; break;
      case pugi::node_element:
        view.children.push_back(std::make_unique<View>());
        FromPugi(child, *view.children.back());
        text = &view.children.back()->tail;
        break;
      default: break;  // comments, processing instructions
    }
  }
}

// The element the reader returns for this document, or an empty node.
pugi::xml_node ResultElement(const pugi::xml_document& document) {
  for (const pugi::xml_node& node : document.children()) {
    switch (node.type()) {
      case pugi::node_declaration:
      case pugi::node_pi: return document.document_element();
      case pugi::node_element: return node.find_child([](const pugi::xml_node& c) { return c.type() == pugi::node_element; });
      default: break;  // text, comments, the document type
    }
  }
  return pugi::xml_node();
}

// ---- this library's side ----

void FromLibrary(const VoxPrtXMLNode& element, View& view) {
  view.tag = element.GetTag();
  for (void* attr = element.GetFirstAttr(); attr; element.GetNextAttr(attr)) {
    view.attrs.emplace_back(element.GetAttrName(attr), element.GetAttrValue(attr));
  }
  view.content = element.GetFirstContent();
  void* cursor = element.GetFirstNode();
  while (cursor) {
    void* at = cursor;
    const VoxPrtXMLNode child = element.GetNextNode(cursor);
    view.children.push_back(std::make_unique<View>());
    FromLibrary(child, *view.children.back());
    view.children.back()->tail = element.GetNodeContent(at);
  }
}

bool BeginsLine(const std::string& text) { return !text.empty() && (text[0] == '\n' || text[0] == '\r'); }

// What one write and read does to the texts: a newline in front of each
// one that does not begin a line already.
void AfterOneWrite(View& view) {
  if ((!view.content.empty() || !view.children.empty()) && !BeginsLine(view.content))
    view.content.insert(0, "\n");
  for (auto& child : view.children) {
    if (!BeginsLine(child->tail)) child->tail.insert(0, "\n");
    AfterOneWrite(*child);
  }
}

// An unambiguous text for a view (lengths before every string), the
// result's own tail left out: the reader detaches the result from it.
void Serialise(const View& view, bool withTail, std::string& out) {
  auto put = [&out](char kind, const std::string& s) {
    out += kind;
    out += std::to_string(s.size());
    out += ':';
    out += s;
  };
  put('E', view.tag);
  for (const auto& attr : view.attrs) {
    put('A', attr.first);
    put('=', attr.second);
  }
  put('T', view.content);
  for (const auto& child : view.children) Serialise(*child, true, out);
  out += '/';
  if (withTail) put('~', view.tail);
}

std::string Serialised(const View& view) {
  std::string out;
  Serialise(view, false, out);
  return out;
}

// Where two texts first differ, with some context of each.
std::string FirstDifference(const std::string& expected, const std::string& actual) {
  const auto at = static_cast<std::size_t>(
      std::mismatch(expected.begin(), expected.begin() + static_cast<long>(std::min(expected.size(), actual.size())),
                    actual.begin())
          .first -
      expected.begin());
  const std::size_t from = at > 80 ? at - 80 : 0;
  return "at " + std::to_string(at) + "\n  pugixml: ..." + expected.substr(from, 200) + "\n  ours:    ..." +
         actual.substr(from, 200);
}

TEST(RealFiles, ReadAndWrittenTreesMatchAConformingReader) {
  const std::vector<std::string> files = Files();
  if (files.empty()) GTEST_SKIP() << "none of the data packages is installed";
  int compared = 0;
  int skipped = 0;
  std::vector<std::string> differing;
  for (const std::string& path : files) {
    const std::string text = ReadFile(path);
    pugi::xml_document document;
    const unsigned flags = pugi::parse_minimal | pugi::parse_cdata | pugi::parse_ws_pcdata | pugi::parse_pi |
                           pugi::parse_declaration;
    const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size(), flags, pugi::encoding_utf8);
    if (!parsed) {
      std::printf("skipped, malformed for pugixml (%s): %s\n", parsed.description(), path.c_str());
      ++skipped;
      continue;
    }
    View expected;
    const pugi::xml_node result = ResultElement(document);
    if (result) FromPugi(result, expected);

    VoxPrtXMLParser parser;
    VoxPrtXMLNode read = parser.LoadFromFile(path.c_str());
    View ours;
    if (!read.IsNull()) FromLibrary(read, ours);
    ++compared;
    const std::string expectedText = Serialised(expected);
    const std::string oursText = Serialised(ours);
    if (result.empty() != (read.IsNull() == 1) || expectedText != oursText) {
      differing.push_back(path + " (read) " + FirstDifference(expectedText, oursText));
      continue;
    }
    if (read.IsNull()) continue;

    const std::string written = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + voxtest::Written(read);
    View again;
    FromLibrary(parser.BuildFromBuffer(written.c_str()), again);
    AfterOneWrite(expected);
    const std::string writtenExpected = Serialised(expected);
    const std::string againText = Serialised(again);
    if (writtenExpected != againText) {
      differing.push_back(path + " (written and read back) " + FirstDifference(writtenExpected, againText));
    }
    const std::uint64_t freedWhole = VoxPrtLXMLRecordGroup::TreesFreedWhole();
    read = VoxPrtXMLNode();
    if (VoxPrtLXMLRecordGroup::TreesFreedWhole() != freedWhole + 1) {
      differing.push_back(path + " (its texts read, the tree was freed record by record)");
    }
  }
  std::printf("real files: %d compared, %zu differ, %d skipped as malformed\n", compared, differing.size(),
              skipped);
  for (const std::string& difference : differing) ADD_FAILURE() << difference;
  EXPECT_GT(compared, 0);
}

}  // namespace
