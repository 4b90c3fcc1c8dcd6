/*
 * Tests instance managers, domains that refer to a document and are filled from it. A creator and
 * an allocator make one inside a domain and alert the observers; a read then brings in the nodes
 * of its document. The observer and transaction managers are process-wide, so the fixture empties
 * the history before each test and takes its observer out afterwards.
 */
#include <gtest/gtest.h>


#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/ScratchFolder.h"
#include <kestrelmodel/host/DbActions/DbActionsInit.h>
#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/DbActions/DbInstanceMgr.h>
#include <kestrelmodel/host/DbActions/DbInstanceMgrCreator.h>
#include <kestrelmodel/host/DbActions/DbObjCreateWithAlert.h>
#include <kestrelmodel/host/DbActions/DbReadToDomain.h>
#include <kestrelmodel/host/DbActions/DbWrite.h>
#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>

namespace {

struct Observer : ApiBaseObserverAct {
  std::vector<ApiId> heard;
  bool refuse = false;
  // The id is noted before the answer is given, so `heard` grows on a refused alert too.
  bool objModified(const ApiId& id, ApiObjObserverData*) override {
    heard.push_back(id);
    return !refuse;
  }
};

class DbInstanceMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dbActionsInit();
    apiErr.setSilent(true);
    apiErr.clear();
    KvExTransactionMgr::the().clear();
    domain = static_cast<DbDomain*>(DbNodeFactory::the().create(DbNode::kDomainType));
    ASSERT_TRUE(db->addChild(domain));
  }
  void TearDown() override {
    // The observer is a member and ends with the fixture, so it must not stay registered with a
    // manager that lives on.
    KvExObserverMgr::the().removeObserver(&observer);
    apiErr.clear();
  }
  DbDatabaseMgr mgr;
  DbDatabase* db = mgr.createDatabase();
  DbDomain* domain = nullptr;
  Observer observer;
};

TEST_F(DbInstanceMgrTest, CreationWithAlertTellsTheDomainsObservers) {
  // The observer sits on the domain because the new node has no id yet; what it hears is
  // nevertheless the id of the node.
  KvExObserverMgr::the().addObserver(&observer, domain->apiId());
  DbInstanceMgrAllocator alloc(*domain);
  ApiDocumentRef doc;
  doc.setDocument(ApiFullPathDocument("/some/where.kvdb"));
  DbInstanceMgrCreator creator(doc);
  DbObjCreateWithAlert create(creator, alloc, creator.behaviorTag());
  ASSERT_TRUE(create.execute());
  auto* im = dynamic_cast<DbInstanceMgr*>(create.object());
  ASSERT_NE(im, nullptr);
  EXPECT_EQ(im->type(), DbNode::kInstanceMgrType);
  EXPECT_EQ(im->documentRef(), doc);
  EXPECT_EQ(im->getBehavior()->tag(), kBehaviorPersistent);
  EXPECT_EQ(observer.heard, std::vector<ApiId>{im->apiId()}) << "one alert, naming the new node";

  // A refused alert fails the run; the object stays made.
  observer.refuse = true;
  DbObjCreateWithAlert again(creator, alloc, kBehaviorTransient);
  EXPECT_FALSE(again.execute());
  ASSERT_NE(again.object(), nullptr);
  EXPECT_EQ(again.object()->getBehavior()->tag(), kBehaviorTransient);
  // One child from each run, the refused one included.
  EXPECT_EQ(domain->childCount(), 2u);
}


TEST_F(DbInstanceMgrTest, ReadToDomainFillsTheInstanceManager) {
  ScratchFolder dir("kvcreate");
  ASSERT_TRUE(dir.made());
  std::string path = dir.file("part.kvdb");
  ApiDocumentRef doc;
  doc.setDocument(ApiFullPathDocument(path.c_str()));
  DbDatabase* part = mgr.createDatabase(doc);
  ASSERT_NE(part, nullptr);
  for (int i = 0; i < 3; ++i) part->addChild(DbNodeFactory::the().create(DbNode::kObjType));
  DbWrite w(*part, doc, *part);
  ASSERT_TRUE(w.execute());

  DbInstanceMgrAllocator alloc(*domain);
  DbInstanceMgrCreator creator(doc);
  DbObjCreateWithAlert create(creator, alloc, creator.behaviorTag());
  ASSERT_TRUE(create.execute());
  auto& im = static_cast<DbInstanceMgr&>(*create.object());
  DbReadToDomain read(im, nullptr);
  // The version is null until a run has met one in what it reads.
  EXPECT_TRUE(read.oldestDatabaseVersion().isNull());
  ASSERT_TRUE(read.execute());
  EXPECT_EQ(im.childCount(), 3u);
  EXPECT_EQ(read.oldestDatabaseVersion(), DbDatabaseVersion::current());
  // The key {2} is relative to the instance manager, while the node's own key has the components
  // of the domain and the manager in front. Both are first children here, so the full key is
  // 1.1.2.
  EXPECT_EQ(im.domainKeyToNode(ApiKey({2}))->key(), ApiKey({domain->protoKey(), im.protoKey(), 2}));

  // An instance manager in no database has nowhere to read into.
  DbInstanceMgr loose;
  loose.setDocumentRef(doc);
  DbReadToDomain nowhere(loose, nullptr);
  EXPECT_FALSE(nowhere.execute());
  EXPECT_EQ(apiErr.reports().back().code, "DB_NO_DATABASE");
}

}  // namespace
