#include "gui_win32/wide.hpp"

#include <vector>

#include "ui/shown_text.hpp"

namespace vantrel::win32 {

namespace {

std::string toCodePage(const std::wstring& wide, UINT codePage, bool* lossy) {
    if (wide.empty()) return {};
    BOOL usedDefault = FALSE;
    // For CP_UTF8 the call fails when given a used-default pointer or the no-best-fit flag, so
    // both are left out there.
    BOOL* check = codePage == CP_UTF8 ? nullptr : &usedDefault;
    const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int n = ::WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, check);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), out.data(),
                          n, nullptr, check);
    if (lossy) *lossy = usedDefault != FALSE;
    return out;
}

}  // namespace

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(const std::wstring& wide) {
    return toCodePage(wide, CP_UTF8, nullptr);
}

std::wstring displayText(const std::string& utf8) {
    std::wstring out;
    for (const wchar_t c : widen(shownText(utf8, LineBreaks::kept))) {
        if (c == L'\r') continue;
        if (c == L'\n') out += L'\r';
        out += c;
    }
    return out;
}

std::string pathForReading(const std::wstring& path) {
    // An empty path leaves this as it is: toCodePage returns before writing it.
    bool lossy = false;
    std::string ansi = toCodePage(path, CP_ACP, &lossy);
    if (!lossy) return ansi;
    const DWORD n = ::GetShortPathNameW(path.c_str(), nullptr, 0);
    if (n == 0) return ansi;
    std::wstring shortPath(n, L'\0');
    // The sizing call counts the terminating null and the filling call does not, so the resize
    // trims it.
    shortPath.resize(::GetShortPathNameW(path.c_str(), shortPath.data(), n));
    return toCodePage(shortPath, CP_ACP, nullptr);
}

std::wstring windowText(HWND window) {
    const int n = ::GetWindowTextLengthW(window);
    // One more than the length, since GetWindowTextW also writes a null.
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(window, text.data(), n + 1)));
    return text;
}

}  // namespace vantrel::win32
