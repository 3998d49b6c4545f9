// VoxPrtXMLFileStream: the library's own sink, over a caller's or its own
// output stream.
#ifndef VOXPRT_IO_FILE_STREAM_H
#define VOXPRT_IO_FILE_STREAM_H

#include <memory>
#include <ostream>

#include "VoxPrtXMLStream.h"

// Passes what it is given to the unformatted write of an output stream it
// does not own, gathered into blocks: the writer makes one Write per tag,
// name and value, and a stream's write costs far more per call than per
// byte. Flush must be called before the stream's state is looked at (the
// destructor does not, so that a stream that throws never throws from it).
// Errors stay in the stream's state, where the savers look for them.
class VoxPrtXMLFileStream : public VoxPrtXMLStream {
 public:
  explicit VoxPrtXMLFileStream(std::ostream* target);

  int Read(char* buffer, int length) override;
  int Write(const char* data, int length) override;
  // Hands the gathered bytes to the stream.
  void Flush();

 private:
  static constexpr int kBlock = 64 * 1024;

  std::ostream* out_;
  std::unique_ptr<char[]> block_;  // null when it could not be had: no gathering
  int used_ = 0;
};

#endif
