/*
 * Lets callers observe changes to an object by key. Changes are bracketed by willChange and
 * didChange, counted per key, and callbacks run when the outermost bracket closes. The object
 * holds its tokens weakly while a token holds its object strongly until canceled, so the two do
 * not keep each other alive. No lock is taken, so calls on one object must not overlap between
 * threads.
 */
#include "DKFoundation/DKObject.h"

#include "DKFoundation/DKError.h"

#include <algorithm>

DKObject::~DKObject() = default;

// The caller must keep the token: the registration does not own it, and releasing it ends the
// observation.
std::shared_ptr<DKObject::KVOToken> DKObject::observe(std::string keyPath, std::function<void()> body) {
    auto self = weak_from_this().lock();
    DK_ASSERT(self != nullptr, "An observed object must be owned by a shared pointer");
    auto token = std::make_shared<KVOToken>(std::move(self), keyPath, std::move(body));
    addObserver(token, keyPath);
    return token;
}

void DKObject::addObserver(const std::shared_ptr<KVOToken>& token, const std::string& keyPath) {
    DK_ASSERT(token != nullptr, "Expected value to be non-nil");
    // The plain address is kept beside the weak pointer because removeObserver receives only a
    // reference to compare with.
    registrations_.push_back(std::make_shared<Registration>(Registration{token, token.get(), keyPath}));
}

void DKObject::removeObserver(const KVOToken& token, const std::string& keyPath) {
    // A released token's address may have been reused by the one being removed.
    std::erase_if(registrations_, [](const auto& registration) { return registration->token.expired(); });
    auto it = std::find_if(registrations_.begin(), registrations_.end(), [&](const auto& registration) {
        return registration->identity == &token && registration->keyPath == keyPath;
    });
    if (it == registrations_.end())
        DK_FATAL("Cannot remove an observer for the key path “" + keyPath + "” because it is not registered");
    (*it)->active = false;
    registrations_.erase(it);
}

void DKObject::willChange(const std::string& key) { ++changesUnderWay_[key]; }

void DKObject::didChange(const std::string& key) {
    auto underWay = changesUnderWay_.find(key);
    if (underWay == changesUnderWay_.end())
        DK_FATAL("didChange for the key “" + key + "” without a matching willChange");
    // After two willChange calls the first didChange leaves 1 and returns; the second reaches 0
    // and notifies once.
    if (--underWay->second > 0) return;
    // Erased before any callback runs, so a callback can begin a new change of the same key.
    changesUnderWay_.erase(underWay);

    // Observers added by a callback wait for the next change; observers removed by
    // one are not called.
    std::vector<std::shared_ptr<Registration>> interested;
    std::erase_if(registrations_, [](const auto& registration) { return registration->token.expired(); });
    for (const auto& registration : registrations_)
        if (registration->keyPath == key) interested.push_back(registration);
    for (const auto& registration : interested) {
        if (!registration->active) continue;
        // The locked pointer keeps the token alive through its own callback, even if that callback
        // drops the last other owner.
        if (auto token = registration->token.lock()) token->observeValueChanged();
    }
}

DKObject::KVOToken::KVOToken(std::shared_ptr<DKObject> subject, std::string keyPath, std::function<void()> body)
    : subject_(std::move(subject)), body_(std::move(body)), keyPath_(std::move(keyPath)) {
    DK_ASSERT(subject_ != nullptr, "Expected value to be non-nil");
}

void DKObject::KVOToken::cancel() {
    if (!subject_) DK_FATAL("Already canceled");
    // Cleared first: removing the registration may release the last other owner.
    auto subject = std::move(subject_);
    subject_ = nullptr;
    // The local pointer keeps the subject alive during the removal, even if this token was its
    // last owner.
    subject->removeObserver(*this, keyPath_);
}

void DKObject::KVOToken::observeValueChanged() {
    if (body_) body_();
}
