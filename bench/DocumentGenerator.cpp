// The benchmark documents: deterministic, generated in memory.
#include "DocumentGenerator.h"

namespace voxbench {

namespace {

// A small deterministic generator (xorshift32): the same on every platform,
// unlike the standard distributions.
class Random {
 public:
  explicit Random(std::uint32_t seed) : state_(seed ? seed : 0x9e3779b9u) {}
  std::uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // Uniform enough in [low, high].
  int Between(int low, int high) {
    return low + static_cast<int>(Next() % static_cast<std::uint32_t>(high - low + 1));
  }

 private:
  std::uint32_t state_;
};

const char* const kTags[] = {"item", "entry",   "record", "group",  "value", "field",
                             "node", "section", "part",   "detail", "block", "unit"};
const char* const kAttrNames[] = {"id",    "name", "type", "class", "ref",  "lang",
                                  "state", "kind", "mode", "size",  "unit", "key"};
const char* const kWords[] = {"alpha", "beta",  "gamma", "delta", "lorem", "ipsum", "dolor",
                              "sit",   "amet",  "north", "south", "river", "stone", "light",
                              "paper", "value", "order", "green", "seven", "quiet"};

template <std::size_t N>
const char* Pick(Random& random, const char* const (&names)[N]) {
  return names[random.Next() % N];
}

void Indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

void Words(std::string& out, Random& random, int count) {
  for (int i = 0; i < count; ++i) {
    if (i) out += ' ';
    out += Pick(random, kWords);
  }
}

void Attributes(std::string& out, Random& random, int count) {
  // Consecutive names from a random start: never the same name twice.
  const std::uint32_t first = random.Next();
  for (int i = 0; i < count; ++i) {
    out += ' ';
    out += kAttrNames[(first + static_cast<std::uint32_t>(i)) % 12];
    out += "=\"";
    if (random.Next() % 2) {
      out += std::to_string(random.Next() % 100000);
    } else {
      Words(out, random, random.Between(1, 2));
    }
    out += '"';
  }
}

// One subtree of the ordinary shape: below the root, height levels more.
// Explicit stack, so it is cheap at any size.
void OrdinarySubtree(std::string& out, Random& random, int height) {
  struct Open {
    const char* tag;
    int childrenLeft;
  };
  Open stack[8];
  int depth = 0;
  auto start = [&](int level) {
    const char* tag = Pick(random, kTags);
    Indent(out, level);
    out += '<';
    out += tag;
    Attributes(out, random, random.Between(1, 3));
    return tag;
  };
  const char* tag = start(1);
  out += ">\n";
  stack[depth++] = {tag, random.Between(2, 4)};
  while (depth > 0) {
    Open& top = stack[depth - 1];
    if (top.childrenLeft == 0) {
      --depth;
      Indent(out, depth + 1);
      out += "</";
      out += top.tag;
      out += ">\n";
      continue;
    }
    --top.childrenLeft;
    const int level = depth + 1;
    const char* child = start(level);
    if (depth < height - 1) {
      out += ">\n";
      stack[depth++] = {child, random.Between(1, 4)};
    } else {
      out += '>';
      Words(out, random, random.Between(1, 4));
      out += "</";
      out += child;
      out += ">\n";
    }
  }
}

void AttributeHeavyElement(std::string& out, Random& random) {
  const char* tag = Pick(random, kTags);
  Indent(out, 1);
  out += '<';
  out += tag;
  const int count = random.Between(8, 16);
  for (int i = 0; i < count; ++i) {
    out += ' ';
    out += kAttrNames[i % 12];
    if (i >= 12) out += std::to_string(i);
    out += "=\"";
    Words(out, random, random.Between(1, 3));
    out += '"';
  }
  if (random.Next() % 4 == 0) {
    out += '>';
    Words(out, random, 2);
    out += "</";
    out += tag;
    out += ">\n";
  } else {
    out += "/>\n";
  }
}

void TextHeavyElement(std::string& out, Random& random) {
  Indent(out, 1);
  out += "<para id=\"";
  out += std::to_string(random.Next() % 100000);
  out += "\">\n";
  const int sentences = random.Between(4, 40);
  for (int i = 0; i < sentences; ++i) {
    Indent(out, 2);
    Words(out, random, random.Between(6, 14));
    out += ".\n";
  }
  Indent(out, 1);
  out += "</para>\n";
}

void DeepChain(std::string& out, Random& random) {
  constexpr int kChainDepth = 10000;
  for (int i = 0; i < kChainDepth; ++i) {
    out += "<d n=\"";
    out += std::to_string(i);
    out += "\">";
  }
  Words(out, random, 3);
  for (int i = 0; i < kChainDepth; ++i) out += "</d>";
  out += '\n';
}

// n in width decimal digits, zeros in front.
void Digits(std::string& out, std::uint32_t n, int width) {
  char digits[16];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  out.append(digits, static_cast<std::size_t>(width));
}

// One record of the regular shape: every record has the same elements in
// the same order; only the digits and letters of the values change.
void RegularItem(std::string& out, Random& random, std::uint32_t& serial) {
  static const char* const kStates[] = {"open", "done", "held", "void"};
  const std::uint32_t id = ++serial;
  out += "  <item id=\"";
  Digits(out, id, 8);
  out += "\" kind=\"";
  out += static_cast<char>('A' + random.Next() % 26);
  out += static_cast<char>('A' + random.Next() % 26);
  out += "\">\n";
  auto field = [&](const char* tag, auto value) {
    out += "    <";
    out += tag;
    out += " id=\"";
    Digits(out, id, 8);
    out += "\">";
    value();
    out += "</";
    out += tag;
    out += ">\n";
  };
  field("code", [&] {
    for (int i = 0; i < 6; ++i) out += static_cast<char>('A' + random.Next() % 26);
  });
  field("price", [&] {
    Digits(out, random.Next() % 10000, 4);
    out += '.';
    Digits(out, random.Next() % 100, 2);
  });
  field("count", [&] { Digits(out, random.Next() % 10000, 4); });
  field("date", [&] {
    out += "2024-";
    Digits(out, 1 + random.Next() % 12, 2);
    out += '-';
    Digits(out, 1 + random.Next() % 28, 2);
  });
  field("state", [&] { out += kStates[random.Next() % 4]; });
  field("unit", [&] { out += random.Next() % 2 ? "kg" : "pc"; });
  out += "  </item>\n";
}

}  // namespace

const char* ShapeName(DocumentShape shape) {
  switch (shape) {
    case DocumentShape::kOrdinary:
      return "ordinary";
    case DocumentShape::kAttributeHeavy:
      return "attributes";
    case DocumentShape::kTextHeavy:
      return "text";
    case DocumentShape::kDeep:
      return "deep";
    case DocumentShape::kRegular:
      return "regular";
  }
  return "unknown";
}

std::string GenerateDocument(DocumentShape shape, std::size_t targetBytes, std::uint32_t seed) {
  Random random(seed);
  std::string out;
  out.reserve(targetBytes + 256 * 1024);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<document generator=\"voxprt-bench\">\n";
  const std::string closing = "</document>\n";
  std::uint32_t serial = 0;
  while (out.size() + closing.size() < targetBytes) {
    switch (shape) {
      case DocumentShape::kOrdinary:
        OrdinarySubtree(out, random, random.Between(3, 5));
        break;
      case DocumentShape::kAttributeHeavy:
        AttributeHeavyElement(out, random);
        break;
      case DocumentShape::kTextHeavy:
        TextHeavyElement(out, random);
        break;
      case DocumentShape::kDeep:
        DeepChain(out, random);
        break;
      case DocumentShape::kRegular:
        RegularItem(out, random, serial);
        break;
    }
  }
  out += closing;
  return out;
}

}  // namespace voxbench
