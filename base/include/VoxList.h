// Ordered value lists of the base library, indexed from 1 to Size().
#ifndef VOX_LIST_H
#define VOX_LIST_H

#include <cstddef>
#include <vector>

#include "VoxString.h"
#include "VoxUnicodeString.h"

class VoxCollec {
 public:
  // How RemoveAll treats the items; value lists always own copies, so both
  // values empty the list the same way.
  enum MemoryHandling { KeepItems = 0, DestroyItems = 1 };
};

// A list of values kept by copy. Positions run from 1 to Size(). An index
// outside that range reads an empty value (and writing through it changes
// nothing that the list holds). Not thread-safe per object.
template <class T>
class VoxListVal {
 public:
  VoxListVal() = default;
  VoxListVal(const VoxListVal&) = default;
  VoxListVal(VoxListVal&&) noexcept = default;
  VoxListVal& operator=(const VoxListVal&) = default;
  VoxListVal& operator=(VoxListVal&&) noexcept = default;
  ~VoxListVal() = default;

  // Adds a copy at the end.
  void Append(const T& value) { items_.push_back(value); }
  int Size() const { return static_cast<int>(items_.size()); }

  T& operator[](int position) {
    if (position < 1 || position > Size()) {
      scratch_ = T();
      return scratch_;
    }
    return items_[static_cast<std::size_t>(position - 1)];
  }
  const T& operator[](int position) const {
    if (position < 1 || position > Size()) return empty_;
    return items_[static_cast<std::size_t>(position - 1)];
  }

  // Removes the item at position; the later ones move down one place. An
  // index outside 1..Size() changes nothing.
  void RemovePosition(int position) {
    if (position < 1 || position > Size()) return;
    items_.erase(items_.begin() + (position - 1));
  }
  void RemoveAll(VoxCollec::MemoryHandling = VoxCollec::DestroyItems) { items_.clear(); }

 private:
  std::vector<T> items_;
  T scratch_{};
  T empty_{};
};

class VoxListValVoxString : public VoxListVal<VoxString> {
 public:
  using VoxListVal<VoxString>::VoxListVal;
};

class VoxListValVoxUnicodeString : public VoxListVal<VoxUnicodeString> {
 public:
  using VoxListVal<VoxUnicodeString>::VoxListVal;
};

#endif
