// The configuration-shaped benchmark document.
#include "ConfigurationDocument.h"

namespace voxbench {

namespace {

// splitmix64: a different generator from DocumentGenerator's xorshift32.
class SplitMix {
 public:
  explicit SplitMix(std::uint64_t seed) : state_(seed) {}
  // The state only steps by a fixed odd constant, so it passes through all 2^64 values before
  // repeating. The mixing works on a copy and is never fed back; unsigned overflow wraps as
  // intended.
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // The bound must not be zero. The result runs from 0 to bound - 1.
  std::size_t Below(std::size_t bound) { return static_cast<std::size_t>(Next() % bound); }
  // Both ends are included: Between(3, 12) is 3 + Below(10), so 3 to 12. High must not be less
  // than low.
  int Between(int low, int high) { return low + static_cast<int>(Below(static_cast<std::size_t>(high - low + 1))); }

 private:
  std::uint64_t state_;
};

const char* const kServiceKinds[] = {"http-listener", "database-pool", "message-queue", "cache-cluster",
                                     "scheduler",     "auth-provider", "log-shipper",   "metrics-exporter"};
const char* const kPropertyKeys[] = {"timeout.connect.ms", "timeout.read.ms", "retry.max-attempts",
                                     "pool.size.min",      "pool.size.max",   "tls.enabled",
                                     "tls.cipher-suites",  "buffer.bytes",    "compression",
                                     "log.level",          "owner.team",      "feature.flags"};
const char* const kHosts[] = {"db01.internal.example", "db02.internal.example", "mq.eu-west.example",
                              "cache-a.example",       "10.20.30.40",           "api.example.org"};
// Some words hold an ampersand or angle brackets, so they must pass through Escaped before
// reaching the document.
const char* const kWords[] = {"Handles",  "requests", "for",  "the",    "billing", "and",     "reporting",
                              "backends", "during",   "peak", "hours;", "retries", "failed",  "writes",
                              "after",    "a",        "short", "delay", "R&D",     "staging", "<legacy>"};

void Tabs(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth), '\t'); }

// Text with the markup characters written as references, as a writer would.
void Escaped(std::string& out, const char* text) {
  // Quotes are copied unchanged, so text placed in a double-quoted attribute must not contain any;
  // the words above have none.
  for (const char* at = text; *at; ++at) {
    switch (*at) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += *at;
    }
  }
}

void Sentence(std::string& out, SplitMix& random, int words) {
  for (int i = 0; i < words; ++i) {
    if (i) out += ' ';
    Escaped(out, kWords[random.Below(sizeof kWords / sizeof kWords[0])]);
  }
}

// Key and value are drawn independently, so any key can carry a number, a boolean or words, and a
// service can repeat a key. Every draw advances the shared generator, so reordering or adding one
// changes the rest of the document for the same seed.
void Property(std::string& out, SplitMix& random, int depth) {
  Tabs(out, depth);
  out += "<property key=\"";
  out += kPropertyKeys[random.Below(sizeof kPropertyKeys / sizeof kPropertyKeys[0])];
  out += "\" value=\"";
  switch (random.Below(3)) {
    case 0:
      out += std::to_string(random.Below(65536));
      break;
    case 1:
      out += random.Below(2) ? "true" : "false";
      break;
    default:
      Sentence(out, random, random.Between(1, 3));
  }
  out += "\"/>\n";
}

void Service(std::string& out, SplitMix& random, std::uint64_t number) {
  Tabs(out, 1);
  out += "<service id=\"svc-";
  out += std::to_string(number);
  out += "\" kind=\"";
  out += kServiceKinds[random.Below(sizeof kServiceKinds / sizeof kServiceKinds[0])];
  out += "\" enabled=\"";
  // Below(5) is nonzero for four values out of five, so about 80 % of the services are enabled.
  out += random.Below(5) ? "true" : "false";
  out += "\">\n";
  if (random.Below(2)) {
    Tabs(out, 2);
    out += "<description>";
    Sentence(out, random, random.Between(5, 20));
    out += "</description>\n";
  }
  // The count is drawn once, before the loop; drawn in the condition it would change on each pass
  // and use up extra random numbers.
  const int properties = random.Between(3, 12);
  for (int i = 0; i < properties; ++i) Property(out, random, 2);
  const int endpoints = random.Between(0, 3);
  for (int i = 0; i < endpoints; ++i) {
    Tabs(out, 2);
    out += "<endpoint host=\"";
    out += kHosts[random.Below(sizeof kHosts / sizeof kHosts[0])];
    out += "\" port=\"";
    // Ports run from 1024 to 61023.
    out += std::to_string(1024 + random.Below(60000));
    out += "\" protocol=\"";
    out += random.Below(2) ? "tcp" : "https";
    out += "\"/>\n";
  }
  // Overrides per environment: one more level, with properties inside.
  const int groups = random.Between(0, 2);
  for (int i = 0; i < groups; ++i) {
    Tabs(out, 2);
    out += "<override environment=\"";
    out += random.Below(2) ? "production" : "staging";
    out += "\">\n";
    // At least one, so an override is never empty, although a service may have no override at all.
    const int inner = random.Between(1, 4);
    for (int j = 0; j < inner; ++j) Property(out, random, 3);
    Tabs(out, 2);
    out += "</override>\n";
  }
  if (random.Below(4) == 0) {
    Tabs(out, 2);
    out += "<deprecated/>\n";
  }
  Tabs(out, 1);
  out += "</service>\n";
}

}  // namespace

// The same size and seed give the same bytes, since the generator is the only source of variation.
std::string GenerateConfigurationDocument(std::size_t targetBytes, std::uint64_t seed) {
  SplitMix random(seed);
  std::string out;
  // The spare room is for the last service, which may run past the target.
  out.reserve(targetBytes + 4096);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration version=\"3\" site=\"example\">\n";
  const std::string closing = "</configuration>\n";
  // Counts the closing tag in advance, so the result is at least targetBytes long and overshoots
  // by less than one service. Adding on the left, instead of subtracting from the target, avoids
  // an unsigned wrap for tiny targets, which give a root element without services.
  for (std::uint64_t number = 1; out.size() + closing.size() < targetBytes; ++number) {
    Service(out, random, number);
  }
  out += closing;
  return out;
}

}  // namespace voxbench
