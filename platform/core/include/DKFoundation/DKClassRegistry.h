#pragma once

// The runtime class registry: classes that must be found by name (tool commands,
// for one) register a factory under their class name from a static registrar in
// the shared library that defines them. Loading the library, at start-up or later
// through dlopen, runs the registrar and makes the class known; unloading it
// removes the class again. Registrars must live in shared libraries or
// executables, never in static archives (the linker would drop them).
//
// Each registration belongs to a family, the base type its classes derive from.
// The family fixes the factory type: `Base::ClassFactory` when the base declares
// one (for instance a record with a constructor and class-level data), otherwise
// `std::function<std::unique_ptr<Base>()>`. A lookup in one family does not see
// classes of another, while `contains` sees every family.
//
// Registration and lookup are thread-safe.

#include <DKFoundation/DKFoundationExport.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

template <typename Base>
struct DKClassFactoryType {
    using type = std::function<std::unique_ptr<Base>()>;
};
template <typename Base>
requires requires { typename Base::ClassFactory; }
struct DKClassFactoryType<Base> {
    using type = typename Base::ClassFactory;
};
template <typename Base>
using DKClassFactory = typename DKClassFactoryType<Base>::type;

class DK_FOUNDATION_EXPORT DKClassRegistry {
public:
    // The one registry of the process, made on first use and never destroyed, so
    // registrars may run and unregister in any order of static construction.
    static DKClassRegistry& shared();

    // Registers a factory under `name` in the family of `Base`. A name may be
    // registered once in the whole process; a second registration is a programming
    // error (two libraries defining one class) and stops the process.
    template <typename Base>
    void registerClass(std::string name, DKClassFactory<Base> factory) {
        auto holder = std::make_shared<const DKClassFactory<Base>>(std::move(factory));
        insert(std::move(name), typeid(Base), std::shared_ptr<const void>(holder, holder.get()));
    }

    // Removes a registration; unknown names are ignored.
    void unregisterClass(std::string_view name);

    // A copy of the factory registered under `name` in the family of `Base`, or none
    // when no class has that name or the class belongs to another family.
    template <typename Base>
    std::optional<DKClassFactory<Base>> factory(std::string_view name) const {
        std::shared_ptr<const void> found = find(name, typeid(Base));
        if (!found) return std::nullopt;
        return *static_cast<const DKClassFactory<Base>*>(found.get());
    }

    // Whether a class of any family has that name.
    bool contains(std::string_view name) const;

    // The registered names in byte order: all of them, or those of one family.
    std::vector<std::string> classNames() const;
    template <typename Base>
    std::vector<std::string> classNames() const {
        return classNames(typeid(Base));
    }

private:
    DKClassRegistry() = default;
    void insert(std::string name, const std::type_info& family, std::shared_ptr<const void> factory);
    std::shared_ptr<const void> find(std::string_view name, const std::type_info& family) const;
    std::vector<std::string> classNames(const std::type_info& family) const;

    struct Entry {
        std::type_index family;
        std::shared_ptr<const void> factory; // a DKClassFactory<family>
    };
    mutable std::mutex mutex_;
    std::map<std::string, Entry, std::less<>> entries_;
};

// Registers a class for as long as the library that holds the registrar is loaded.
template <typename Base>
class DKClassRegistrar {
public:
    DKClassRegistrar(std::string name, DKClassFactory<Base> factory) : name_(std::move(name)) {
        DKClassRegistry::shared().registerClass<Base>(name_, std::move(factory));
    }
    ~DKClassRegistrar() { DKClassRegistry::shared().unregisterClass(name_); }
    DKClassRegistrar(const DKClassRegistrar&) = delete;
    DKClassRegistrar& operator=(const DKClassRegistrar&) = delete;

private:
    std::string name_;
};

#define DK_CLASS_REGISTRAR_CONCAT2(a, b) a##b
#define DK_CLASS_REGISTRAR_CONCAT(a, b) DK_CLASS_REGISTRAR_CONCAT2(a, b)

// At namespace scope in a .cpp file of the defining library (the factory may
// contain commas):
//   DK_REGISTER_CLASS(ToolCommand, "FacettoolHelpCommand", makeHelpCommandFactory());
#define DK_REGISTER_CLASS(BaseType, Name, ...)                                                            \
    [[maybe_unused]] static const DKClassRegistrar<BaseType> DK_CLASS_REGISTRAR_CONCAT(dkClassRegistrar_, \
                                                                                       __COUNTER__) {     \
        (Name), __VA_ARGS__                                                                               \
    }
