// Text values: the four kinds, their factories, counting and comparisons.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "LibraryObjects.h"
#include "TestSupport.h"
#include "TextValue.h"

namespace {

// Checks text values through what a caller can observe: kind, length, characters, the pointer
// handed out and the reference count of the buffer behind a slice. A new buffer starts with one
// reference that belongs to the test, and each non-empty slice adds its own, so a test must
// release its reference once and then rely on the slices. Asking a slice for its C string turns it
// into an owned copy, which is why the order of GetCharPtr calls and count checks matters here.
VoxPrtLXMLBuffer* MakeBuffer(const char* text) { return new VoxPrtLXMLBuffer(strdup(text)); }

}  // namespace

TEST(TextValueTest, BuildFromStringEdgeCases) {
  EXPECT_TRUE(VoxPrtLXMLText::BuildFromString(nullptr, -1).IsEmpty());
  EXPECT_TRUE(VoxPrtLXMLText::BuildFromString("", -1).IsEmpty());
  // A length of 0 gives Empty even though the pointer has characters; -1 means the text is
  // measured to its NUL.
  EXPECT_TRUE(VoxPrtLXMLText::BuildFromString("abc", 0).IsEmpty());

  VoxPrtLXMLText ab = VoxPrtLXMLText::BuildFromString("abc", 2);
  EXPECT_EQ(VoxPrtLXMLText::kOwned, ab.GetKind());
  EXPECT_EQ(2, ab.Length());
  EXPECT_STREQ("ab", ab.GetCharPtr());

  // strncpy copy: a NUL inside ends the copy, the rest is NUL-filled.
  const char bytes[] = {'a', '\0', 'b'};
  VoxPrtLXMLText withNul = VoxPrtLXMLText::BuildFromString(bytes, 3);
  // Length stays the requested 3, not the 1 that strlen would give. GetCharPtr therefore reads as
  // "a", while WriteTo sends all three bytes and the 'b' after the NUL is lost.
  EXPECT_EQ(3, withNul.Length());
  EXPECT_STREQ("a", withNul.GetCharPtr());
  voxtest::RecordingStream stream;
  withNul.WriteTo(stream);
  ASSERT_EQ(1u, stream.calls.size());
  EXPECT_EQ(std::string("a\0\0", 3), stream.calls[0]);
}

TEST(TextValueTest, SliceCountsAndMaterialisesOnce) {
  VoxPrtLXMLBuffer* buffer = MakeBuffer("hello world");
  {
    // An empty slice takes no reference, so the count stays at the creator's 1.
    VoxPrtLXMLText none = VoxPrtLXMLText::BuildFromSlice(buffer, 3, 0);
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_EQ(1, buffer->refCount);

    VoxPrtLXMLText world = VoxPrtLXMLText::BuildFromSlice(buffer, 6, 5);
    VoxPrtLXMLText hello = VoxPrtLXMLText::BuildFromSlice(buffer, 0, 5);
    // The creator's reference plus one for each of the two slices.
    EXPECT_EQ(3, buffer->refCount);
    EXPECT_EQ('w', world.CharAt(0));
    EXPECT_EQ(1, world.Equals("world"));
    // "worl" is a prefix of the slice, so this fails unless the lengths are compared too.
    EXPECT_EQ(0, world.Equals("worl"));

    // Making the owned copy gives back this slice's reference: 3 falls to 2, leaving the creator
    // and hello.
    const char* text = world.GetCharPtr();
    EXPECT_EQ(VoxPrtLXMLText::kOwned, world.GetKind());
    EXPECT_STREQ("world", text);
    EXPECT_EQ(2, buffer->refCount);
    EXPECT_EQ(text, world.GetCharPtr());  // copied once only
    buffer->Release();                          // the creator's reference
    EXPECT_STREQ("hello", hello.GetCharPtr());  // the last slice frees the buffer (ASan: once)
  }
}

TEST(TextValueTest, CopiesShareOneBlock) {
  // Held on the heap so that the original can be destroyed before its copies are read.
  VoxPrtLXMLText* owned = new VoxPrtLXMLText(VoxPrtLXMLText::BuildFromString("abc", -1));
  VoxPrtLXMLText copy(*owned);
  EXPECT_EQ(owned->GetCharPtr(), copy.GetCharPtr());
  VoxPrtLXMLText assigned;
  assigned = copy;
  VoxPrtLXMLText& alias = assigned;
  assigned = alias;  // self-assignment changes nothing
  delete owned;
  EXPECT_STREQ("abc", assigned.GetCharPtr());  // ASan reports a double free or use after free
  // Gives up only this value's share; copy still reads the same block afterwards.
  assigned.Release();
  EXPECT_TRUE(assigned.IsEmpty());
  EXPECT_STREQ("abc", copy.GetCharPtr());
}

TEST(TextValueTest, EqualsWithStrings) {
  VoxPrtLXMLText empty;
  VoxPrtLXMLText abc = VoxPrtLXMLText::BuildFromString("abc", -1);
  VoxPrtLXMLText name = VoxPrtLXMLText::BuildFromPointer("abc");
  // A length of 3 limits "abcd" to "abc", while 0 makes any string empty and so equal to Empty
  // alone. A null string also counts as empty.
  struct Case {
    const VoxPrtLXMLText* text;
    const char* s;
    int length;
    int expected;
  } cases[] = {
      {&empty, nullptr, -1, 1}, {&empty, "", -1, 1},     {&empty, "x", 0, 1},
      {&empty, "x", -1, 0},     {&abc, "abc", -1, 1},    {&abc, "abcd", 3, 1},
      {&abc, "ab", -1, 0},      {&abc, nullptr, -1, 0},  {&abc, "abc", 0, 0},
      {&abc, "abd", -1, 0},     {&abc, "ABC", -1, 0},    {&name, "abc", -1, 1},
      {&name, "abcd", 3, 1},    {&name, "abcd", -1, 0},  {&name, nullptr, -1, 0},
  };
  for (const Case& c : cases) {
    // A std::string cannot be built from a null pointer, so the null cases need a substitute
    // label.
    SCOPED_TRACE(std::string(c.s ? c.s : "(null)") + " / " + std::to_string(c.length));
    EXPECT_EQ(c.expected, c.text->Equals(c.s, c.length));
  }
}

TEST(TextValueTest, ComparingInPlaceAgreesWithTheCStringAndChangesNothing) {
  // A buffer whose slices a NUL does not end (as a transform's output), one
  // with a NUL inside a slice, and the other kinds: the in-place answer is
  // strcmp's on GetCharPtr, and the text stays what it was.
  char* chars = static_cast<char*>(std::malloc(8));
  // The eight bytes are a, b, NUL, c, d, e, f and the literal's own NUL. Slice (3, 2) is "cd"
  // followed directly by 'e', and slice (0, 5) reads as just "ab" through a C string.
  std::memcpy(chars, "ab\0cdef", 8);
  auto* buffer = new VoxPrtLXMLBuffer(chars);
  struct Case {
    const char* what;
    VoxPrtLXMLText text;
  };
  Case cases[] = {
      {"empty", VoxPrtLXMLText()},
      {"owned", VoxPrtLXMLText::BuildFromString("cd", -1)},
      {"name", VoxPrtLXMLText::BuildFromName("cd")},
      {"slice", VoxPrtLXMLText::BuildFromSlice(buffer, 3, 2)},
      {"slice to the end", VoxPrtLXMLText::BuildFromSlice(buffer, 3, 4)},
      {"slice holding a NUL", VoxPrtLXMLText::BuildFromSlice(buffer, 0, 5)},
  };
  // The slices in cases keep the buffer alive from here on.
  buffer->Release();
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const VoxPrtLXMLText::Kind kind = c.text.GetKind();
    std::string asCharPtr;
    {
      // GetCharPtr would turn the slice itself into an owned text, so the expected string is taken
      // from a copy and the kind check below stays meaningful.
      VoxPrtLXMLText copy = c.text;
      asCharPtr = copy.GetCharPtr();
    }
    for (const char* wanted : {"", "a", "ab", "abc", "c", "cd", "cde", "cdef", "cdefg"}) {
      SCOPED_TRACE(wanted);
      EXPECT_EQ(asCharPtr == wanted, c.text.EqualsAsCharPtr(wanted));
    }
    EXPECT_EQ(kind, c.text.GetKind());
  }
}

TEST(TextValueTest, EqualsBetweenTexts) {
  VoxPrtLXMLText empty;
  VoxPrtLXMLText emptyName = VoxPrtLXMLText::BuildFromPointer("");
  VoxPrtLXMLBuffer* buffer = MakeBuffer("xabcx");
  // Three characters from offset 1 of "xabcx": "abc", with no NUL after it.
  VoxPrtLXMLText slice = VoxPrtLXMLText::BuildFromSlice(buffer, 1, 3);
  buffer->Release();
  VoxPrtLXMLText owned = VoxPrtLXMLText::BuildFromString("abc", -1);
  VoxPrtLXMLText name = VoxPrtLXMLText::BuildFromName("abc");
  EXPECT_EQ(1, slice.Equals(owned));
  EXPECT_EQ(1, owned.Equals(slice));
  EXPECT_EQ(1, name.Equals(slice));
  EXPECT_EQ(1, slice.Equals(name));
  EXPECT_EQ(0, owned.Equals(empty));
  // Empty on the left wants an Empty text; a Name of "" on the left compares as a string.
  EXPECT_EQ(0, empty.Equals(emptyName));
  EXPECT_EQ(1, emptyName.Equals(empty));
  EXPECT_EQ(1, empty.Equals(VoxPrtXMLEmptyText));
}

TEST(TextValueTest, NamesAreInternedAndWriteInOneCall) {
  // A separate array, so equal pointers below come from interning and not from two identical
  // literals sharing storage.
  std::string spelled = "interned-name";
  VoxPrtLXMLText a = VoxPrtLXMLText::BuildFromName(spelled.c_str());
  VoxPrtLXMLText b = VoxPrtLXMLText::BuildFromName("interned-name");
  EXPECT_EQ(VoxPrtLXMLText::kName, a.GetKind());
  EXPECT_EQ(a.GetCharPtr(), b.GetCharPtr());
  EXPECT_EQ(13, a.Length());

  voxtest::RecordingStream stream;
  a.WriteTo(stream);
  VoxPrtLXMLText().WriteTo(stream);  // Empty makes no call
  ASSERT_EQ(1u, stream.calls.size());
  EXPECT_EQ("interned-name", stream.calls[0]);
  EXPECT_STREQ("", VoxPrtLXMLText().GetCharPtr());
  // Compares addresses, not characters: Empty hands out the one shared empty string.
  EXPECT_EQ(VoxPrtXMLEmptyString, VoxPrtLXMLText().GetCharPtr());
}
