/*
 * Answers each question about a node by looking its identifier up in the database manager again,
 * so no node pointer is kept between calls. The getters go through node() or modelObject() and
 * give an empty or false answer when that is null.
 */
#include <kestrelmodel/App/KvModelNode.h>

#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbObj.h>
#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>

DbNode* KvModelNode::node() const {
  return id_.isNull() ? nullptr : dbNodeNonConstFromApiId(DbDatabaseMgr::the(), id_);
}

KvObj* KvModelNode::modelObject() const {
  DbNode* n = node();
  // The type is compared before the cast, so a node of another type yields null instead of a
  // wrongly cast pointer.
  return n && n->type() == KvObj::kType ? static_cast<KvObj*>(n) : nullptr;
}

bool KvModelNode::isModelObject() const { return modelObject() != nullptr; }

bool KvModelNode::isDomain() const {
  DbNode* n = node();
  return n && n->isDomain();
}

std::string KvModelNode::name() const {
  KvObj* obj = modelObject();
  return obj ? obj->displayName().toUtf8().str() : std::string();
}

std::string KvModelNode::description() const {
  KvObj* obj = modelObject();
  return obj ? obj->description().toUtf8().str() : std::string();
}

ApiGlobalUniqueId KvModelNode::globalUniqueId() const {
  DbNode* n = node();
  const DbObj* obj = n ? n->asDbObj() : nullptr;
  return obj ? obj->globalUniqueId() : ApiGlobalUniqueId();
}

bool KvModelNode::isTransient() const {
  DbNode* n = node();
  return n && !n->getBehavior()->isPersistent();
}
