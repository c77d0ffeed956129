#pragma once

// The base of objects whose properties can be observed by key. A subclass brackets
// every change of an observable property with willChange(key) and didChange(key);
// the observers of that key are told when the outermost bracket closes, on the
// thread that made the change.

#include <DKFoundation/DKFoundationExport.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class DK_FOUNDATION_EXPORT DKObject : public std::enable_shared_from_this<DKObject> {
public:
    class KVOToken;

    DKObject() = default;
    virtual ~DKObject();
    DKObject(const DKObject&) = delete;
    DKObject& operator=(const DKObject&) = delete;

    // Makes a token that runs `body` after every change of `keyPath` and registers
    // it. The object must be owned by a shared pointer; the token keeps it alive.
    std::shared_ptr<KVOToken> observe(std::string keyPath, std::function<void()> body);

    // Registers a token for a key path. The object holds the token weakly: a token
    // released without being cancelled is simply not called any more.
    void addObserver(const std::shared_ptr<KVOToken>& token, const std::string& keyPath);
    // Ends the registration of a token for a key path; a token that is not
    // registered for it is a programming error.
    void removeObserver(const KVOToken& token, const std::string& keyPath);

protected:
    void willChange(const std::string& key);
    void didChange(const std::string& key);

private:
    struct Registration {
        std::weak_ptr<KVOToken> token;
        const KVOToken* identity;
        std::string keyPath;
        bool active = true;
    };

    std::vector<std::shared_ptr<Registration>> registrations_;
    std::map<std::string, int> changesUnderWay_;
};

// One key-value observation: the observed object, the key path and the body to
// run. Releasing the token releases only what it holds; cancel() ends the
// observation and may be called once.
class DK_FOUNDATION_EXPORT DKObject::KVOToken {
public:
    KVOToken(std::shared_ptr<DKObject> subject, std::string keyPath, std::function<void()> body);

    void cancel();

    // The change callback: runs the body, whatever changed.
    void observeValueChanged();

    const std::shared_ptr<DKObject>& subject() const { return subject_; }
    const std::string& keyPath() const { return keyPath_; }

private:
    std::shared_ptr<DKObject> subject_;
    std::function<void()> body_;
    std::string keyPath_;
};
