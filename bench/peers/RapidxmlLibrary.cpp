// RapidXML in the comparison: parse_non_destructive over a private copy, and a walk.
#include <rapidxml/rapidxml.hpp>

#include <vector>

#include "PeerFactories.h"

namespace voxbench {

namespace {

class RapidxmlLibrary : public PeerLibrary {
 public:
  const char* Name() const override { return "rapidxml"; }

  // Non-destructive parsing leaves the text as it is but keeps pointers into
  // it, so the held tree needs the caller's text alive: it is (the benchmark
  // keeps its corpora for the whole run).
  std::uint64_t Parse(const std::string& text) override {
    document_.clear();
    try {
      document_.parse<rapidxml::parse_non_destructive>(const_cast<char*>(text.c_str()));
    } catch (const rapidxml::parse_error&) {
      document_.clear();
      return 0;
    }
    return reinterpret_cast<std::uintptr_t>(document_.first_node());
  }
  void Drop() override { document_.clear(); }

  std::uint64_t CountElements() override {
    std::uint64_t count = 0;
    std::vector<rapidxml::xml_node<>*> stack;
    if (rapidxml::xml_node<>* top = document_.first_node()) stack.push_back(top);
    while (!stack.empty()) {
      rapidxml::xml_node<>* node = stack.back();
      stack.pop_back();
      ++count;
      for (rapidxml::xml_node<>* child = node->first_node(); child; child = child->next_sibling()) {
        if (child->type() == rapidxml::node_element) stack.push_back(child);
      }
    }
    return count;
  }
  std::uint64_t CountAttributes() override {
    std::uint64_t count = 0;
    std::vector<rapidxml::xml_node<>*> stack;
    if (rapidxml::xml_node<>* top = document_.first_node()) stack.push_back(top);
    while (!stack.empty()) {
      rapidxml::xml_node<>* node = stack.back();
      stack.pop_back();
      for (auto* attr = node->first_attribute(); attr; attr = attr->next_attribute()) ++count;
      for (rapidxml::xml_node<>* child = node->first_node(); child; child = child->next_sibling()) {
        if (child->type() == rapidxml::node_element) stack.push_back(child);
      }
    }
    return count;
  }

 private:
  rapidxml::xml_document<> document_;
};

}  // namespace

std::unique_ptr<PeerLibrary> MakeRapidxmlLibrary() { return std::make_unique<RapidxmlLibrary>(); }

}  // namespace voxbench
