// One change of a model file, as its observers (KvModelFile::observe) hear
// of it: what happened, to which node, and the text it had before (for a
// rename or a new description). Changes made by an undo or a redo are told
// the same way, with byUndoOrRedo set.
#ifndef KV_SRC_APP_KVMODELCHANGE_H
#define KV_SRC_APP_KVMODELCHANGE_H

#include <string>

#include <kestrelmodel/App/KvModelNode.h>
#include <kestrelmodel/Export/KvExport.h>

class KV_API KvModelChange {
 public:
  enum class Kind {
    Added,           // the node is there now: made, or put back by an undo or redo
    Removed,         // the node is gone
    Renamed,         // a model object's display name changed (oldText: the name before)
    Described,       // a model object's description changed (oldText: the description before)
    MadePersistent,  // the node is saved with the file again
    MadeTransient,   // the node is left out of the file
  };

  KvModelChange(Kind kind, KvModelNode node, std::string oldText, bool byUndoOrRedo)
      : kind_(kind), node_(node), oldText_(std::move(oldText)), byUndoOrRedo_(byUndoOrRedo) {}

  Kind kind() const { return kind_; }
  const KvModelNode& node() const { return node_; }
  // UTF-8; empty for the kinds that carry no text.
  const std::string& oldText() const { return oldText_; }
  bool byUndoOrRedo() const { return byUndoOrRedo_; }

  // "added", "removed", "renamed", "described", "made persistent", "made transient".
  static const char* kindName(Kind kind);

 private:
  Kind kind_;
  KvModelNode node_;
  std::string oldText_;
  bool byUndoOrRedo_;
};

#endif
