// How a transform reads its source document: attributes as GetAttr finds them, compared in
// place, and the node an "xsl:value-of" path leads to.
#ifndef VOXPRT_QUERY_SOURCE_READING_H
#define VOXPRT_QUERY_SOURCE_READING_H

#include <string>
#include <utility>
#include <vector>

#include "ChildWalk.h"
#include "ElementRecord.h"
#include "StylesheetProgram.h"

// The first attribute of element named name, as GetAttr finds it; source texts are compared
// where they are, never copied.
inline const VoxPrtLXMLAttr* VoxPrtLXMLFindSourceAttr(const VoxPrtLXMLNode* element,
                                                      const std::string& name) {
  if (name.empty()) return element->FindAttr(VoxPrtLXMLText::BuildFromPointer(""));
  const int length = static_cast<int>(name.size());
  for (const VoxPrtLXMLAttr* attr = element->FirstAttr(); attr; attr = attr->NextAttr()) {
    if (attr->Name().EqualsBytes(name.data(), length)) return attr;
  }
  return nullptr;
}

// The node the steps of an "xsl:value-of" path lead to from start (null: the document level,
// where the document element is the one node a step can match): at each step the first child
// that matches it; null when a step matches nothing, or with no step from the document level.
// notify(node) runs each node's listeners before its children are read; the node is held
// meanwhile, and the node found is held for the caller.
template <class Notify>
VoxPrtLXMLNodeHold VoxPrtLXMLFollowPath(VoxPrtLXMLNode* start, VoxPrtLXMLNode* document,
                                        std::vector<VoxPrtLXMLTagPattern>& steps, VoxPrtLXMLTagTable& tags,
                                        Notify&& notify) {
  VoxPrtXMLAssertTreeLockHeld();  // a transform's, held throughout
  VoxPrtLXMLNodeHold node(start);
  for (VoxPrtLXMLTagPattern& step : steps) {
    if (!node.Get()) {
      if (!step.Matches(tags.IdOf(document->Tag()), tags)) return VoxPrtLXMLNodeHold();
      node = VoxPrtLXMLNodeHold(document);
      continue;
    }
    notify(node.Get());
    VoxPrtLXMLNode* found = node.Get()->FirstNode();
    while (found && !step.Matches(tags.IdOf(found->Tag()), tags)) found = found->Next();
    if (!found) return VoxPrtLXMLNodeHold();
    node = VoxPrtLXMLNodeHold(found);
  }
  return node;
}

#endif
