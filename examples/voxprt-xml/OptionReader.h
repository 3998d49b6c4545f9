// voxprt-xml's command lines: options in the forms "--name VALUE", "--name=VALUE" and "-o VALUE",
// flags, "--" to end the options, and "-" as an ordinary argument (standard input or output).
#ifndef VOXPRT_XML_TOOL_OPTION_READER_H
#define VOXPRT_XML_TOOL_OPTION_READER_H

#include <string>

namespace voxtool {

// Walks the arguments of one command in order. Each Next moves to the next argument; the caller
// then asks what it is. Usage errors are reported (for command) when found, after which Next
// returns false and Failed is true.
class OptionReader {
 public:
  OptionReader(const char* command, int argc, char** argv) : command_(command), argc_(argc), argv_(argv) {}

  bool Next();
  bool Failed() const { return failed_; }

  // An argument that is not an option: "-", anything not starting with "-", all after "--".
  bool IsPositional() const { return positional_; }
  const char* Argument() const { return argv_[index_]; }

  // The option is name (which takes a value).
  bool Is(const char* name) const;
  // Its value: after "=", else the next argument (taken); null when there is none.
  const char* Value();
  // The option is name, which takes no value ("--name=x" is reported as a usage error).
  bool IsFlag(const char* name);
  // Reports the option as unknown; returns the usage status.
  int Refuse();

 private:
  const char* command_;
  int argc_;
  char** argv_;
  int index_ = -1;
  bool ended_ = false;
  bool positional_ = false;
  bool failed_ = false;
  std::string name_;
  const char* inlineValue_ = nullptr;
};

}  // namespace voxtool

#endif
