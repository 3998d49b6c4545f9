// The element writer: one element and its subtree as XML text.
#ifndef VOXPRT_IO_WRITER_H
#define VOXPRT_IO_WRITER_H

#include "ElementRecord.h"
#include "VoxPrtXMLStream.h"

// The 39-byte declaration that SaveToFile puts before the element.
extern const char VoxPrtXMLDeclaration[];

// Writes element and its subtree to stream: one Write per literal, tag, name
// and value, one per content and tail text (zero-length when empty), each
// text from its stored bytes: writing never changes the tree (a Slice stays
// a Slice). Listeners run as each element is reached. The caller holds the
// tree lock. Listeners and the stream may change the tree meanwhile: the
// write is a deferring walk (VoxPrtLXMLNode::BeginDeferring), so every
// record it has seen stays readable until it returns, and it moves on by
// the rule of VoxPrtLXMLChildWalk, over attributes as over children; the
// bytes given to a Write stay readable until it returns. A listener or
// stream that throws ends the write and the exception passes on; what was
// let go meanwhile is freed then.
// Any depth is safe: the open elements are kept on an explicit stack.
// Returns 0. Every stream but a VoxPrtXMLBufferedStream gets exactly those
// calls, through the interface; a VoxPrtXMLBufferedStream gets the same
// bytes copied straight into its block, its Write called only for what does
// not fit (and the texts kept for those calls, which may reach caller code).
int VoxPrtLXMLWriteElement(VoxPrtLXMLNode* element, VoxPrtXMLStream& stream)
    VOXPRT_REQUIRES(VoxPrtXMLTreeLock);
// The same bytes into the library's own save sink, copied into its block;
// it runs no caller code, so no text is kept.
class VoxPrtLXMLSaveSink;
int VoxPrtLXMLWriteElement(VoxPrtLXMLNode* element, VoxPrtLXMLSaveSink& sink)
    VOXPRT_REQUIRES(VoxPrtXMLTreeLock);
// The same under the lock in shared mode, while no element anywhere has a
// listener (VoxPrtLXMLNode::AnyListeners false): no caller code runs, and
// the write takes no reference and keeps no buffer.
int VoxPrtLXMLWriteElementShared(VoxPrtLXMLNode* element, VoxPrtLXMLSaveSink& sink)
    VOXPRT_REQUIRES_SHARED(VoxPrtXMLTreeLock);

#endif
