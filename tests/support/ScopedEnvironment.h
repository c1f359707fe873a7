// Sets an environment variable for the life of one object and removes it afterwards, on POSIX
// systems and on Windows alike.
#pragma once

#include <cstdlib>
#include <string>

namespace TabrixTest {

class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::string& value) : mName(std::move(name)) { set(value); }
    ~ScopedEnvironment()
    {
#if defined(_WIN32)
        _putenv_s(mName.c_str(), "");
#else
        ::unsetenv(mName.c_str());
#endif
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const std::string& value)
    {
#if defined(_WIN32)
        _putenv_s(mName.c_str(), value.c_str());
#else
        ::setenv(mName.c_str(), value.c_str(), 1);
#endif
    }

private:
    std::string mName;
};

} // namespace TabrixTest
