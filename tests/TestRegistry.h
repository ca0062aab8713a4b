#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <string>

// Test classes register themselves by name; the runner executes the one named on its command line
// (or all of them), so one executable per folder serves many ctest entries.
class TestRegistry
{
public:
    using Factory = std::function<std::unique_ptr<QObject>()>;
    static std::map<std::string, Factory>& classes()
    {
        static std::map<std::string, Factory> map;
        return map;
    }
    struct Registrar
    {
        Registrar(const char* name, Factory f) { classes()[name] = std::move(f); }
    };
};

#define HV_TEST_CLASS(Class)                                                                                 \
    static TestRegistry::Registrar hvTestRegistrar##Class(#Class, [] { return std::make_unique<Class>(); })
