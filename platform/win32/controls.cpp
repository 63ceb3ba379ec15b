// The controls: native EDIT, BUTTON, COMBOBOX and LISTBOX children, so that the IME,
// screen readers and automation see what they expect.
#include <map>
#include <tuple>

#include "platform/win32/backend.h"

namespace platform {

using win32::wide;

namespace {

// Room for the drive list's drop-down part, below the height it shows closed.
constexpr int drop_down_pixels = 200;

// A null font means the window's default. Otherwise fonts are cached by face, point size and
// charset, so each distinct combination creates one HFONT that every control asking for it then
// shares.
HFONT font_for(const Font* font) {
    if (!font) return win32::default_font();
    // One font object per look, for the life of the program.
    static std::map<std::tuple<Text, int, int>, HFONT> fonts;
    const auto key = std::make_tuple(font->face, font->points, font->charset);
    auto found = fonts.find(key);
    if (found != fonts.end()) return found->second;
    // A negative height asks for the character height rather than the cell height: 10 points at 96
    // dpi gives MulDiv(10, 96, 72) = 13, so -13. FIXED_PITCH | FF_MODERN steer the font mapper
    // toward a fixed-pitch face if the named one is absent.
    HFONT made = CreateFontW(-MulDiv(font->points, win32::dpi_y(), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                             FALSE, static_cast<DWORD>(font->charset), OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, wide(font->face));
    fonts[key] = made;
    return made;
}

// Every control comes through here. Its id is first_control_id plus the number of controls already
// on the window, so the third control gets first_control_id + 2. extra_height is added in pixels
// after the twips conversion. The window's vector owns the Control, and the returned pointer stays
// valid as long as that window keeps it.
Control* add_control(Window* window, const Text& name, Rect place, ControlKind kind, const wchar_t* class_name,
                     DWORD style, DWORD ex_style, const Text& caption, const Font* font, int extra_height = 0) {
    auto control = std::make_unique<Control>();
    control->window = window;
    control->name = name;
    control->kind = kind;
    // Children are created in tab order, which is the order Tab follows.
    const int id = win32::first_control_id + static_cast<int>(window->controls.size());
    control->hwnd = CreateWindowExW(ex_style, class_name, wide(caption), WS_CHILD | WS_VISIBLE | WS_TABSTOP | style,
                                    win32::twips_to_x(place.x), win32::twips_to_y(place.y),
                                    win32::twips_to_x(place.width), win32::twips_to_y(place.height) + extra_height,
                                    window->hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                    GetModuleHandleW(nullptr), nullptr);
    // The HWND carries a pointer back to its Control, so code given only the HWND can reach the
    // callbacks and fields. The pointee does not move when the unique_ptr is moved into the vector
    // below, so the stored pointer stays good.
    SetWindowLongPtrW(control->hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(control.get()));
    // FALSE skips the immediate redraw.
    SendMessageW(control->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_for(font)), FALSE);
    window->controls.push_back(std::move(control));
    return window->controls.back().get();
}

// The reads are shared by combo boxes and list boxes, with the message pair chosen by the caller.
// A negative length (CB_ERR or LB_ERR, both -1) gives empty text. The buffer has one extra slot
// for the terminating null. A failed text read is clamped to zero characters rather than used as a
// length.
Text item_text(HWND list, UINT get_length, UINT get_text, LRESULT index) {
    const LRESULT length = SendMessageW(list, get_length, static_cast<WPARAM>(index), 0);
    if (length < 0) return {};
    std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT got = SendMessageW(list, get_text, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
    return win32::text_of(buffer.c_str(), static_cast<std::size_t>(std::max<LRESULT>(got, 0)));
}

}  // namespace

// A multi-line box gets both scroll bars and keeps Enter as a newline. A single-line box only
// scrolls sideways.
Control* create_text_box(Window* window, const Text& name, Rect place, TextBoxKind kind, const Font* font) {
    const DWORD style = kind == TextBoxKind::multi_line
                            ? ES_MULTILINE | ES_AUTOHSCROLL | ES_AUTOVSCROLL | ES_WANTRETURN | WS_HSCROLL | WS_VSCROLL
                            : ES_AUTOHSCROLL;
    Control* control = add_control(window, name, place, ControlKind::text_box, L"EDIT", style, WS_EX_CLIENTEDGE, {}, font);
    // 0 lifts the limit (32,767 characters by default, which would cut a large file).
    SendMessageW(control->hwnd, EM_SETLIMITTEXT, 0, 0);
    return control;
}

Control* create_button(Window* window, const Text& name, Rect place, const Text& caption,
                       std::function<void()> click) {
    // A plain push button: neither the default (Enter) nor the cancel (Esc) button.
    Control* control = add_control(window, name, place, ControlKind::button, L"BUTTON", BS_PUSHBUTTON, 0, caption, nullptr);
    control->click = std::move(click);
    return control;
}

// The combo box's height includes its drop-down part, so drop_down_pixels is added here and again
// in set_size. Without it the list would open with no room to show entries.
Control* create_drive_list(Window* window, const Text& name, Rect place, std::function<void()> change) {
    Control* control = add_control(window, name, place, ControlKind::drive_list, L"COMBOBOX",
                                   CBS_DROPDOWNLIST | WS_VSCROLL, 0, {}, nullptr, drop_down_pixels);
    control->change = std::move(change);
    win32::fill_drive_list(*control);
    return control;
}

Control* create_folder_list(Window* window, const Text& name, Rect place, std::function<void()> change,
                            std::function<void(const Text& folder, const Failure& why)> refused) {
    // The list starts filled from the process's current folder. refused is stored for
    // fill_folder_list's side to call when a folder cannot be entered.
    Control* control = add_control(window, name, place, ControlKind::folder_list, L"LISTBOX",
                                   LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL, WS_EX_CLIENTEDGE, {}, nullptr);
    control->change = std::move(change);
    control->refused = std::move(refused);
    win32::fill_folder_list(*control, current_folder());
    return control;
}

Control* create_file_list(Window* window, const Text& name, Rect place, std::function<void()> click,
                          std::function<void()> dblclick) {
    Control* control = add_control(window, name, place, ControlKind::file_list, L"LISTBOX",
                                   LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL, WS_EX_CLIENTEDGE, {}, nullptr);
    control->click = std::move(click);
    control->dblclick = std::move(dblclick);
    win32::fill_file_list(*control, current_folder());
    return control;
}

Text text(const Control* control) { return win32::window_text(control->hwnd); }

void set_text(Control* control, const Text& text) { SetWindowTextW(control->hwnd, wide(text)); }

void set_size(Control* control, int width, int height) {
    // Negative sizes are clamped to zero before conversion. The drive list is given its drop-down
    // room again, so a resize does not collapse it to the closed height.
    const int extra = control->kind == ControlKind::drive_list ? drop_down_pixels : 0;
    SetWindowPos(control->hwnd, nullptr, 0, 0, win32::twips_to_x(std::max(width, 0)),
                 win32::twips_to_y(std::max(height, 0)) + extra, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void set_focus(Control* control) {
    // A hidden window takes the focus when it is shown and activated.
    control->window->last_focus = control->hwnd;
    // Off screen, only the remembered handle changes.
    if (IsWindowVisible(control->window->hwnd)) SetFocus(control->hwnd);
}

void set_tab_stops(Control* text_box, int characters) {
    // In dialog units, four to an average character of the box's own font.
    int dialog_units = characters * 4;
    SendMessageW(text_box->hwnd, EM_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&dialog_units));
    InvalidateRect(text_box->hwnd, nullptr, TRUE);
}

Text drive(const Control* drive_list) {
    const LRESULT index = SendMessageW(drive_list->hwnd, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR) return {};
    Text item = item_text(drive_list->hwnd, CB_GETLBTEXTLEN, CB_GETLBTEXT, index);
    if (item.size() < 2) return {};
    // Only the first character is used, uppercased, with a colon added: an item starting "c"
    // yields "C:". No selection, or an item shorter than two characters, gives empty text.
    return Text{static_cast<char16_t>(towupper(static_cast<wint_t>(item[0]))), u':'};
}

// Items are matched by first letter only, without regard to case, and the first match is selected.
// An empty drive or a letter not in the list leaves the selection as it was.
void set_drive(Control* drive_list, const Text& drive) {
    if (drive.empty()) return;
    const LRESULT count = SendMessageW(drive_list->hwnd, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const Text item = item_text(drive_list->hwnd, CB_GETLBTEXTLEN, CB_GETLBTEXT, i);
        if (!item.empty() && towupper(static_cast<wint_t>(item[0])) == towupper(static_cast<wint_t>(drive[0]))) {
            SendMessageW(drive_list->hwnd, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            return;
        }
    }
}

// This returns the folder recorded on the Control, not anything read back from the list box.
Text folder_path(const Control* folder_list) { return folder_list->folder; }

bool set_folder_path(Control* folder_list, const Text& folder) {
    return win32::fill_folder_list(*folder_list, folder);
}

bool set_file_list_path(Control* file_list, const Text& folder) {
    return win32::fill_file_list(*file_list, folder);
}

Text selected_file(const Control* file_list) {
    const LRESULT index = SendMessageW(file_list->hwnd, LB_GETCURSEL, 0, 0);
    // With no selection the result is empty text.
    if (index == LB_ERR) return {};
    return item_text(file_list->hwnd, LB_GETTEXTLEN, LB_GETTEXT, index);
}

}  // namespace platform
