// Runs a function when the scope is left, however it is left: the try/finally of this code.
#pragma once

#include <utility>

namespace vcl {

template <class F> class TScopeExit {
public:
    explicit TScopeExit(F f) : f_(std::move(f)) {}
    ~TScopeExit() { f_(); }
    TScopeExit(const TScopeExit&) = delete;
    TScopeExit& operator=(const TScopeExit&) = delete;

private:
    F f_;
};

// Puts a value back as it was when the scope is left.
template <class T> auto Restoring(T& slot) {
    return TScopeExit([&slot, saved = slot] { slot = saved; });
}

} // namespace vcl
