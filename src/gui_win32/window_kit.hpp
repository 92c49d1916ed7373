#pragma once
// What every window of the program shares: its DPI scale, its font, the controls it places at
// designed positions, its place on the screen, the modal loop of the boxes, and the wait cursor.
#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/docking.hpp"
#include "ui/window_layout.hpp"

namespace vantrel::win32 {

// Designed pixels at 96 DPI, scaled for the monitor a window is on.
class Scale {
  public:
    explicit Scale(UINT dpi = USER_DEFAULT_SCREEN_DPI) : dpi_(dpi) {}
    int operator()(int designed) const { return ::MulDiv(designed, static_cast<int>(dpi_), 96); }
    UINT dpi() const { return dpi_; }

  private:
    UINT dpi_;
};

Scale scaleOf(HWND window);
// Every window laid out at `dpi` whatever its monitor's (0: the monitor's again): for the tests
// and the pictures of the windows at another scaling.
void forceDpi(UINT dpi);

// The described font at the scale; owned by the caller (DeleteObject).
HFONT makeFont(const layout::Font& font, const Scale& scale);
// The height of a line of text in `font`, as an edit box spaces its lines.
int lineHeight(HWND window, HFONT font);
// The width of `text` in `font`.
int textWidth(HWND window, HFONT font, const std::wstring& text);

// A report's read-only text box filling `parent` (placed by its owner), both scroll bars, no limit
// on its text, in `font`.
HWND makeReportText(HWND parent, HFONT font);

// A child control with this id at the designed rectangle, in the window's font.
HWND makeControl(HWND parent, int id, const wchar_t* className, const wchar_t* text, DWORD style,
                 const layout::Box& designed, const Scale& scale, HFONT font);
void placeControl(HWND control, const layout::Box& designed, const Scale& scale);
// `designed` placed inside a panel whose top is `panelTop` (already scaled).
void placeInPanel(HWND control, const layout::Box& designed, int panelTop, const Scale& scale);

ScreenRect frameOf(HWND window);
void setFrame(HWND window, const ScreenRect& frame);
// The screen's area for windows (without the task bar) on the monitor of `window`.
ScreenRect workAreaOf(HWND window);
// The frame that a window of this style needs around a client area of `width` × `height`.
SIZE frameSize(DWORD style, DWORD exStyle, bool menu, int width, int height, const Scale& scale);

void registerClass(const wchar_t* name, WNDPROC proc);

// The system's file dialog over `owner`: a firmware file to read (starting in `folder` when
// given), or with `saveAs` a CSV file to write. The path as the program opens it; empty when
// the user cancelled.
struct FileDialog {
    bool saveAs = false;
    std::wstring folder;    // empty: the folder the program was started in
    bool firmware = false;  // offer firmware files first
};
std::string askFileName(HWND owner, const FileDialog& dialog);
// The same for firmware files to read, several at once; none when the user cancelled.
std::vector<std::string> askFileNames(HWND owner, const FileDialog& dialog);

// A window's one-shot timers (the job's repeats and waits), each with what it does when it
// fires. Ids from 100 on, clear of the window's own periodic timers.
class OneShotTimers {
  public:
    void start(HWND window, int ms, std::function<void()> fire);
    // Stops timer `id` and hands over what it does; empty when `id` is none of these.
    std::function<void()> take(HWND window, UINT_PTR id);

  private:
    std::map<UINT_PTR, std::function<void()>> timers_;
    UINT_PTR next_ = 100;
};

// Which control of a window had the keyboard when the window lost its activation (to a question
// box, another program), given back when the window is active again: a window that is not a
// dialog would keep the keyboard itself and leave a technician's next key nowhere.
class FocusMemory {
  public:
    // Called on WM_ACTIVATE; true when it gave the keyboard back (the handler then returns 0).
    bool activate(HWND window, WPARAM wParam);

  private:
    HWND last_ = nullptr;
};

// The confirmation question over `owner`: "Yes" and "No" whatever language the system speaks,
// No the default where Yes can lose something. True for Yes; closing the dialog counts as No.
bool askYesNo(HWND owner, const std::string& question);

// A window's handler object, kept in its user data from WM_NCCREATE on.
template <class Owner>
Owner* ownerOf(HWND window, UINT message, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* owner = static_cast<Owner*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
        return owner;
    }
    return reinterpret_cast<Owner*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

// The window procedure of a class whose handler object (an Owner made with the window) answers
// its messages from WM_NCCREATE on; until the object knows its window, the defaults answer.
template <class Owner>
LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = ownerOf<Owner>(hwnd, message, lParam);
    if (!self || !self->hwnd()) return ::DefWindowProcW(hwnd, message, wParam, lParam);
    return self->handle(message, wParam, lParam);
}

// A modal box over the main window (the message box, the overview): its window, its described
// font at the main window's scale (again after a move to a monitor of another DPI), its modal
// loop over the disabled main window, and the hourglass while a job runs.
class ModalBox {
  public:
    // The window's messages (its window procedure, windowProc, calls it).
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    virtual ~ModalBox();
    ModalBox(const ModalBox&) = delete;
    ModalBox& operator=(const ModalBox&) = delete;

    HWND hwnd() const { return hwnd_; }
    // Called with the box once it is up (tests answer it from there).
    std::function<void(HWND)> shown;

  protected:
    ModalBox(HWND mainWindow, const wchar_t* className, const char* caption, DWORD style,
             const layout::Font& font);
    // A child control in the box's font, placed later by layout().
    HWND addControl(int id, const wchar_t* className, const std::wstring& text, DWORD style,
                    DWORD exStyle = 0);
    // Takes the main window's scale, in case its monitor changed since the last show.
    void followMainWindowScale();
    // The frame's size around a client area of `width` × `height`.
    SIZE frameFor(int width, int height) const;
    // Shows the box modally with `focus` focused; returns when a closing command came.
    void runModal(HWND focus);

    // Places the controls in the client area as it is now.
    virtual void layout() = 0;
    // Whether a command (IDOK, IDCANCEL for Esc) closes the box.
    virtual bool closes(int command) const = 0;
    // After a new scale, before layout(): sizes that depend on the font.
    virtual void rescaled() {}

    HWND main_;
    HWND hwnd_ = nullptr;
    HFONT font_ = nullptr;
    Scale scale_;

  private:
    void setScale(const Scale& scale);

    DWORD style_;
    layout::Font fontSpec_;
    bool done_ = true;
};

// One turn of a message loop: keyboard navigation of `dialogLike`, then the usual dispatch.
void dispatch(HWND dialogLike, MSG& msg);

// The hourglass over every window of the program while a job runs.
void setWaitCursor(bool on);
// Handles WM_SETCURSOR while the hourglass is on; true when handled.
bool waitCursorShown(UINT message, LPARAM lParam);

}  // namespace vantrel::win32
