// VoxPrtLXMLAttrListBuilder: attribute lists built as SetAttr one by one would build them.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "AttributeListBuilder.h"
#include "ElementRecord.h"
#include "LibraryObjects.h"
#include "RecordBuilder.h"

namespace {

struct Setting {
  std::string name;
  std::string value;
};

// An element record of its own, released at the end of the scope.
class Element {
 public:
  Element() : record_(new VoxPrtLXMLTextNode(VoxPrtLXMLText::BuildFromName("e"))) {}
  ~Element() {
    VoxPrtXMLTreeLockHolder hold;  // what handles do for the last reference
    record_->Release();
  }
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;
  VoxPrtLXMLNode* Get() const { return record_; }

  // "name=value name=value ...", in list order.
  std::string List() const {
    std::string text;
    for (const VoxPrtLXMLAttr* attr = record_->FirstAttr(); attr; attr = attr->NextAttr()) {
      if (!text.empty()) text += ' ';
      text += std::string(attr->Name().Bytes(), static_cast<std::size_t>(attr->Name().Length())) + "=" +
              std::string(attr->Value().Bytes(), static_cast<std::size_t>(attr->Value().Length()));
    }
    return text;
  }

 private:
  VoxPrtLXMLNode* record_;
};

VoxPrtLXMLAttr* NewAttr(const VoxPrtLXMLText& name, VoxPrtLXMLText&& value) {
  return new VoxPrtLXMLTextAttr(VoxPrtLXMLText(name), std::move(value));
}

void Set(VoxPrtLXMLAttrListBuilder& builder, const Setting& setting) {
  builder.Set(VoxPrtLXMLText::BuildFromName(setting.name.c_str()),
              VoxPrtLXMLText::BuildFromString(setting.value.c_str(), -1), NewAttr);
}

// n settings a0=0 a1=1 ..., and the list they give.
std::vector<Setting> Distinct(int n) {
  std::vector<Setting> settings;
  for (int i = 0; i < n; ++i) settings.push_back({"a" + std::to_string(i), std::to_string(i)});
  return settings;
}
std::string ListOf(const std::vector<Setting>& settings) {
  std::string text;
  for (const Setting& setting : settings) {
    text += (text.empty() ? "" : " ") + setting.name + "=" + setting.value;
  }
  return text;
}

}  // namespace

// A name set again keeps its first place and takes the last value, whether the element has few
// attributes (found by a scan) or many (found by the index), and whenever the index is built.
TEST(AttributeListBuilderTest, LaterValuesReplaceEarlierOnesInPlace) {
  struct Case {
    const char* name;
    std::vector<Setting> settings;
    std::string expected;
  };
  std::vector<Setting> many = Distinct(40);
  std::vector<Setting> manyRepeated = many;
  for (const char* name : {"a0", "a17", "a39", "a0"}) manyRepeated.push_back({name, std::string("x") + name});
  manyRepeated.push_back({"new", "n"});
  manyRepeated.push_back({"new", "m"});
  std::vector<Setting> manyExpected = many;
  manyExpected[0].value = "xa0";
  manyExpected[17].value = "xa17";
  manyExpected[39].value = "xa39";
  manyExpected.push_back({"new", "m"});
  std::vector<Setting> crossing = Distinct(16);
  crossing.push_back({"a3", "again"});   // the 17th setting: still a scan
  crossing.push_back({"b", "1"});        // the 17th attribute
  crossing.push_back({"a15", "again"});  // the first lookup among 17
  std::vector<Setting> crossingExpected = Distinct(16);
  crossingExpected[3].value = "again";
  crossingExpected[15].value = "again";
  crossingExpected.push_back({"b", "1"});
  const Case cases[] = {
      {"none", {}, ""},
      {"distinct", {{"a", "1"}, {"b", "2"}, {"c", "3"}}, "a=1 b=2 c=3"},
      {"repeated", {{"a", "1"}, {"b", "2"}, {"a", "3"}, {"a", "4"}}, "a=4 b=2"},
      {"empty value", {{"a", "1"}, {"a", ""}}, "a="},
      {"many", many, ListOf(many)},
      {"many repeated", manyRepeated, ListOf(manyExpected)},
      {"crossing the scan limit", crossing, ListOf(crossingExpected)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Element element;
    VoxPrtLXMLAttrListBuilder builder(element.Get());
    for (const Setting& setting : c.settings) Set(builder, setting);
    EXPECT_EQ(element.List(), c.expected);
  }
}

// A builder started on an element with attributes, or filled by Add, finds those too.
TEST(AttributeListBuilderTest, FindsAttributesItDidNotSet) {
  for (int count : {3, 16, 17, 100}) {
    SCOPED_TRACE(count);
    const std::vector<Setting> first = Distinct(count);
    for (bool byAdd : {false, true}) {
      SCOPED_TRACE(byAdd ? "added" : "there at the start");
      Element element;
      VoxPrtLXMLAttrListBuilder builder;
      if (byAdd) builder.Start(element.Get());
      VoxPrtLXMLAttr* last = nullptr;
      for (const Setting& setting : first) {
        VoxPrtLXMLText name = VoxPrtLXMLText::BuildFromName(setting.name.c_str());
        VoxPrtLXMLText value = VoxPrtLXMLText::BuildFromString(setting.value.c_str(), -1);
        if (byAdd) {
          builder.Add([&] { return NewAttr(name, std::move(value)); });
        } else {
          VoxPrtLXMLAttr* attr = NewAttr(name, std::move(value));
          VoxPrtLXMLRecordBuilder::AppendAttrAfter(element.Get(), last, attr);
          last = attr;
        }
      }
      if (!byAdd) builder.Start(element.Get());
      Set(builder, {"a0", "x"});
      Set(builder, {first.back().name, "y"});
      Set(builder, {"z", "z"});
      std::vector<Setting> expected = first;
      expected.front().value = "x";
      expected.back().value = "y";
      expected.push_back({"z", "z"});
      EXPECT_EQ(element.List(), ListOf(expected));
    }
  }
}

// A record that cannot be made leaves the list as it was, and the builder usable.
TEST(AttributeListBuilderTest, AFailedAppendChangesNothing) {
  for (int count : {2, 40}) {
    SCOPED_TRACE(count);
    Element element;
    VoxPrtLXMLAttrListBuilder builder(element.Get());
    const std::vector<Setting> settings = Distinct(count);
    for (const Setting& setting : settings) Set(builder, setting);
    EXPECT_THROW(builder.Set(VoxPrtLXMLText::BuildFromName("late"), VoxPrtLXMLText::BuildFromString("v", -1),
                             [](const VoxPrtLXMLText&, VoxPrtLXMLText&&) -> VoxPrtLXMLAttr* {
                               throw std::bad_alloc();
                             }),
                 std::bad_alloc);
    EXPECT_EQ(element.List(), ListOf(settings));
    Set(builder, {"late", "v"});
    Set(builder, {"late", "w"});
    EXPECT_EQ(element.List(), ListOf(settings) + " late=w");
  }
}
