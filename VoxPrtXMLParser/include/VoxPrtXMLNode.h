// VoxPrtXMLNode: the handle on an element of a document tree, and the
// listener interface that elements call before their children are read.
#ifndef VOXPRT_XML_NODE_H
#define VOXPRT_XML_NODE_H

#include <iosfwd>

#include "VoxList.h"
#include "VoxPrtXMLExport.h"

class VoxPrtLXMLNode;
class VoxPrtXMLNode;
class VoxPrtXMLStream;

// The status SaveToFile, SaveToStream and Stream return.
constexpr int VoxPrtXMLSaveSucceeded = 0;
constexpr int VoxPrtXMLSaveFailed = 1;

// Implemented by callers. Notify is called with a handle on the element whose
// children are about to be read (by GetFirstNode, the writer, a search), on
// the thread that reads them and with the tree lock held; it may call any node
// operation and may keep a copy of the handle. The library never deletes a
// listener: it must outlive its registrations.
//
// The library's own walks let a listener (or a caller's stream) remove, add,
// move or drop any element meanwhile: CloneTree and the searches hold
// references on what they will read next; the writer holds none but keeps
// every element whose last handle goes while it runs until it returns (see
// Stream). After a child C such a walk goes on with C's next sibling as it
// is then; when C was taken out, with the sibling that followed C when the
// walk reached it; when that one is gone too, with whatever now follows the
// child before C (or the first child); when all three are gone, the walk of
// C's parent ends. A child removed before the walk reaches it is not
// visited.
//
// An exception thrown by Notify passes through GetFirstNode to its caller;
// Clone, CloneTree and the searches catch it and give the null handle or
// cursor. Either way no walk keeps a reference or state because of it.
class VOXPRT_API VoxPrtXMLNodeListener {
 public:
  VoxPrtXMLNodeListener() = default;
  VoxPrtXMLNodeListener(const VoxPrtXMLNodeListener&) = default;
  VoxPrtXMLNodeListener& operator=(const VoxPrtXMLNodeListener&) = default;

  virtual void Notify(VoxPrtXMLNode& node) = 0;

 protected:
  ~VoxPrtXMLNodeListener() = default;
};

// A handle is either null or holds one counted reference on an element; the
// element lives while any handle, its parent or a search result holds it.
//
// Thread safety: every operation that reads or changes an element takes the
// process-wide recursive tree lock for its whole run (SaveToFile: while it
// produces the text, not while it opens, syncs or renames the file), so any
// thread may use any handle and every operation is atomic against the
// others. On the elements of a document read by VoxPrtXMLParser, the last
// release, SetAttr (and its numeric forms), SetTag, SetFirstContent,
// SetNodeContent, and AddNode and RemoveNode of an element of the same
// document hold it for that document only: no other thread reads or changes that document meanwhile,
// and operations on other documents go on. Every other operation that
// changes elements, and every one that runs listeners or writes to a
// caller's stream, holds it exclusively: while one thread holds it so
// (listeners and callers' streams run with it held), no other thread reads
// or changes any element. So do those first ones on elements made with this
// class, and on a document that had elements of another tree added, or gave
// elements to another tree, or has a listener (from then on). Walk steps, GetAttr, GetTag, TagIs,
// GetFirstContent, GetNodeContent and SaveToFile (while no element has a listener) hold it in a shared mode,
// in which reads of several threads run at once. Four operations on the handle itself take no lock: IsNull
// and operator== (they read only the handles given), the copy constructor and copy assignment (they add a
// reference to an element the source handle already keeps alive), and a move. Dropping a reference
// (destructor, assignment) takes the lock (or the element's document) only when it is the last one and the
// element is destroyed; otherwise it is one atomic decrement. None of these can be observed by another
// operation, so a holder of the tree lock sees the same as if they had waited. One handle object itself is
// not to be assigned on one thread while another thread uses it; distinct handles on the same element may be
// used on any threads at once. Strings returned point into the tree and stay valid until the text they come
// from changes or its element is destroyed; texts read from XML are given where they lie in the document's
// text, without a copy (the one exception, a tag that a "/" beginning an attribute's name ends, is copied
// once). Cursors (void*) hold no reference: a child cursor stays usable while the child it designates lives
// and keeps its siblings; an attribute cursor while its attribute exists. Nothing is thrown.
//
// Out of memory, and texts longer than 2 GiB - 16 bytes (0x7ffffff0 bytes,
// the longest a text holds): the operation has no effect and gives its
// neutral result. Setters and the tag constructor leave the old value (the
// constructor gives the null handle); a string getter that must copy a text
// read from XML gives ""; Clone and CloneTree give the null handle; the save
// functions and Stream return 1, the output ending early. A text
// is never cut short.
class VOXPRT_API VoxPrtXMLNode {
 public:
  // The null handle; takes no lock.
  constexpr VoxPrtXMLNode() noexcept : record(nullptr) {}
  // Holds record with one more reference; null gives the null handle.
  explicit VoxPrtXMLNode(VoxPrtLXMLNode* record);
  // A new parentless element whose tag is the interned tag (null: ""); the
  // null handle when memory runs out or the tag is too long.
  explicit VoxPrtXMLNode(const char* tag);
  VoxPrtXMLNode(const VoxPrtXMLNode& other);
  VoxPrtXMLNode(VoxPrtXMLNode&& other) noexcept : record(other.record) { other.record = nullptr; }
  // Holds other's element; assigning a handle to itself changes nothing.
  VoxPrtXMLNode& operator=(const VoxPrtXMLNode& other);
  VoxPrtXMLNode& operator=(VoxPrtXMLNode&& other) noexcept;
  // Releases the element held; takes the lock only when this was the last
  // reference and the element is destroyed.
  ~VoxPrtXMLNode() {
    if (record) ReleaseRecord();
  }

  // ---- lifetime, tag and navigation ----
  // 1 when null, else 0. Takes no lock.
  int IsNull() const;
  // 1 when both hold the same element (two null handles are equal):
  // identity. Takes no lock.
  int operator==(const VoxPrtXMLNode& other) const;
  // The tag; "" for an empty tag; null for the null handle. Valid until the
  // tag is set again or the element is destroyed.
  const char* GetTag() const;
  // Exact, case-sensitive comparison of the whole tag. A null argument
  // matches only an empty tag (and the null handle).
  int TagIs(const char* tag) const;
  // Sets the interned tag (null: ""). On the null handle, a new parentless
  // element is created and held by this handle.
  void SetTag(const char* tag);
  // Runs the element's listeners, then returns a cursor on the first child
  // (null when there is none, or for the null handle).
  void* GetFirstNode() const;
  // The child at cursor (null handle when the cursor is null), with the
  // cursor moved to its next sibling. The null handle leaves it unchanged.
  VoxPrtXMLNode GetNextNode(void*& cursor) const;
  // The parent, or the null handle.
  VoxPrtXMLNode GetFather() const;
  // Appends child as the last child when both are non-null and child has no
  // parent. Refuses (does nothing) when child is this element or the root of
  // this element's tree, which would make a cycle.
  void AddNode(const VoxPrtXMLNode& child);
  // Detaches child when it is a child of this element; the parent's reference
  // goes, so it is destroyed unless held elsewhere. Otherwise nothing.
  void RemoveNode(const VoxPrtXMLNode& child);

  // ---- attributes ----
  // The value of the first attribute of that name (an empty value gives "");
  // default_value itself when there is none or for the null handle. A null
  // name is the empty name.
  const char* GetAttr(const char* name, const char* default_value) const;
  // atoi / atof of GetAttr; 0 when the attribute is missing and the default is null.
  int GetAttrInt(const char* name, const char* default_value) const;
  double GetAttrDouble(const char* name, const char* default_value) const;
  float GetAttrFloat(const char* name, const char* default_value) const;
  // 1 when the first attribute of that name has exactly that value (a null
  // value equals only an empty value); 0 when missing.
  int AttrIs(const char* name, const char* value) const;
  // Replaces the value of the first attribute of that name in place, or
  // appends the attribute; a null value removes the first one of that name.
  // A name or value that is too long, or no memory: nothing changes.
  void SetAttr(const char* name, const char* value);
  void SetAttrInt(const char* name, int value);        // "%d"
  void SetAttrDouble(const char* name, double value);  // "%g"
  void SetAttrFloat(const char* name, float value);    // "%g"
  // Attribute cursor iteration; a null cursor means past the end.
  void* GetFirstAttr() const;
  void GetNextAttr(void*& cursor) const;
  // Name or value under the cursor; "" for a null cursor or the null handle.
  const char* GetAttrName(void* const& cursor) const;
  const char* GetAttrValue(void* const& cursor) const;

  // ---- character data ----
  // The content text (before the first child); "" when empty; null for the
  // null handle.
  const char* GetFirstContent() const;
  // Appends the lines of the content text: the first byte is skipped (the
  // newline the writer puts after a start tag), bytes after the last newline
  // are dropped. Nothing for the null handle.
  void GetFirstContent(VoxListValVoxUnicodeString& lines) const;
  void GetFirstContent(VoxListValVoxString& lines) const;
  // Sets the content text (a copy; null or "" makes it empty). A text that
  // is too long, or no memory: the old content stays.
  void SetFirstContent(const char* text);
  // Sets the content text to the lines, each followed by a newline; an empty
  // list changes nothing.
  void SetFirstContent(VoxListValVoxUnicodeString lines);
  void SetFirstContent(VoxListValVoxString lines);
  // The tail text (after the end tag) of the child under cursor; "" for a
  // null cursor; null for the null handle. The cursor does not move.
  const char* GetNodeContent(void*& cursor) const;
  // Sets the tail text of the child under cursor; a null cursor does nothing.
  // A text that is too long, or no memory: the old tail stays.
  void SetNodeContent(void*& cursor, const char* text);

  // ---- listeners ----
  // Appends a registration (duplicates allowed); null or the null handle: nothing.
  void AddListener(VoxPrtXMLNodeListener* listener);
  // Removes the first registration of listener; nothing when there is none.
  void RemoveListener(VoxPrtXMLNodeListener* listener);

  // ---- copying ----
  // A new parentless element with this tag and attributes (interned names,
  // owned values; duplicate names collapse to the first position with the
  // last value); no text, no children, no listeners. Takes time linear in
  // the number of attributes. Null for null, and when memory runs out.
  VoxPrtXMLNode Clone() const;
  // Clone of this element with CloneTree copies of its children, in order;
  // runs each copied element's listeners once before reading its children
  // (they may change the tree: see VoxPrtXMLNodeListener). Null for null,
  // and when a listener throws or memory runs out (nothing is kept).
  VoxPrtXMLNode CloneTree() const;

  // ---- output ----
  // Writing leaves the tree as it was: texts are written from their stored
  // bytes (those read from XML are not copied). Listeners and a caller's
  // stream may change the tree while it is written (see
  // VoxPrtXMLNodeListener); a start tag shows each attribute as it is when
  // the writer reaches it, and attributes are walked by the children's rule.
  // What a listener or a caller's stream throws is caught, and the writer
  // returns VoxPrtXMLSaveFailed.
  // Writes the declaration and the element to path. Returns
  // VoxPrtXMLSaveSucceeded (0) on success (the null handle writes the
  // declaration alone), VoxPrtXMLSaveFailed (1) when the file cannot be
  // written completely, a listener threw or memory ran out; a failed save
  // leaves an existing file as it was (an input/output error half-way
  // through a rewrite in place leaves the complete copy instead). The text
  // is produced under the tree lock into a private (mode 0600) copy on disk;
  // the lock is released before anything that can block (opening a pipe,
  // syncing, renaming, copying), unless the caller's own frame holds it (a
  // save from a listener or stream). The file is then replaced by a rename, or rewritten in place
  // where a rename would change it (links, owner, attributes, mount points);
  // saves in place to one file wait for each other, across processes too.
  // Which path is taken, what each guarantees, how links are followed and
  // where a copy is left after a crash: io/FileReplacement.h, and README's
  // robustness section.
  int SaveToFile(const char* path) const;
  // Removes the private copies of this process's saves that have not started
  // to change their target (those saves then return 1 and leave their
  // targets as they were); a copy whose target is being rewritten in place
  // stays, as the one complete text. Returns how many stayed. For a signal
  // handler before the process ends: async-signal-safe, takes no lock.
  static int RemoveSaveTemporaries();
  // Writes the element (no declaration) to out, under the tree lock.
  // VoxPrtXMLSaveFailed when out is not good before or after writing, or when
  // out (set to throw), a listener or an allocation threw; else
  // VoxPrtXMLSaveSucceeded. The stream is neither flushed nor closed.
  int SaveToStream(std::ofstream& out) const;
  // Writes the element (no declaration) to stream, under the tree lock.
  // VoxPrtXMLSaveSucceeded, or VoxPrtXMLSaveFailed when stream or a listener
  // threw or memory ran out (what was written stays written). Elements whose last handle goes while any write
  // runs (a listener's or the stream's doing) are destroyed when the last
  // write returns, so that the writer can read on.
  int Stream(VoxPrtXMLStream& stream) const;


 private:
  // The library reaches the record through this one internal class.
  friend class VoxPrtLXMLNodeAccess;

  void ReleaseRecord();
  static void Drop(VoxPrtLXMLNode* held) noexcept;

  VoxPrtLXMLNode* record;
};

// The exported null handle.
extern VOXPRT_API const VoxPrtXMLNode VoxPrtXMLNullNode;

#endif
