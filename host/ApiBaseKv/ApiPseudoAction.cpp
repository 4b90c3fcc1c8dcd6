/*
 * Implements the default undo of a pseudo action as a wrapper that owns a clone of the undone
 * action and hands out further clones, so no two holders share one.
 */
#include <kestrelmodel/host/ApiBaseKv/ApiPseudoAction.h>

#include <kestrelmodel/host/ApiBaseKv/ApiAction.h>
#include <kestrelmodel/host/ApiBaseKv/ApiBaseNestedAction.h>
#include <kestrelmodel/host/ApiBaseKv/ApiPseudoDefaultUndoAction.h>

// The interfaces' destructors live here, once, so that their virtual tables do.
ApiAction::~ApiAction() = default;
ApiBaseNestedAction::~ApiBaseNestedAction() = default;
ApiPseudoAction::~ApiPseudoAction() = default;

ApiPseudoDefaultUndoAction::ApiPseudoDefaultUndoAction(const ApiPseudoAction& undone) : undone_(undone.clone()) {}

// Clones the inner action instead of sharing it, so each undo can be destroyed on its own. The
// test comes first because the first clone may have been empty, and an empty one stays empty.
ApiPseudoDefaultUndoAction::ApiPseudoDefaultUndoAction(const ApiPseudoDefaultUndoAction& other)
    : ApiPseudoAction(other), undone_(other.undone_ ? other.undone_->clone() : RTAutoPtr<ApiPseudoAction>()) {}

ApiPseudoDefaultUndoAction::~ApiPseudoDefaultUndoAction() = default;

bool ApiPseudoDefaultUndoAction::act(ApiId) { return true; }

RTAutoPtr<ApiPseudoAction> ApiPseudoDefaultUndoAction::clone() const {
  return RTAutoPtr<ApiPseudoAction>(new ApiPseudoDefaultUndoAction(*this));
}

RTAutoPtr<ApiPseudoAction> ApiPseudoDefaultUndoAction::undoActionForObserver() const {
  return undone_ ? undone_->clone() : RTAutoPtr<ApiPseudoAction>();
}
