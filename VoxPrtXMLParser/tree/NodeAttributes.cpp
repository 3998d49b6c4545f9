// VoxPrtXMLNode attribute operations.
#include <cstdlib>

#include "ElementRecord.h"
#include "ExportedOperation.h"
#include "RecordGroup.h"
#include "VoxPrtXMLNode.h"
#include "VoxUnicodeString.h"

// Tries the lookup under the shared lock first and runs the second body only when the first sets
// exclusive. An empty handle or a missing attribute gives default_value, the caller's own pointer
// and possibly null; a failure gives VoxPrtXMLEmptyString instead, so the two outcomes can differ.
const char* VoxPrtXMLNode::GetAttr(const char* name, const char* default_value) const {
  if (!record) return default_value;
  return VoxPrtLXMLDocumentRead(
      VoxPrtLXMLRecordGroup::DomainOf(record), VoxPrtXMLEmptyString,
      [this, name, default_value](bool& exclusive) VOXPRT_READ_BODY -> const char* {
        const VoxPrtLXMLAttr* attr = record->FindAttr(VoxPrtLXMLText::BuildFromPointer(name));
        if (!attr) return default_value;
        if (attr->IsSliced()) return static_cast<const VoxPrtLXMLSliceAttr*>(attr)->ValueInPlace();
        // Copying the value into a text of its own changes the record.
        exclusive = attr->Value().CopiesForCharPtr();
        // The null is only a placeholder: once exclusive is set, the result comes from the second
        // body.
        return exclusive ? nullptr : attr->Value().CharPtrInPlace();
      },
      [this, name, default_value]() VOXPRT_OPERATION_BODY {
        // Looks the attribute up afresh rather than reusing what the read body found, since
        // AttrValueCharPtr may change the record and needs the stronger hold.
        VoxPrtLXMLAttr* attr = record->FindAttr(VoxPrtLXMLText::BuildFromPointer(name));
        return attr ? VoxPrtLXMLNode::AttrValueCharPtr(attr) : default_value;
      });
}

namespace {

// The value of the attribute named name (or defaultValue), converted while
// the lock keeps it valid; read as GetAttr reads it: in shared mode when the
// text is given in place, else under the document's hold, which makes it a C
// string of its own. 0 when there is neither, or on failure.
template <class Number, class Convert>
Number ConvertedAttr(VoxPrtLXMLNode* record, const char* name, const char* defaultValue, Convert convert) {
  // With no record there is nothing to lock, so the default is converted directly: an empty handle
  // with default "12" gives 12, and with a null default 0.
  if (!record) return defaultValue ? convert(defaultValue) : Number(0);
  return VoxPrtLXMLDocumentRead(
      VoxPrtLXMLRecordGroup::DomainOf(record), Number(0),
      [record, name, defaultValue, &convert](bool& exclusive) VOXPRT_READ_BODY -> Number {
        const VoxPrtLXMLAttr* attr = record->FindAttr(VoxPrtLXMLText::BuildFromPointer(name));
        if (!attr) return defaultValue ? convert(defaultValue) : Number(0);
        // convert reads up to a terminating null, so a text that would first have to be copied to
        // get one is left to the second body.
        exclusive = attr->Value().CopiesForCharPtr();
        return exclusive ? Number(0) : convert(attr->Value().CharPtrInPlace());
      },
      [record, name, defaultValue, &convert]() VOXPRT_OPERATION_BODY -> Number {
        VoxPrtLXMLAttr* attr = record->FindAttr(VoxPrtLXMLText::BuildFromPointer(name));
        const char* value = attr ? VoxPrtLXMLNode::AttrValueCharPtr(attr) : defaultValue;
        return value ? convert(value) : Number(0);
      });
}

}  // namespace

int VoxPrtXMLNode::GetAttrInt(const char* name, const char* default_value) const {
  // The default stands in only for a missing attribute, not for an unreadable value: with default
  // "7", "12px" gives 12 and "abc" gives 0.
  return ConvertedAttr<int>(record, name, default_value, [](const char* value) { return std::atoi(value); });
}

double VoxPrtXMLNode::GetAttrDouble(const char* name, const char* default_value) const {
  // atof takes the decimal point of the current C locale.
  return ConvertedAttr<double>(record, name, default_value,
                               [](const char* value) { return std::atof(value); });
}

float VoxPrtXMLNode::GetAttrFloat(const char* name, const char* default_value) const {
  return ConvertedAttr<float>(record, name, default_value,
                              [](const char* value) { return static_cast<float>(std::atof(value)); });
}

// Compares in place: never a change, always a read.
int VoxPrtXMLNode::AttrIs(const char* name, const char* value) const {
  if (!record) return 0;
  // One body serves both modes, and exclusive is never set because nothing here needs a C string
  // of the record's own.
  const auto compare = [this, name, value]() VOXPRT_READ_BODY -> int {
    // A null name is looked up as the empty name; a missing attribute gives 0, the same as an
    // empty handle.
    const VoxPrtLXMLAttr* attr = record->FindAttr(VoxPrtLXMLText::BuildFromPointer(name ? name : ""));
    return attr ? attr->Value().Equals(value, -1) : 0;
  };
  return VoxPrtLXMLDocumentRead(
      VoxPrtLXMLRecordGroup::DomainOf(record), 0, [&compare](bool&) VOXPRT_READ_BODY { return compare(); },
      [&compare]() VOXPRT_OPERATION_BODY { return compare(); });
}

void VoxPrtXMLNode::SetAttr(const char* name, const char* value) {
  if (!record) return;
  // The domain can be worked out before any lock is held because it depends on inArena, which
  // never changes after construction.
  const VoxPrtLXMLDomain domain = VoxPrtLXMLRecordGroup::DomainOf(record);
  VoxPrtLXMLDocumentOperation(domain,
                              [this, name, value]() VOXPRT_OPERATION_BODY { record->SetAttr(name, value); });
}

namespace {

// SetAttr with a number formatted by the given printf format (formatting
// needs no lock; SetAttr takes its own).
template <class Number>
void SetAttrNumber(VoxPrtXMLNode& node, const char* name, Number value, const char* format) {
  // The formatting runs outside SetAttr's own operation, so its failures have to be caught here.
  // text lives until SetAttr has returned, which keeps the pointer passed to it valid.
  VoxPrtLXMLFailuresGive([&node, name, value, format] {
    VoxUnicodeString text;
    text.BuildFromNum(value, format);
    node.SetAttr(name, text.CastToCharPtr());
  });
}

}  // namespace

void VoxPrtXMLNode::SetAttrInt(const char* name, int value) { SetAttrNumber(*this, name, value, "%d"); }

// %g keeps six significant digits, so 3.14159265 is stored as "3.14159" and 1234567 as
// "1.23457e+06"; GetAttrDouble reads back the rounded value.
void VoxPrtXMLNode::SetAttrDouble(const char* name, double value) { SetAttrNumber(*this, name, value, "%g"); }

void VoxPrtXMLNode::SetAttrFloat(const char* name, float value) {
  // Widening adds no visible digits: 0.1f becomes about 0.100000001 as a double, and %g still
  // writes "0.1".
  SetAttrDouble(name, static_cast<double>(value));
}

// The cursor is the attribute record's own address and holds no reference, so it must not be used
// once that attribute has been removed, for example by SetAttr with a null value.
void* VoxPrtXMLNode::GetFirstAttr() const {
  return VoxPrtLXMLOperation(static_cast<void*>(nullptr), [this]() VOXPRT_OPERATION_BODY -> void* {
    return record ? record->FirstAttr() : nullptr;
  });
}

void VoxPrtXMLNode::GetNextAttr(void*& cursor) const {
  VoxPrtLXMLOperation([this, &cursor]() VOXPRT_OPERATION_BODY {
    if (!record || !cursor) return;
    // The position comes from the cursor alone; after the last attribute it becomes null, which
    // ends a caller's loop.
    cursor = static_cast<VoxPrtLXMLAttr*>(cursor)->NextAttr();
  });
}

const char* VoxPrtXMLNode::GetAttrName(void* const& cursor) const {
  return VoxPrtLXMLOperation(VoxPrtXMLEmptyString, [this, &cursor]() VOXPRT_OPERATION_BODY -> const char* {
    if (!record || !cursor) return VoxPrtXMLEmptyString;
    // May turn a slice into an owned copy, which changes the record, so this getter runs as a full
    // operation and not as a read.
    return VoxPrtLXMLNode::AttrNameCharPtr(static_cast<VoxPrtLXMLAttr*>(cursor));
  });
}

const char* VoxPrtXMLNode::GetAttrValue(void* const& cursor) const {
  return VoxPrtLXMLOperation(VoxPrtXMLEmptyString, [this, &cursor]() VOXPRT_OPERATION_BODY -> const char* {
    // An empty handle, a null cursor and a failure all give the empty string, so a caller tells
    // the end of the list by the cursor and not by the value.
    if (!record || !cursor) return VoxPrtXMLEmptyString;
    return VoxPrtLXMLNode::AttrValueCharPtr(static_cast<VoxPrtLXMLAttr*>(cursor));
  });
}
