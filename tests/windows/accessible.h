// A window's MSAA object (IAccessible) and the few questions a screen reader
// asks of it, with the Win32 API alone: for the GUI tests, which ask from inside
// the program, and for wine_msaa, which asks of plain Win32 controls.
#pragma once

#include <windows.h>
#include <oleacc.h>

#include <string>

namespace msaa {

inline VARIANT child_id(long child) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = child;
    return v;
}

inline std::string utf8(const wchar_t* s) {
    if (!s) return "";
    const int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
    return out;
}

// What each question gets is -1 (a number) or "" (a name) where none is given.
class Accessible {
public:
    // asked: as a screen reader gets it (AccessibleObjectFromWindow), which
    // reaches a window's own object through WM_GETOBJECT; system: the system's
    // own object for the window (CreateStdAccessibleObject).
    enum Source { asked, system };
    explicit Accessible(HWND window, Source from = asked) {
        // __uuidof, not IID_IAccessible: MinGW's liboleacc.a defines that name as
        // an import thunk, and where it is linked before libuuid.a the thunk's code
        // bytes are passed as the IID, which no object answers.
        void** out = reinterpret_cast<void**>(&acc_);
        const HRESULT hr =
            from == asked
                ? AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible), out)
                : CreateStdAccessibleObject(window, OBJID_CLIENT, __uuidof(IAccessible), out);
        if (FAILED(hr)) acc_ = nullptr;
    }
    ~Accessible() {
        if (acc_) acc_->Release();
    }
    Accessible(const Accessible&) = delete;
    Accessible& operator=(const Accessible&) = delete;

    bool ok() const { return acc_ != nullptr; }
    std::string name(long child = CHILDID_SELF) const {
        BSTR s = nullptr;
        if (!acc_ || acc_->get_accName(child_id(child), &s) != S_OK) return "";
        const std::string out = utf8(s);
        SysFreeString(s);
        return out;
    }
    long role(long child = CHILDID_SELF) const { return number(&IAccessible::get_accRole, child); }
    long state(long child = CHILDID_SELF) const { return number(&IAccessible::get_accState, child); }
    long children() const {
        long n = -1;
        return acc_ && acc_->get_accChildCount(&n) == S_OK ? n : -1;
    }

private:
    long number(HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, VARIANT*), long child) const {
        VARIANT v;
        VariantInit(&v);
        if (!acc_ || (acc_->*get)(child_id(child), &v) != S_OK || v.vt != VT_I4) return -1;
        return v.lVal;
    }
    IAccessible* acc_ = nullptr;
};

inline bool has(long state, long flags) { return state >= 0 && (state & flags) == flags; }

}  // namespace msaa
