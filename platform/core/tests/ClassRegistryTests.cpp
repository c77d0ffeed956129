/*
 * Tests the registry that maps class names to factories, grouped by family. Two families are
 * declared, one using the default factory and one with its own factory type, and a class of each
 * is registered before the tests run. The tests use the one shared registry, so names added by a
 * test must be gone when it ends.
 */
#include <DKFoundation/DKClassRegistry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

// A family with the default factory: a function making a new object.
struct Shape {
    // Objects are owned and destroyed through the base type, hence the virtual destructor.
    virtual ~Shape() = default;
    virtual std::string name() const = 0;
};
struct Circle : Shape {
    std::string name() const override { return "circle"; }
};

// A family whose classes carry class-level data besides their constructor.
struct Command {
    // A nested ClassFactory replaces the plain function for this family, so the grammar can be
    // read without making a command.
    struct ClassFactory {
        std::vector<std::string> grammar;
        std::function<std::unique_ptr<Command>(std::vector<std::string>)> make;
    };
    virtual ~Command() = default;
    std::vector<std::string> arguments;
};

struct EchoCommand : Command {};

} // namespace

// Registered while the test executable is loaded, as a library's classes are.
DK_REGISTER_CLASS(Shape, "RegistryTestCircle", [] { return std::make_unique<Circle>(); });
// The factory builds the derived type first to fill in its arguments, then hands it over as the
// base pointer that make returns.
DK_REGISTER_CLASS(Command, "RegistryTestEchoCommand",
                  Command::ClassFactory{{"--text"}, [](std::vector<std::string> arguments) {
                                            auto command = std::make_unique<EchoCommand>();
                                            command->arguments = std::move(arguments);
                                            return std::unique_ptr<Command>(std::move(command));
                                        }});

TEST(ClassRegistry, FindsStaticallyRegisteredClassesByNameAndFamily) {
    auto& registry = DKClassRegistry::shared();
    auto circle = registry.factory<Shape>("RegistryTestCircle");
    ASSERT_TRUE(circle);
    // The lookup gives an optional factory: the star takes the factory out and the call makes the
    // object.
    EXPECT_EQ((*circle)()->name(), "circle");

    auto echo = registry.factory<Command>("RegistryTestEchoCommand");
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->grammar, std::vector<std::string>{"--text"});
    EXPECT_EQ(echo->make({"a", "b"})->arguments, (std::vector<std::string>{"a", "b"}));

    // A class of another family is there but is not a command, and unknown names are nothing.
    EXPECT_FALSE(registry.factory<Command>("RegistryTestCircle"));
    EXPECT_TRUE(registry.contains("RegistryTestCircle"));
    // Names are case-sensitive; this one differs from the registered name in a single letter.
    EXPECT_FALSE(registry.factory<Shape>("RegistryTestcircle"));
    EXPECT_FALSE(registry.contains("RegistryTestcircle"));

    // The list must match exactly, so another Command class registered in this test program would
    // break the check.
    EXPECT_EQ(registry.classNames<Command>(), std::vector<std::string>{"RegistryTestEchoCommand"});
    auto names = registry.classNames();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_NE(std::find(names.begin(), names.end(), "RegistryTestCircle"), names.end());
}

TEST(ClassRegistry, RegistrarScopeBoundsTheRegistration) {
    auto& registry = DKClassRegistry::shared();
    {
        // The registrar's destructor removes the name at the end of the block.
        DKClassRegistrar<Shape> registrar("RegistryTestScoped", [] { return std::make_unique<Circle>(); });
        EXPECT_TRUE(registry.factory<Shape>("RegistryTestScoped"));
    }
    // As when the library that held the registrar is unloaded.
    EXPECT_FALSE(registry.contains("RegistryTestScoped"));
}

TEST(ClassRegistry, ConcurrentRegistrationAndLookup) {
    auto& registry = DKClassRegistry::shared();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&registry, t] {
            for (int i = 0; i < 100; ++i) {
                // The thread number is part of the name, so no two threads register the same one,
                // which would stop the process.
                std::string name = "RegistryTestThread" + std::to_string(t) + "_" + std::to_string(i);
                registry.registerClass<Shape>(name, [] { return std::make_unique<Circle>(); });
                // A failed ASSERT leaves just this lambda, before the name is unregistered; the
                // check after the joins would then find it.
                ASSERT_TRUE(registry.factory<Shape>(name));
                ASSERT_TRUE(registry.factory<Shape>("RegistryTestCircle"));
                registry.unregisterClass(name);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // All threads have ended, so a name with this prefix would be a registration that was not
    // undone.
    for (const auto& name : registry.classNames()) EXPECT_EQ(name.rfind("RegistryTestThread", 0), std::string::npos);
}

TEST(ClassRegistryDeathTest, OneNameCannotBeRegisteredTwice) {
    // The name is taken by a Shape and offered as a Command: names are unique across families, not
    // within each. EXPECT_DEATH runs the call in a child process, so this registry stays
    // unchanged.
    EXPECT_DEATH(DKClassRegistry::shared().registerClass<Command>("RegistryTestCircle", {}),
                 "The class name \"RegistryTestCircle\" is registered twice");
}
