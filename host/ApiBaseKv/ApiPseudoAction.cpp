#include "ApiBaseKv/ApiPseudoAction.h"

#include "ApiBaseKv/ApiAction.h"
#include "ApiBaseKv/ApiBaseNestedAction.h"
#include "ApiBaseKv/ApiPseudoDefaultUndoAction.h"

// The interfaces' destructors live here, once, so that their virtual tables do.
ApiAction::~ApiAction() = default;
ApiBaseNestedAction::~ApiBaseNestedAction() = default;
ApiPseudoAction::~ApiPseudoAction() = default;

ApiPseudoDefaultUndoAction::ApiPseudoDefaultUndoAction(const ApiPseudoAction& undone) : undone_(undone.clone()) {}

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
