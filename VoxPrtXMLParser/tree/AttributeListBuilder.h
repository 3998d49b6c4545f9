// VoxPrtLXMLAttrListBuilder: fills the attribute list of an element nobody else can reach yet, as
// SetAttr called once per attribute would.
#ifndef VOXPRT_TREE_ATTRIBUTE_LIST_BUILDER_H
#define VOXPRT_TREE_ATTRIBUTE_LIST_BUILDER_H

#include <cstddef>
#include <utility>
#include <vector>

#include "AttributeRecord.h"
#include "ElementRecord.h"
#include "RecordBuilder.h"
#include "TextValue.h"

// Setting a name already in the list gives that attribute the new value in place; a new name is
// appended. The list thus keeps the order of first setting, each name once, with its last value.
// Copies, compiled literal elements and a transform's output elements are built this way.
//
// Names must be interned (BuildFromName): equal names are then one pointer, which is all the
// builder compares. It keeps the last attribute, so appending walks nothing, and finds a name by
// a scan while the element has few attributes, by an index of its own once it has more, so that
// setting n attributes costs O(n) in all.
//
// Failures: only Find and Add allocate (the index), and they throw std::bad_alloc before they
// change anything, so the list and the index always agree. The builder owns no record; the
// element owns what is linked into it.
class VoxPrtLXMLAttrListBuilder {
 public:
  VoxPrtLXMLAttrListBuilder() = default;
  explicit VoxPrtLXMLAttrListBuilder(VoxPrtLXMLNode* element) noexcept { Start(element); }
  VoxPrtLXMLAttrListBuilder(const VoxPrtLXMLAttrListBuilder&) = delete;
  VoxPrtLXMLAttrListBuilder& operator=(const VoxPrtLXMLAttrListBuilder&) = delete;
  VoxPrtLXMLAttrListBuilder(VoxPrtLXMLAttrListBuilder&&) noexcept = default;
  VoxPrtLXMLAttrListBuilder& operator=(VoxPrtLXMLAttrListBuilder&&) noexcept = default;

  // Builds on element from now on. Its attributes, if any, must have distinct interned names.
  void Start(VoxPrtLXMLNode* element) noexcept {
    element_ = element;
    last_ = nullptr;
    count_ = 0;
    for (VoxPrtLXMLAttr* attr = element->FirstAttr(); attr; attr = attr->NextAttr()) {
      last_ = attr;
      ++count_;
    }
    slots_.clear();  // built again when needed, from the list
  }
  // Lets go of the element and of the index's memory, so a builder kept for reuse holds none.
  void Trim() noexcept {
    if (slots_.capacity() != 0) std::vector<VoxPrtLXMLAttr*>().swap(slots_);
    element_ = nullptr;
    last_ = nullptr;
    count_ = 0;
  }

  VoxPrtLXMLNode* Element() const noexcept { return element_; }

  // The attribute named name (interned), or null.
  VoxPrtLXMLAttr* Find(const VoxPrtLXMLText& name) {
    if (count_ > kScanLimit) return FindIndexed(name.Bytes());
    const char* const key = name.Bytes();
    for (VoxPrtLXMLAttr* attr = element_->FirstAttr(); attr; attr = attr->NextAttr()) {
      if (attr->Name().Bytes() == key) return attr;
    }
    return nullptr;
  }

  // Appends the record make() gives, whose name is not in the list yet; returns it.
  template <class Make>
  VoxPrtLXMLAttr* Add(Make&& make) {
    if (!slots_.empty()) Reserve(count_ + 1);
    VoxPrtLXMLAttr* const attr = make();
    VoxPrtLXMLRecordBuilder::AppendAttrAfter(element_, last_, attr);
    last_ = attr;
    ++count_;
    if (!slots_.empty()) Insert(attr);
    return attr;
  }

  // As SetAttr: value goes to the attribute named name, or to a new record from
  // make(name, std::move(value)).
  template <class Make>
  void Set(const VoxPrtLXMLText& name, VoxPrtLXMLText&& value, Make&& make) {
    if (VoxPrtLXMLAttr* const same = Find(name)) {
      VoxPrtLXMLRecordBuilder::Value(same) = std::move(value);
      return;
    }
    Add([&] { return make(name, std::move(value)); });
  }

 private:
  // Up to this many attributes a scan is cheaper than an index.
  static constexpr std::size_t kScanLimit = 16;

  VoxPrtLXMLAttr* FindIndexed(const char* key);
  // Makes the index hold count attributes without growing, built from the list when it is not
  // there yet. Throws std::bad_alloc, with nothing changed. The index is first built when a
  // name is looked up among more than kScanLimit attributes.
  void Reserve(std::size_t count);
  // Records attr, whose name is new, in an index with room for it.
  void Insert(VoxPrtLXMLAttr* attr) noexcept;
  std::size_t Home(const char* key) const noexcept;

  VoxPrtLXMLNode* element_ = nullptr;
  VoxPrtLXMLAttr* last_ = nullptr;
  std::size_t count_ = 0;
  // Open addressing over the records, by name pointer: empty, or holding every attribute.
  std::vector<VoxPrtLXMLAttr*> slots_;
  unsigned shift_ = 0;  // 64 minus the log2 of the slot count
};

#endif
