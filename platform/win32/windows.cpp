// Top-level windows, the menu bar, the message box and the message loop. One window
// procedure serves every window: it finds the Window behind the handle and hands it the
// message, one small function a message.
#include "platform/win32/backend.h"

#include <commctrl.h>

#include "platform/events.h"

#include <algorithm>

namespace platform {

using win32::Program;
using win32::program;
using win32::wide;

namespace {

constexpr wchar_t window_class[] = L"MavoWindow";

Window* window_of(HWND hwnd) {
    for (auto& window : program().windows)
        if (window->hwnd == hwnd) return window.get();
    return nullptr;
}

Control* control_of(HWND hwnd) {
    // Our controls carry their Control in the user data; a window of another class that
    // happens to be a child never reaches here, since only our windows' children do.
    return reinterpret_cast<Control*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

DWORD style_of(Frame frame) {
    return frame == Frame::sizable ? WS_OVERLAPPEDWINDOW : (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU);
}

DWORD ex_style_of(Frame frame) {
    // Tool windows: not in the task bar, and Tab moves between their controls.
    return frame == Frame::sizable ? WS_EX_APPWINDOW : (WS_EX_TOOLWINDOW | WS_EX_CONTROLPARENT);
}

SIZE outer_pixels(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return {r.right - r.left, r.bottom - r.top};
}

// Gives the window the client size it was made for, menu bar and all.
void fit_client(Window& window) {
    const int want_w = win32::twips_to_x(window.client.width);
    const int want_h = win32::twips_to_y(window.client.height);
    RECT client{};
    GetClientRect(window.hwnd, &client);
    const SIZE outer = outer_pixels(window.hwnd);
    SetWindowPos(window.hwnd, nullptr, 0, 0, outer.cx + want_w - client.right,
                 outer.cy + want_h - client.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    window.last_outer = outer_pixels(window.hwnd);
}

void call(const std::function<void()>& handler) {
    // A copy: the handler may destroy the window that holds it. Out of memory in it is
    // caught here, before it would unwind through Windows' own frames.
    if (std::function<void()> copy = handler) dispatch_event(copy);
}

// Enter in a tool window, which IsDialogMessage turns into IDOK: it presses the button
// that has the focus, as Space does; no button is the default, so elsewhere it presses
// none.
void press_focused_button(Window& window) {
    HWND focus = GetFocus();
    for (const auto& control : window.controls)
        if (control->hwnd == focus && control->kind == ControlKind::button) {
            call(control->click);
            return;
        }
}

// ---- Messages, one function each

LRESULT on_command(Window& window, WPARAM wparam, LPARAM lparam) {
    const int id = LOWORD(wparam);
    const int code = HIWORD(wparam);
    if (lparam == 0) {
        if (id == IDOK) {
            press_focused_button(window);
            return 0;
        }
        // A menu item. IsDialogMessage's Esc (IDCANCEL) falls outside.
        const int index = id - win32::first_menu_id;
        if (code == 0 && index >= 0 && index < static_cast<int>(window.menu_clicks.size()))
            call(window.menu_clicks[static_cast<std::size_t>(index)]);
        return 0;
    }
    Control* control = control_of(reinterpret_cast<HWND>(lparam));
    if (!control || control->window != &window) return 0;
    switch (control->kind) {
        case ControlKind::button:
            if (code == BN_CLICKED) call(control->click);
            break;
        case ControlKind::drive_list:
            if (code == CBN_SELCHANGE) call(control->change);
            break;
        case ControlKind::folder_list:
            if (code == LBN_DBLCLK) call([control] { win32::folder_list_open_selected(*control); });
            break;
        case ControlKind::file_list:
            if (code == LBN_SELCHANGE) call(control->click);
            if (code == LBN_DBLCLK) call(control->dblclick);
            break;
        case ControlKind::text_box: break;
    }
    return 0;
}

void on_size(Window& window) {
    const SIZE outer = outer_pixels(window.hwnd);
    const bool changed = outer.cx != window.last_outer.cx || outer.cy != window.last_outer.cy;
    window.last_outer = outer;
    // Only a change of the outer size the user can see; a move sends no WM_SIZE.
    if (changed && IsWindowVisible(window.hwnd)) call(window.events.resize);
}

bool on_activate(Window& window, WPARAM wparam) {
    if (LOWORD(wparam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(window.hwnd, focus)) window.last_focus = focus;
        return false;
    }
    // Back to the control that had the focus, as a dialog does.
    HWND target = window.last_focus;
    if (!target || !IsWindow(target)) target = GetNextDlgTabItem(window.hwnd, nullptr, FALSE);
    if (!target) return false;
    SetFocus(target);
    return true;
}

void on_destroy(Window& window) {
    // The handles stay valid until this returns.
    call(window.events.closed);
}

void on_nc_destroy(Window& window) {
    Program& p = program();
    auto it = std::find_if(p.windows.begin(), p.windows.end(),
                           [&](const auto& w) { return w.get() == &window; });
    if (it == p.windows.end()) return;
    (*it)->hwnd = nullptr;
    p.destroyed.push_back(std::move(*it));
    p.windows.erase(it);
    if (p.windows.empty() && !p.ended) {
        p.ended = true;
        PostQuitMessage(0);
    }
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* window = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        window->hwnd = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    }
    auto* window = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!window) return DefWindowProcW(hwnd, message, wparam, lparam);
    switch (message) {
        case WM_COMMAND: return on_command(*window, wparam, lparam);
        case WM_SIZE: on_size(*window); break;
        case WM_ACTIVATE:
            if (on_activate(*window, wparam)) return 0;
            break;
        case WM_DESTROY: on_destroy(*window); return 0;
        case WM_NCDESTROY:
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            on_nc_destroy(*window);
            break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

void register_class() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = window_proc;
    c.hInstance = instance;
    // Resource 1 is the program's icon; test programs have none.
    c.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    if (!c.hIcon) c.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    c.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    c.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    c.lpszClassName = window_class;
    RegisterClassExW(&c);
}

// '&' marks an access key in a menu caption; ours have none.
Text menu_caption(const Text& caption) {
    Text escaped;
    for (char16_t c : caption) {
        if (c == u'&') escaped += u'&';
        escaped += c;
    }
    return escaped;
}

}  // namespace

// ---- Shared with the rest of the backend

namespace win32 {

Program& program() {
    static Program instance;
    return instance;
}

Text window_text(HWND hwnd) {
    const int length = GetWindowTextLengthW(hwnd);
    std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(hwnd, buffer.data(), length + 1);
    return text_of(buffer.c_str(), static_cast<std::size_t>(std::max(got, 0)));
}

namespace {
int screen_dpi(int index) {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, index);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}
}  // namespace

int dpi_x() {
    static const int dpi = screen_dpi(LOGPIXELSX);
    return dpi;
}
int dpi_y() {
    static const int dpi = screen_dpi(LOGPIXELSY);
    return dpi;
}
int twips_to_x(int twips) { return MulDiv(twips, dpi_x(), 1440); }
int twips_to_y(int twips) { return MulDiv(twips, dpi_y(), 1440); }
int x_to_twips(int pixels) { return MulDiv(pixels, 1440, dpi_x()); }
int y_to_twips(int pixels) { return MulDiv(pixels, 1440, dpi_y()); }

HFONT default_font() {
    static HFONT font = [] {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
        return CreateFontIndirectW(&metrics.lfMessageFont);
    }();
    return font;
}

void collect_destroyed_windows() { program().destroyed.clear(); }

void dispatch(MSG& message) {
    // Tab, Shift+Tab and the arrows move between the controls of our tool windows. The
    // main window gets its keys as they are: Tab belongs in the editor's text.
    HWND root = message.hwnd ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    Window* window = root ? window_of(root) : nullptr;
    if (!(window && window->frame == Frame::tool && IsDialogMessageW(root, &message))) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    collect_destroyed_windows();
}

}  // namespace win32

// ---- platform.h

Window* create_window(const WindowDesign& design, WindowEvents events) {
    register_class();
    auto window = std::make_unique<Window>();
    window->name = design.name;
    window->frame = design.frame;
    window->events = std::move(events);
    window->client = design.client;
    const DWORD style = style_of(design.frame);
    const DWORD ex_style = ex_style_of(design.frame);
    RECT outer{0, 0, win32::twips_to_x(design.client.width), win32::twips_to_y(design.client.height)};
    AdjustWindowRectEx(&outer, style, FALSE, ex_style);
    HWND hwnd = CreateWindowExW(ex_style, window_class, wide(design.caption), style, CW_USEDEFAULT,
                                CW_USEDEFAULT, outer.right - outer.left, outer.bottom - outer.top,
                                nullptr, nullptr, GetModuleHandleW(nullptr), window.get());
    if (!hwnd) return nullptr;
    Window* result = window.get();
    program().windows.push_back(std::move(window));
    fit_client(*result);
    return result;
}

void show_window(Window* window) {
    if (IsWindowVisible(window->hwnd)) {
        bring_to_front(window);
        return;
    }
    ShowWindow(window->hwnd, SW_SHOWNORMAL);
    UpdateWindow(window->hwnd);
    SetForegroundWindow(window->hwnd);
}

void bring_to_front(Window* window) {
    if (IsIconic(window->hwnd)) ShowWindow(window->hwnd, SW_RESTORE);
    SetWindowPos(window->hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(window->hwnd);
}

void close_window(Window* window) { DestroyWindow(window->hwnd); }

void set_caption(Window* window, const Text& caption) { SetWindowTextW(window->hwnd, wide(caption)); }

Size outer_size(const Window* window) {
    const SIZE outer = outer_pixels(window->hwnd);
    return {win32::x_to_twips(outer.cx), win32::y_to_twips(outer.cy)};
}

void move_window(Window* window, int left, int top) {
    SetWindowPos(window->hwnd, nullptr, win32::twips_to_x(left), win32::twips_to_y(top), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

Size screen_size() {
    return {win32::x_to_twips(GetSystemMetrics(SM_CXSCREEN)),
            win32::y_to_twips(GetSystemMetrics(SM_CYSCREEN))};
}

void set_menu(Window* window, const std::vector<MenuTitle>& titles) {
    HMENU bar = CreateMenu();
    window->menu_clicks.clear();
    for (const MenuTitle& title : titles) {
        HMENU popup = CreatePopupMenu();
        for (const MenuItem& item : title.items) {
            const int id = win32::first_menu_id + static_cast<int>(window->menu_clicks.size());
            window->menu_clicks.push_back(item.click);
            AppendMenuW(popup, MF_STRING, static_cast<UINT_PTR>(id), wide(menu_caption(item.caption)));
        }
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), wide(menu_caption(title.caption)));
    }
    HMENU old = window->menu;
    SetMenu(window->hwnd, bar);
    if (old) DestroyMenu(old);
    window->menu = bar;
    // The menu bar takes its height from the outer size: the client keeps its size.
    fit_client(*window);
}

namespace {

// The width a box needs for its caption to show whole: the caption in the title bar's font,
// and the frame's icon and buttons beside it.
int caption_width(HWND box) {
    wchar_t caption[256] = {};
    const int length = GetWindowTextW(box, caption, 256);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return 0;
    HFONT font = CreateFontIndirectW(&metrics.lfCaptionFont);
    HDC dc = GetDC(box);
    if (!font || !dc) {
        if (dc) ReleaseDC(box, dc);
        if (font) DeleteObject(font);
        return 0;
    }
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, caption, length, &size);
    SelectObject(dc, old);
    ReleaseDC(box, dc);
    DeleteObject(font);
    return size.cx + 4 * GetSystemMetrics(SM_CXSIZE) + 2 * GetSystemMetrics(SM_CXFRAME);
}

BOOL CALLBACK move_right(HWND child, LPARAM by) {
    RECT place;
    GetWindowRect(child, &place);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&place), 2);
    SetWindowPos(child, nullptr, place.left + static_cast<int>(by), place.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

// MessageBoxW sizes its box to the text: a one-word text would cut the caption. As the box
// comes up, it is widened about its centre, its text and button kept in the middle.
LRESULT CALLBACK fit_the_caption(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HCBT_ACTIVATE) {
        HWND box = reinterpret_cast<HWND>(wparam);
        wchar_t name[16] = {};
        GetClassNameW(box, name, 16);
        RECT outer;
        if (lstrcmpW(name, L"#32770") == 0 && GetWindowRect(box, &outer)) {
            const int width = outer.right - outer.left, needed = caption_width(box);
            if (needed > width) {
                const int more = needed - width;
                SetWindowPos(box, nullptr, outer.left - more / 2, outer.top, needed, outer.bottom - outer.top,
                             SWP_NOZORDER | SWP_NOACTIVATE);
                EnumChildWindows(box, move_right, more / 2);
            }
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace

namespace {

// How many Busy live, and the cursor they took the place of. The thread takes no message
// while it works, so the cursor set stays until the work is done; a box shown meanwhile
// takes the messages, and the windows their own cursors, until it is dismissed.
int busy_depth = 0;
HCURSOR before_busy = nullptr;

}  // namespace

Busy::Busy() {
    if (busy_depth++ == 0) before_busy = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
}

Busy::~Busy() {
    if (--busy_depth == 0) SetCursor(before_busy);
}

void show_message(const Text& caption, const Text& text) {
    // Owned by our active window, so the box stays above it. The box would disable its
    // owner alone: every window of ours waits for it, as the caller does, so no dialog
    // acts while the caller is half-way (its working folder not yet returned).
    HWND owner = GetActiveWindow();
    if (owner && !window_of(owner)) owner = nullptr;
    {
        // Room first: once a window is disabled nothing may throw before it is recorded,
        // and whatever leaves this block enables every one again.
        struct Disabled {
            std::vector<HWND> windows;
            ~Disabled() {
                // A window closed meanwhile (by end_program) is gone and needs nothing.
                for (HWND hwnd : windows)
                    if (IsWindow(hwnd)) EnableWindow(hwnd, TRUE);
            }
        } disabled;
        disabled.windows.reserve(program().windows.size());
        for (auto& window : program().windows) {
            if (IsWindowEnabled(window->hwnd)) {
                disabled.windows.push_back(window->hwnd);
                EnableWindow(window->hwnd, FALSE);
            }
        }
        HHOOK fit = SetWindowsHookExW(WH_CBT, fit_the_caption, nullptr, GetCurrentThreadId());
        MessageBoxW(owner, wide(text), wide(caption), MB_OK);
        if (fit) UnhookWindowsHookEx(fit);
    }
    if (busy_depth > 0) SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    // The owner was disabled when the box closed, so Windows activated none of ours.
    if (owner && IsWindow(owner)) SetActiveWindow(owner);
}

int run(int, char**, const std::function<void()>& start) {
    // A drive without media, or one that cannot be read, is reported by our own message
    // alone, never by a system box of its own first.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    register_class();
    program().ended = false;
    // From the wide command line, not argv: argv holds the ANSI code page's form, in
    // which a name outside it is lost.
    program().arguments = win32::arguments_of(GetCommandLineW());
    start();
    if (program().windows.empty()) return 0;
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) win32::dispatch(message);
    win32::collect_destroyed_windows();
    return static_cast<int>(message.wParam);
}

void end_program() {
    Program& p = program();
    // Newest first, as the dialogs came after the main window.
    std::vector<HWND> handles;
    for (auto& window : p.windows) handles.push_back(window->hwnd);
    for (auto it = handles.rbegin(); it != handles.rend(); ++it)
        if (IsWindow(*it)) DestroyWindow(*it);
    if (!p.ended) {
        p.ended = true;
        PostQuitMessage(0);
    }
}

}  // namespace platform
