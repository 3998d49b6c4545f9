// VoxPrtXMLFileStream: the library's own sink, over a caller's or its own
// output stream.
#ifndef VOXPRT_IO_FILE_STREAM_H
#define VOXPRT_IO_FILE_STREAM_H

#include <ostream>

#include "VoxPrtXMLStream.h"

// Passes every Write to the unformatted write of an output stream it does not
// own. Errors stay in the stream's state, where the savers look for them.
class VoxPrtXMLFileStream : public VoxPrtXMLStream {
 public:
  explicit VoxPrtXMLFileStream(std::ostream* target) : out(target) {}

  int Read(char* buffer, int length) override;
  int Write(const char* data, int length) override;

 private:
  std::ostream* out;
};

#endif
