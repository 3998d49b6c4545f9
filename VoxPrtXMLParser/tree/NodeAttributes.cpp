// VoxPrtXMLNode attribute operations.
#include <cstdlib>

#include "ElementRecord.h"
#include "ExportedOperation.h"
#include "RecordGroup.h"
#include "VoxPrtXMLNode.h"
#include "VoxUnicodeString.h"

const char* VoxPrtXMLNode::GetAttr(const char* name, const char* default_value) const {
  if (!record) return default_value;
  return VoxPrtLXMLDocumentRead(
      VoxPrtLXMLRecordGroup::DomainOf(record), VoxPrtXMLEmptyString,
      [this, name, default_value](bool& exclusive) VOXPRT_READ_BODY -> const char* {
        const VoxPrtLXMLAttr* attr = record->FindAttr(VoxPrtLXMLText::BuildFromPointer(name));
        if (!attr) return default_value;
        // Copying the value into a text of its own changes the record.
        exclusive = attr->Value().CopiesForCharPtr();
        return exclusive ? nullptr : attr->Value().CharPtrInPlace();
      },
      [this, name, default_value]() VOXPRT_OPERATION_BODY {
        VoxPrtLXMLAttr* attr = record->FindAttr(VoxPrtLXMLText::BuildFromPointer(name));
        return attr ? VoxPrtLXMLNode::AttrValueCharPtr(attr) : default_value;
      });
}

// The numeric getters convert the value while the lock keeps it valid.
int VoxPrtXMLNode::GetAttrInt(const char* name, const char* default_value) const {
  return VoxPrtLXMLOperation(0, [this, name, default_value]() VOXPRT_OPERATION_BODY {
    const char* value = GetAttr(name, default_value);
    return value ? std::atoi(value) : 0;
  });
}

double VoxPrtXMLNode::GetAttrDouble(const char* name, const char* default_value) const {
  return VoxPrtLXMLOperation(0.0, [this, name, default_value]() VOXPRT_OPERATION_BODY {
    const char* value = GetAttr(name, default_value);
    return value ? std::atof(value) : 0.0;
  });
}

float VoxPrtXMLNode::GetAttrFloat(const char* name, const char* default_value) const {
  return VoxPrtLXMLOperation(0.0f, [this, name, default_value]() VOXPRT_OPERATION_BODY {
    const char* value = GetAttr(name, default_value);
    return value ? static_cast<float>(std::atof(value)) : 0.0f;
  });
}

int VoxPrtXMLNode::AttrIs(const char* name, const char* value) const {
  return VoxPrtLXMLOperation(0, [this, name, value]() VOXPRT_OPERATION_BODY {
    if (!record) return 0;
    VoxPrtLXMLAttr* attr = record->FindAttr(VoxPrtLXMLText::BuildFromPointer(name ? name : ""));
    return attr ? attr->Value().Equals(value, -1) : 0;
  });
}

void VoxPrtXMLNode::SetAttr(const char* name, const char* value) {
  if (!record) return;
  const VoxPrtLXMLDomain domain = VoxPrtLXMLRecordGroup::DomainOf(record);
  VoxPrtLXMLDocumentOperation(domain,
                              [this, name, value]() VOXPRT_OPERATION_BODY { record->SetAttr(name, value); });
}

namespace {

// SetAttr with a number formatted by the given printf format (formatting
// needs no lock; SetAttr takes its own).
template <class Number>
void SetAttrNumber(VoxPrtXMLNode& node, const char* name, Number value, const char* format) {
  VoxPrtLXMLFailuresGive([&node, name, value, format] {
    VoxUnicodeString text;
    text.BuildFromNum(value, format);
    node.SetAttr(name, text.CastToCharPtr());
  });
}

}  // namespace

void VoxPrtXMLNode::SetAttrInt(const char* name, int value) { SetAttrNumber(*this, name, value, "%d"); }

void VoxPrtXMLNode::SetAttrDouble(const char* name, double value) { SetAttrNumber(*this, name, value, "%g"); }

void VoxPrtXMLNode::SetAttrFloat(const char* name, float value) {
  SetAttrDouble(name, static_cast<double>(value));
}

void* VoxPrtXMLNode::GetFirstAttr() const {
  return VoxPrtLXMLOperation(static_cast<void*>(nullptr), [this]() VOXPRT_OPERATION_BODY -> void* {
    return record ? record->FirstAttr() : nullptr;
  });
}

void VoxPrtXMLNode::GetNextAttr(void*& cursor) const {
  VoxPrtLXMLOperation([this, &cursor]() VOXPRT_OPERATION_BODY {
    if (!record || !cursor) return;
    cursor = static_cast<VoxPrtLXMLAttr*>(cursor)->NextAttr();
  });
}

const char* VoxPrtXMLNode::GetAttrName(void* const& cursor) const {
  return VoxPrtLXMLOperation(VoxPrtXMLEmptyString, [this, &cursor]() VOXPRT_OPERATION_BODY -> const char* {
    if (!record || !cursor) return VoxPrtXMLEmptyString;
    return VoxPrtLXMLNode::AttrNameCharPtr(static_cast<VoxPrtLXMLAttr*>(cursor));
  });
}

const char* VoxPrtXMLNode::GetAttrValue(void* const& cursor) const {
  return VoxPrtLXMLOperation(VoxPrtXMLEmptyString, [this, &cursor]() VOXPRT_OPERATION_BODY -> const char* {
    if (!record || !cursor) return VoxPrtXMLEmptyString;
    return VoxPrtLXMLNode::AttrValueCharPtr(static_cast<VoxPrtLXMLAttr*>(cursor));
  });
}
