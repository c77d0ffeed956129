/*
 * Delivers notifications to callbacks chosen by name and, if given, by object, in the order they
 * were registered. The list lives in a shared state guarded by a mutex, and callbacks run outside
 * that lock. Each registration has an active flag, which removal clears and posting checks just
 * before the call.
 */
#include "DKFoundation/NotificationCenter.h"

#include "DKFoundation/DKError.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace dk {

// Kept apart from the centre so that registrations can refer to it weakly and notice when it is
// gone.
struct NotificationCenter::State {
    std::mutex mutex;
    std::vector<std::shared_ptr<Registration>> registrations;
};

class NotificationCenter::Registration {
public:
    Registration(std::string name, const void* object, Callback callback, std::weak_ptr<State> state)
        : name(std::move(name)), object(object), callback(std::move(callback)), state(std::move(state)) {}

    // A null object accepts any sender; otherwise the addresses must be the same.
    bool matches(const Notification& notification) const {
        return name == notification.name && (object == nullptr || object == notification.object);
    }

    // Reaches the centre through its state, so a registration outliving its centre
    // is removed harmlessly.
    void remove() {
        // Cleared before the lock is taken, so a post that has already copied this registration
        // skips it from now on. A callback already running is not waited for.
        active = false;
        auto owner = state.lock();
        if (!owner) return;
        // Declared before the guard, so it is destroyed after it. Releasing the callback may
        // destroy what it captured, and such a destructor may call the centre, which would lock
        // the same mutex again.
        std::shared_ptr<Registration> removed;
        std::lock_guard guard(owner->mutex);
        auto& list = owner->registrations;
        auto it = std::find_if(list.begin(), list.end(), [this](const auto& r) { return r.get() == this; });
        if (it != list.end()) {
            removed = std::move(*it); // destroyed after the lock is released
            list.erase(it);
        }
    }

    const std::string name;
    const void* const object;
    const Callback callback;
    // Weak because the state owns the registrations; a strong pointer would make a cycle.
    const std::weak_ptr<State> state;
    // Atomic because post reads it without holding the mutex.
    std::atomic<bool> active{true};
};

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter() {
    std::lock_guard guard(state_->mutex);
    for (const auto& registration : state_->registrations) registration->active = false;
}

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed, so observers removed during exit still find it.
    static auto* const center = new NotificationCenter();
    return *center;
}

std::shared_ptr<NotificationCenter::Registration> NotificationCenter::addObserver(std::string name, const void* object,
                                                                                  Callback callback) {
    DK_ASSERT(callback != nullptr, "A notification observer needs a callback");
    auto registration = std::make_shared<Registration>(std::move(name), object, std::move(callback), state_);
    std::lock_guard guard(state_->mutex);
    state_->registrations.push_back(registration);
    return registration;
}

// Removing the same registration twice does no harm, as the second search finds nothing; canceling
// a token twice is fatal.
void NotificationCenter::removeObserver(const std::shared_ptr<Registration>& registration) {
    if (registration) registration->remove();
}

std::shared_ptr<NotificationCenter::NotificationToken> NotificationCenter::observe(std::string name, const void* object,
                                                                                   Callback callback) {
    return std::make_shared<NotificationToken>(*this, addObserver(std::move(name), object, std::move(callback)));
}

void NotificationCenter::post(const Notification& notification) {
    // Matches are copied under the lock and called after it is released, so a callback may add,
    // remove or post. An observer added by a callback is not in this copy and waits for the next
    // post.
    std::vector<std::shared_ptr<Registration>> matching;
    {
        std::lock_guard guard(state_->mutex);
        for (const auto& registration : state_->registrations)
            if (registration->matches(notification)) matching.push_back(registration);
    }
    for (const auto& registration : matching)
        if (registration->active) registration->callback(notification);
}

void NotificationCenter::post(std::string name, const void* object, UserInfo userInfo) {
    post(Notification{std::move(name), object, std::move(userInfo)});
}

NotificationCenter::NotificationToken::NotificationToken(NotificationCenter& center,
                                                         std::shared_ptr<Registration> handle)
    : center_(&center), handle_(std::move(handle)) {}

void NotificationCenter::NotificationToken::cancel() {
    if (!handle_) DK_FATAL("Already canceled");
    handle_->remove();
    handle_ = nullptr;
    center_ = nullptr;
}

} // namespace dk
