#pragma once
// An environment variable set, or unset, for as long as the object lives, then put back as it was.

#include <cstdlib>
#include <optional>
#include <string>

class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        Set(name, value.c_str());
    }
    // Unsets it.
    explicit ScopedVariable(const char* name) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        Unset(name);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable()
    {
        if (m_old)
            Set(m_name, m_old->c_str());
        else
            Unset(m_name);
    }

private:
#ifdef _WIN32
    // An empty value removes a variable on Windows.
    static void Set(const char* name, const char* value) { ::_putenv_s(name, value); }
    static void Unset(const char* name) { ::_putenv_s(name, ""); }
#else
    static void Set(const char* name, const char* value) { ::setenv(name, value, 1); }
    static void Unset(const char* name) { ::unsetenv(name); }
#endif

    const char* m_name;
    std::optional<std::string> m_old;
};
