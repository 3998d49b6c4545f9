// VoxPrtXMLStream: the output sink that the writer sends every byte to.
#ifndef VOXPRT_XML_STREAM_H
#define VOXPRT_XML_STREAM_H

#include "VoxPrtXMLExport.h"

// Derive from this class to receive written XML. The writer calls Write with
// the tree lock held, once per literal, tag, name, value and text; a Write may
// call node operations (the lock is recursive) but must not wait for another
// thread that uses a tree. The library never calls Read and never looks at
// the results. An exception thrown by Write ends the writing; the node's
// Stream catches it and returns VoxPrtXMLSaveFailed.
class VOXPRT_API VoxPrtXMLStream {
 public:
  VoxPrtXMLStream() = default;
  VoxPrtXMLStream(const VoxPrtXMLStream&) {}
  VoxPrtXMLStream& operator=(const VoxPrtXMLStream&) { return *this; }
  virtual ~VoxPrtXMLStream();

  virtual int Read(char* buffer, int length) = 0;
  // Must take exactly length bytes from data (not NUL-terminated; length may
  // be 0). The bytes stay readable until Write returns, also when it changes
  // the tree they come from.
  virtual int Write(const char* data, int length) = 0;

  // One Write with the text and its length up to the NUL (also when 0); a
  // null pointer writes zero bytes. A text longer than a Write's int length
  // takes one Write per gibibyte, in order.
  VoxPrtXMLStream& operator<<(const char* text);
  // One Write with the decimal digits of value ("%d").
  VoxPrtXMLStream& operator<<(int value);
};

#endif
