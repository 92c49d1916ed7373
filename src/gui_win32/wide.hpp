#pragma once
// Texts between the job logic (UTF-8) and the wide-character Win32 calls.
#include <windows.h>

#include <string>

namespace vantrel::win32 {

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& wide);
// A job's text as an edit box shows it: every line break "\r\n", and nothing else in it acts on
// the window (ui/shown_text.hpp).
std::wstring displayText(const std::string& utf8);
// A path chosen in a dialog in the form the firmware reader opens: the system's ANSI code page,
// or the short (8.3) name where a character has no place in that code page.
std::string pathForReading(const std::wstring& path);
// The whole text of a window.
std::wstring windowText(HWND window);

}  // namespace vantrel::win32
