#pragma once

// Named notifications, posted with an optional sender and user information and
// delivered synchronously, on the posting thread, to every matching observer.

#include <DKFoundation/DKFoundationExport.h>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace dk {

struct DK_FOUNDATION_EXPORT Notification {
    std::string name;
    // The sender, compared by identity; none for notifications without one.
    const void* object = nullptr;
    std::map<std::string, std::any> userInfo;
};

class DK_FOUNDATION_EXPORT NotificationCenter {
public:
    using Callback = std::function<void(const Notification&)>;
    using UserInfo = std::map<std::string, std::any>;

    // One registration, as the centre hands it out; opaque to its holder.
    class Registration;
    class NotificationToken;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process's shared centre.
    static NotificationCenter& defaultCenter();

    // Calls `callback` for every notification named `name` from `object` (from any
    // sender when `object` is none) until the registration is removed.
    std::shared_ptr<Registration> addObserver(std::string name, const void* object, Callback callback);
    // Ends a registration; a registration already removed is left alone.
    void removeObserver(const std::shared_ptr<Registration>& registration);

    // The same registration, held by a token that must be cancelled to end it.
    std::shared_ptr<NotificationToken> observe(std::string name, const void* object, Callback callback);

    // Delivers to the observers registered when the post begins, in registration
    // order, skipping any that a callback removes meanwhile. Any thread.
    void post(const Notification& notification);
    void post(std::string name, const void* object = nullptr, UserInfo userInfo = {});

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Holds one registration with a centre. Releasing the token releases only what it
// holds; the registration ends through cancel(), which may be called once.
class DK_FOUNDATION_EXPORT NotificationCenter::NotificationToken {
public:
    NotificationToken(NotificationCenter& center, std::shared_ptr<Registration> handle);

    void cancel();

    NotificationCenter* center() const { return center_; }
    const std::shared_ptr<Registration>& handle() const { return handle_; }

private:
    NotificationCenter* center_;
    std::shared_ptr<Registration> handle_;
};

} // namespace dk
